#ifndef ORVEL_EXAMPLE_STARTUP_H
#define ORVEL_EXAMPLE_STARTUP_H

#include <QString>
#include <QStringList>

class QCoreApplication;

// What the two example applications are told on their command line.
struct StartupOptions {
    QString databasePath; // empty: the user's own person database
    QStringList sourceDirs; // vCard address-book folders; empty: the vCard source's default
    QStringList sourceIds; // data sources to use; empty: every data-source plugin
    QString screenshotPath; // save a picture of the window there and quit
    QString select; // select the first person whose name contains this
    QString duplicatesScreenshotPath; // People only: a picture of the duplicates dialog, then quit
    QString qmlFile; // the QML application only
    // Open a missing --source-dir folder anyway: the window says what is wrong with it.
    bool allowMissingFolders = false;
};

// Answers --help and --version, which must work without a display, before the application
// object that needs one exists. Returns only when neither was asked for.
void handleHelpWithoutDisplay(int argc, char **argv, const QString &description, bool withQmlFile);

// Reads the options; prints help or the error and exits where QCommandLineParser does.
StartupOptions parseStartupOptions(const QCoreApplication &app, const QString &description, bool withQmlFile);

// Chooses an installed icon theme where the platform names none.
void useInstalledIconTheme();

// Whether this program is the one in the build tree's bin folder (not an installed copy or one
// copied elsewhere): only then do the build's plugins and QML module belong to it.
bool runFromBuildTree();

// Opens the person store and chooses the data sources. Must run before anything else touches
// the store or the plugin manager: both are fixed by their first user in a process. Also
// chooses the icon theme.
bool openAddressBooks(const StartupOptions &options, QString *error);

// The folders the vCard source reads: those given to it, else ORVEL_VCARD_PATH's, else its
// default folder.
QStringList addressBookFolders();

// The data sources openAddressBooks() was asked to load (--source, or vcard for --source-dir);
// empty when every data-source plugin is loaded.
QStringList chosenDataSources();

// Makes the vCard source read @p folders from now on. Every model and person object built on
// the old source must be gone: it is released. PersonsModels created afterwards show them.
bool useAddressBookFolders(const QStringList &folders, QString *error);

// Replaces the data source @p sourceId with a new one made from its plugin and its settings,
// as useAddressBookFolders() does; for a source that reads its configuration once.
bool recreateDataSource(const QString &sourceId, QString *error);

#endif
