// People: the persons of the user's address books, with their details, actions and duplicates.
#include "gettexttranslator.h"
#include "peoplewindow.h"
#include "startup.h"

#include <Orvel/mergedialog.h>
#include <Orvel/orvel_version.h>
#include <Orvel/personsmodel.h>

#include <QApplication>
#include <QIcon>
#include <QListView>
#include <QPixmap>
#include <QSettings>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace
{
void saveScreenshot(PeopleWindow *window, const StartupOptions &options)
{
    if (!options.select.isEmpty() && !window->selectPerson(options.select)) {
        std::fprintf(stderr, "no person matches %s\n", qPrintable(options.select));
    }
    // Let the details view lay out its new rows before the picture is taken.
    QTimer::singleShot(200, window, [window, path = options.screenshotPath]() {
        const bool saved = window->grab().save(path, "PNG");
        if (!saved) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        }
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// The dialog searches as it opens; the picture waits for the groups to be listed and the
// dialog to have fitted its columns, however long the address book takes.
void saveDuplicatesScreenshot(PeopleWindow *window, const QString &path)
{
    // At the size it opens at, as a user sees it.
    Orvel::MergeDialog *dialog = window->findDuplicates();
    auto *poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, path]() {
        auto *progress = dialog->findChild<QWidget *>(QStringLiteral("searchProgress"));
        if (!progress || progress->isVisible()) {
            return;
        }
        poll->stop();
        // Open the groups, so that the picture shows who is in them.
        if (auto tree = dialog->findChild<QTreeView *>()) {
            tree->expandAll();
        }
        QTimer::singleShot(200, dialog, [dialog, path]() {
            const bool saved = dialog->grab().save(path, "PNG");
            if (!saved) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            }
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    poll->start(100);
}
}

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("orvel"));
    QCoreApplication::setApplicationName(QStringLiteral("orvel-people"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION_STRING));
    const QString description = QStringLiteral("The persons of your address books: search them, see their details, find duplicates.");
    handleHelpWithoutDisplay(argc, argv, description, false);

    QApplication app(argc, argv);
    // Before any window: the menus come from the libraries' catalogs, in the same language.
    Orvel::GettextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    app.setApplicationDisplayName(QStringLiteral("People"));
    // The desktop matches windows to the menu entry by it, and shows its icon for them.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quendal.orvel.People"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.quendal.orvel.People")));

    StartupOptions options = parseStartupOptions(app, description, false);
    // The window tells what is wrong with a folder, and offers to choose another.
    options.allowMissingFolders = true;
    if (options.sourceDirs.isEmpty()) {
        const QString remembered = PeopleWindow::rememberedFolder();
        if (!remembered.isEmpty()) {
            options.sourceDirs.append(remembered);
        }
    }
    QString error;
    if (!openAddressBooks(options, &error)) {
        std::fprintf(stderr, "orvel-people: %s\n", qPrintable(error));
        return 1;
    }

    PeopleWindow window;
    window.show();

    auto whenLoaded = [&window, &options]() {
        if (!options.duplicatesScreenshotPath.isEmpty()) {
            saveDuplicatesScreenshot(&window, options.duplicatesScreenshotPath);
        } else if (!options.screenshotPath.isEmpty()) {
            saveScreenshot(&window, options);
        } else if (!options.select.isEmpty()) {
            window.selectPerson(options.select);
        }
    };
    if (window.personsModel()->isInitialized()) {
        whenLoaded();
    } else {
        QObject::connect(window.personsModel(), &Orvel::PersonsModel::modelInitialized, &window, whenLoaded);
    }
    return app.exec();
}
