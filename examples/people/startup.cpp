/*
 * Reads the command line, then sets up the person database, the data source settings and the icon
 * theme before loading the chosen sources. parseStartupOptions() fills the StartupOptions that
 * openAddressBooks() acts on. The vCard source's settings live in PersonPluginManager, where
 * addressBookFolders() reads the folders back and useAddressBookFolders() replaces them before
 * having the source made anew. Functions that take an error pointer write to it without a check,
 * so it must not be null.
 */
#include "startup.h"
#include "vcardbooknames.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

namespace
{
const QString VCardSourceId = QStringLiteral("vcard");

// Both parsers are filled here, so the early help text and the real parse know the same options.
// withQmlFile swaps the duplicates screenshot option for the positional QML file.
void addStartupOptions(QCommandLineParser *parser, const QString &description, bool withQmlFile)
{
    parser->setApplicationDescription(description);
    parser->addHelpOption();
    parser->addVersionOption();
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The person database to use instead of the user's own."),
                                QStringLiteral("file"));
    const QCommandLineOption sourceDir(QStringLiteral("source-dir"),
                                       QStringLiteral("A folder of vCard files to read; may be given several times. "
                                                      "Implies --source vcard, also beside the sources of --source."),
                                       QStringLiteral("folder"));
    const QCommandLineOption source(QStringLiteral("source"),
                                    QStringLiteral("Use only this data source; may be given several times."),
                                    QStringLiteral("id"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window once loaded, then quit."),
                                        QStringLiteral("png"));
    const QCommandLineOption select(QStringLiteral("select"),
                                    QStringLiteral("Select the first person whose name contains this text."),
                                    QStringLiteral("text"));
    parser->addOptions({db, sourceDir, source, screenshot, select});
    if (!withQmlFile) {
        parser->addOption(QCommandLineOption(QStringLiteral("screenshot-duplicates"),
                                             QStringLiteral("Save a picture of the duplicates dialog once loaded, then quit."),
                                             QStringLiteral("png")));
    }
    if (withQmlFile) {
        parser->addPositionalArgument(QStringLiteral("file"), QStringLiteral("The QML file to show (default: people.qml)."),
                                      QStringLiteral("[file]"));
    }
}

QStringList absoluteFolders(const QStringList &folders)
{
    QStringList absolute;
    for (const QString &folder : folders) {
        // Relative paths are resolved against the working directory now, so a later change of
        // directory does not move them.
        absolute.append(QFileInfo(folder).absoluteFilePath());
    }
    return absolute;
}
}

// Must run before the real application object is created: it makes a QCoreApplication of its own,
// which is gone again on return, and Qt allows one at a time. Being no GUI application, it needs
// no display.
void handleHelpWithoutDisplay(int argc, char **argv, const QString &description, bool withQmlFile)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    addStartupOptions(&parser, description, withQmlFile);
    // Errors wait for the real parse, after the GUI application took its own options
    // (-platform, -style, ...) out of the arguments.
    parser.parse(app.arguments());
    if (parser.isSet(QStringLiteral("help"))) {
        // showHelp() and showVersion() end the process; the function returns only when neither
        // option was given.
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
}

StartupOptions parseStartupOptions(const QCoreApplication &app, const QString &description, bool withQmlFile)
{
    QCommandLineParser parser;
    addStartupOptions(&parser, description, withQmlFile);
    // Unlike parse() above, process() ends the process itself on an unknown option, and on help
    // and version too.
    parser.process(app);
    const QString db = QStringLiteral("db");
    const QString sourceDir = QStringLiteral("source-dir");
    const QString source = QStringLiteral("source");
    const QString screenshot = QStringLiteral("screenshot");
    const QString select = QStringLiteral("select");

    StartupOptions options;
    // value() gives the last occurrence, or an empty string if the option is absent; values()
    // keeps every occurrence in order.
    options.databasePath = parser.value(db);
    options.sourceDirs = parser.values(sourceDir);
    options.sourceIds = parser.values(source);
    // The folders are read beside the sources named, as the orvel command reads them: naming
    // another source must not drop them unsaid.
    if (!options.sourceDirs.isEmpty() && !options.sourceIds.contains(VCardSourceId)) {
        // "--source demo --source-dir books" gives the ids demo and vcard; "--source-dir books"
        // alone gives just vcard.
        options.sourceIds.append(VCardSourceId);
    }
    options.screenshotPath = parser.value(screenshot);
    options.select = parser.value(select);
    // The option is declared only without a QML file, and the parser warns when asked for one it
    // does not know.
    if (!withQmlFile) {
        options.duplicatesScreenshotPath = parser.value(QStringLiteral("screenshot-duplicates"));
    }
    if (withQmlFile) {
        const QStringList positional = parser.positionalArguments();
        if (positional.size() > 1) {
            // Ends the process with exit code 1, so at most one file gets past here.
            parser.showHelp(1);
        }
        options.qmlFile = positional.value(0);
    }
    return options;
}

// Needs the GUI application to exist. If none of the themes tried is installed, only the search
// paths change.
void useInstalledIconTheme()
{
    // Without a desktop session (Xvfb, offscreen) Qt knows no icon theme: fall back on one
    // that is installed, so that presence and action icons show.
    if (QIcon::hasThemeIcon(QStringLiteral("user-offline"))) {
        return;
    }
    // The offscreen platform searches only the resources.
    QStringList searchPaths = QIcon::themeSearchPaths();
    const QStringList dataIconDirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                               QStandardPaths::LocateDirectory);
    for (const QString &dir : dataIconDirs) {
        if (!searchPaths.contains(dir)) {
            // Appended, so the paths Qt already had are searched first.
            searchPaths.append(dir);
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);
    const QStringList themes = {QStringLiteral("breeze"), QStringLiteral("oxygen"), QStringLiteral("Adwaita")};
    // Themes are the outer loop, so their order outranks that of the paths: breeze in the last
    // path is taken before Adwaita in the first.
    for (const QString &theme : themes) {
        for (const QString &path : searchPaths) {
            if (QFileInfo::exists(path + QLatin1Char('/') + theme + QLatin1String("/index.theme"))) {
                // An empty theme name turns theme lookups off altogether, fallback included.
                if (QIcon::themeName().isEmpty()) {
                    QIcon::setThemeName(theme);
                } else {
                    // A theme that is already set stays; the one found only supplies icons it
                    // lacks.
                    QIcon::setFallbackThemeName(theme);
                }
                return;
            }
        }
    }
}

bool runFromBuildTree()
{
#ifdef ORVEL_EXAMPLE_BIN_DIR
    // Canonical paths make a symlinked folder compare equal. They are empty for a folder that does
    // not exist, hence the check, without which two missing folders would match.
    const QString here = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    return !here.isEmpty() && here == QFileInfo(QStringLiteral(ORVEL_EXAMPLE_BIN_DIR)).canonicalFilePath();
#else
    return false;
#endif
}

namespace
{
// Written at the start of openAddressBooks(), so it holds the choice even if opening fails later.
// Empty means that no source was named.
QStringList s_chosenDataSources;
}

QStringList chosenDataSources()
{
    return s_chosenDataSources;
}

// Returns false with a message in error when a folder, the database path or a source cannot be
// used. The order matters: plugin path, database and settings all have to be in place before
// loadDataSources() at the end.
bool openAddressBooks(const StartupOptions &options, QString *error)
{
    s_chosenDataSources = options.sourceIds;
#ifdef ORVEL_EXAMPLE_PLUGIN_DIR
    // Run from the build tree, the applications find its plugins without QT_PLUGIN_PATH;
    // installed, they search only where Qt does.
    if (runFromBuildTree() && QFileInfo(QStringLiteral(ORVEL_EXAMPLE_PLUGIN_DIR)).isDir()) {
        QCoreApplication::addLibraryPath(QStringLiteral(ORVEL_EXAMPLE_PLUGIN_DIR));
    }
#endif

    QVariantMap vcardSettings;
    if (!options.sourceDirs.isEmpty()) {
        QStringList folders;
        for (const QString &dir : options.sourceDirs) {
            const QFileInfo info(dir);
            // With allowMissingFolders a folder that does not exist is passed on like the others.
            if (!info.isDir() && !options.allowMissingFolders) {
                *error = QStringLiteral("no such folder: %1").arg(dir);
                return false;
            }
            folders.append(info.absoluteFilePath());
        }
        vcardSettings.insert(QStringLiteral("folders"), folders);
    }

    if (!options.databasePath.isEmpty()) {
        const QFileInfo info(options.databasePath);
        // A path that does not exist yet is accepted; a folder in its place is not.
        if (info.exists() && !info.isFile()) {
            *error = QStringLiteral("the person database %1 is not a file").arg(options.databasePath);
            return false;
        }
        // Creates missing parent folders, and also succeeds when they are there already.
        if (!QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("no folder for the person database %1").arg(options.databasePath);
            return false;
        }
        PersonManager::instance(info.absoluteFilePath());
        vcardSettings.insert(VCardBookNames::settingKey(), VCardBookNames::recordFileBeside(info.absoluteFilePath()));
    }

    useInstalledIconTheme();

    // Read by the vCard source when it is created. Only the chosen sources are loaded: the
    // others (a demo plugin in the build tree, say) stay out.
    if (!vcardSettings.isEmpty()) {
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("vcard"), vcardSettings);
    }
    // With no source named nothing is loaded here, and that counts as success.
    return options.sourceIds.isEmpty() || Orvel::PersonPluginManager::loadDataSources(options.sourceIds, error);
}

// The first of three places that has an answer wins: the source's settings, the environment
// variable, then the default folder under the user's data location.
QStringList addressBookFolders()
{
    const QVariantMap settings = Orvel::PersonPluginManager::dataSourceSettings(VCardSourceId);
    const auto given = settings.constFind(QStringLiteral("folders"));
    // The presence of the key decides, not its content: an empty list that was set is returned as
    // it is.
    if (given != settings.cend()) {
        return given.value().toStringList();
    }
    // Empty parts are dropped, so "/a::/b" gives two folders and a value of only colons counts as
    // unset.
    const QStringList fromEnvironment = qEnvironmentVariable("ORVEL_VCARD_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/addressbooks")};
}

bool useAddressBookFolders(const QStringList &folders, QString *error)
{
    // Starts from the current settings so that the other keys, such as the one openAddressBooks()
    // sets for the record file, survive the change of folders.
    QVariantMap settings = Orvel::PersonPluginManager::dataSourceSettings(VCardSourceId);
    settings.insert(QStringLiteral("folders"), absoluteFolders(folders));
    // Stored before the source is made, because recreateDataSource() reads the settings back from
    // there.
    Orvel::PersonPluginManager::setDataSourceSettings(VCardSourceId, settings);
    return recreateDataSource(VCardSourceId, error);
}

// Finds the plugin by its id, makes a new instance with the current settings and registers it
// under the same id. On failure nothing is registered and error says why.
bool recreateDataSource(const QString &sourceId, QString *error)
{
    // The registry creates its sources once: a source that reads its settings anew is made here.
    const QVariantMap settings = Orvel::PersonPluginManager::dataSourceSettings(sourceId);
    const QVector<Orvel::PluginMetaData> plugins = Orvel::PluginMetaData::findPlugins(QStringLiteral("orvel/datasource"));
    for (const Orvel::PluginMetaData &data : plugins) {
        if (data.pluginId() != sourceId) {
            continue;
        }
        // The settings go in as the plugin's argument, and the instance has no parent.
        const auto result = Orvel::PluginFactory::instantiatePlugin<Orvel::BasePersonsDataSource>(data, nullptr, {settings});
        if (!result) {
            *error = result.errorText;
            // The first plugin with the id decides; a later one is not tried if it fails to load.
            return false;
        }
        Orvel::PersonPluginManager::addDataSource(sourceId, result.plugin);
        return true;
    }
    *error = sourceId == VCardSourceId ? QStringLiteral("no vCard data source in the plugin folder orvel/datasource")
                                       : QStringLiteral("no %1 data source in the plugin folder orvel/datasource").arg(sourceId);
    // Reached only when no plugin found has the id.
    return false;
}
