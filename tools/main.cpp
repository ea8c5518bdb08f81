// orvel: the persons of the user's address books, from the shell. 'orvel --help' says how.

#include "addressbook.h"
#include "commandline.h"
#include "commands.h"
#include "console.h"
#include "orveli18n.h"

#include <Orvel/personpluginmanager.h>

#include <QCoreApplication>
#include <QFileInfo>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{
// Run from the build tree, the command finds the plugins built beside it, as the example
// applications do; installed (or given QT_PLUGIN_PATH) it searches only where Qt does.
void useBuildTreePlugins()
{
#if defined(ORVEL_BUILD_BIN_DIR) && defined(ORVEL_BUILD_PLUGIN_DIR)
    if (qEnvironmentVariableIsSet("QT_PLUGIN_PATH")) {
        return;
    }
    const QString here = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    const QFileInfo plugins(QStringLiteral(ORVEL_BUILD_PLUGIN_DIR));
    if (!here.isEmpty() && here == QFileInfo(QStringLiteral(ORVEL_BUILD_BIN_DIR)).canonicalFilePath() && plugins.isDir()) {
        QCoreApplication::addLibraryPath(plugins.absoluteFilePath());
    }
#endif
}
}

int main(int argc, char **argv)
{
    // Read before Qt sees them, and as UTF-8 whatever the locale: names and paths are data.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromUtf8(argv[i]));
    }

#ifdef __GLIBC__
    // The address books come to millions of small blocks, all freed together at exit. Kept in
    // fast bins, each larger free in between makes the allocator sweep them all again, a tenth
    // of a run over 100,000 cards; without fast bins they are merged as they are freed.
    mallopt(M_MXFAST, 0);
#endif

    // No GUI: nothing here asks for pixmaps (the photo role is never read).
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION_STRING));

    Console console;
    Options options;
    QString error;
    if (!parseCommandLine(arguments, &options, &error)) {
        // The help of help is no help: the overall one lists the commands.
        const bool ownHelp = !options.command.isEmpty() && options.command != QLatin1String("help");
        const QString command = ownHelp ? QLatin1Char(' ') + options.command : QString();
        console.error(Orvel::i18n("%1 (see orvel%2 --help)", error, command));
        // The account commands show their forms below the reason, as they always have.
        if (const Command *wrong = findCommand(options.command); wrong && wrong->showsUsage) {
            for (const QString &line : usageLines(*wrong)) {
                console.detail(line);
            }
        }
        return ExitUsage;
    }
    if (options.help || options.command == QLatin1String("help")) {
        QString topic = options.command;
        if (options.command == QLatin1String("help")) {
            // "help" alone is the overall help; "help --help" that of help, as "NAME --help" is NAME's.
            topic = !options.arguments.isEmpty() ? options.arguments.first() : options.help ? options.command : QString();
        }
        console.out() << helpText(topic);
        return ExitSuccess;
    }
    if (options.version) {
        console.out() << "orvel " << QCoreApplication::applicationVersion() << '\n';
        return ExitSuccess;
    }

    if (options.interactive && !console.isInteractive()) {
        console.error(Orvel::i18n("merge: --interactive asks on a terminal, and this is none (--dry-run lists the groups)"));
        return ExitUsage;
    }

    useBuildTreePlugins();
    const Command &command = *findCommand(options.command);
    if (!command.readsAddressBooks) {
        const ExitCode status = runCommand(options, nullptr, &console);
        // The sources go while the application still runs: a CardDAV source's network code
        // cannot be wound down once it has gone.
        Orvel::PersonPluginManager::setDataSourcePlugins({});
        return status;
    }
    AddressBook book(&console);
    AddressBook::Settings settings;
    settings.databasePath = options.databasePath;
    settings.sourceDirs = options.sourceDirs;
    settings.sourceIds = options.sourceIds;
    // The folders named are read whatever else --source chose, rather than left out unsaid.
    if (!settings.sourceIds.isEmpty() && !settings.sourceDirs.isEmpty() && !settings.sourceIds.contains(QLatin1String("vcard"))) {
        settings.sourceIds.append(QStringLiteral("vcard"));
    }
    settings.timeoutSeconds = options.timeoutSeconds;
    settings.linksMayFail = options.noLinks;
    if (options.command == QLatin1String("add") && !options.book.startsWith(QLatin1String("carddav://"))) {
        settings.vcardBook = options.book;
    }
    if (!book.open(settings, &error)) {
        console.error(error);
        return ExitFailure;
    }
    const ExitCode status = runCommand(options, &book, &console);
    // As above.
    Orvel::PersonPluginManager::setDataSourcePlugins({});
    return status;
}
