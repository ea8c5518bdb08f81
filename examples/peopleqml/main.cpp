// Runs people.qml, the QML face of the address books, in a window of its own.
#include "gettexttranslator.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace
{
const QString s_folderKey = QStringLiteral("addressBook/folder");

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("orvel-people-qml"));
    QCoreApplication::setOrganizationName(QStringLiteral("orvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
}

// Read before any GUI exists, so that --help and --version work without a display.
StartupOptions readOptions(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    nameTheApplication();
    QCommandLineParser version;
    version.addVersionOption();
    version.parse(app.arguments());
    if (version.isSet(QStringLiteral("version"))) {
        version.showVersion();
    }
    return parseStartupOptions(app, QStringLiteral("The persons of your address books, in QML."), true);
}

// people.qml's "addressBooks": opens the application again on another folder, remembered for
// the next start.
class AddressBooks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty on success (the application quits), else why the folder was not opened.
    Q_INVOKABLE QString open(const QString &folder)
    {
        // An empty or relative path would be read against the working directory.
        const QFileInfo info(folder);
        if (folder.isEmpty() || info.isRelative()) {
            return tr("not a folder path");
        }
        if (!info.isDir()) {
            return tr("no such folder");
        }
        QStringList arguments = QCoreApplication::arguments().mid(1);
        for (int at = arguments.indexOf(QStringLiteral("--source-dir")); at >= 0; at = arguments.indexOf(QStringLiteral("--source-dir"))) {
            arguments.erase(arguments.begin() + at, arguments.begin() + qMin(at + 2, arguments.size()));
        }
        arguments << QStringLiteral("--source-dir") << folder;
        QSettings settings;
        const QVariant before = settings.value(s_folderKey);
        settings.setValue(s_folderKey, folder);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return tr("could not remember it in %1").arg(settings.fileName());
        }
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) {
            before.isValid() ? settings.setValue(s_folderKey, before) : settings.remove(s_folderKey);
            return tr("could not start %1").arg(QCoreApplication::applicationFilePath());
        }
        QCoreApplication::quit();
        return QString();
    }
};

// The folder chosen in the window last time, unless the command line names one. Returns the
// remembered folder when it is gone, so that the window can say so.
QString useRememberedFolder(StartupOptions &options)
{
    const QString folder = QSettings().value(s_folderKey).toString();
    if (!options.sourceDirs.isEmpty() || folder.isEmpty()) {
        return QString();
    }
    if (!QFileInfo(folder).isDir()) {
        return folder;
    }
    options.sourceDirs.append(folder);
    if (options.sourceIds.isEmpty()) {
        options.sourceIds.append(QStringLiteral("vcard"));
    }
    return QString();
}
// "image://icon/<name>": an icon of the desktop's theme, which plain QtQuick cannot show.
class ThemeIconProvider : public QQuickImageProvider
{
public:
    ThemeIconProvider()
        : QQuickImageProvider(QQuickImageProvider::Pixmap)
    {
    }

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        const int extent = requestedSize.width() > 0 ? requestedSize.width() : 22;
        QPixmap pixmap = QIcon::fromTheme(id).pixmap(extent, extent);
        if (pixmap.isNull()) {
            // Nothing to show, which is no error worth a warning from the Image.
            pixmap = QPixmap(extent, extent);
            pixmap.fill(Qt::transparent);
        }
        if (size) {
            *size = pixmap.size();
        }
        return pixmap;
    }
};

// ORVEL_PEOPLE_PALETTE=dark: the window in the dark colours a dark desktop theme gives, where
// the platform has no such theme (offscreen pictures, a bare X server).
void useRequestedPalette()
{
    if (qgetenv("ORVEL_PEOPLE_PALETTE") != "dark") {
        return;
    }
    const QColor window(0x2a, 0x2e, 0x32);
    const QColor text(0xfc, 0xfc, 0xfc);
    QPalette dark(window);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    dark.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, text);
    dark.setColor(QPalette::Mid, QColor(0x4d, 0x53, 0x59));
    dark.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x74, 0x7a));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x74, 0x7a));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x74, 0x7a));
    QApplication::setPalette(dark);
}

void saveScreenshot(QQuickView *view, const StartupOptions &options)
{
    if (!options.select.isEmpty()) {
        QVariant found;
        QMetaObject::invokeMethod(view->rootObject(), "selectPerson", Q_RETURN_ARG(QVariant, found),
                                  Q_ARG(QVariant, options.select));
        if (!found.toBool()) {
            std::fprintf(stderr, "no person matches %s\n", qPrintable(options.select));
        }
    }
    // Avatars and the detail pane load through the event loop; give them a moment.
    QTimer::singleShot(300, view, [view, path = options.screenshotPath]() {
        QImage image = view->grabWindow();
        if (image.isNull()) {
            // The offscreen platform's backing store cannot be read back, but its screen can.
            image = view->screen()->grabWindow(view->winId()).toImage();
        }
        const bool saved = image.save(path, "PNG");
        if (!saved) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        }
        QCoreApplication::exit(saved ? 0 : 1);
    });
}
}

int main(int argc, char **argv)
{
    StartupOptions options = readOptions(argc, argv);
    // A folder that is gone is named in the window, with a way to another, as People does.
    options.allowMissingFolders = true;
    // The person actions are QActions, which live in Qt Widgets.
    QApplication app(argc, argv);
    // Before the engine: qsTr() asks the application's translators, and so these catalogs.
    Orvel::GettextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quendal.orvel.PeopleQml"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.quendal.orvel.People")));
    nameTheApplication();
    // The offscreen platform has no OpenGL.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    }

    useRequestedPalette();

    const QString missingFolder = useRememberedFolder(options);
    QString error;
    if (!openAddressBooks(options, &error)) {
        std::fprintf(stderr, "orvel-people-qml: %s\n", qPrintable(error));
        return 1;
    }

    QQuickView view;
    view.setTitle(QStringLiteral("People"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
#ifdef ORVEL_EXAMPLE_QML_DIR
    // From the build tree, the module is found without QML2_IMPORT_PATH.
    if (runFromBuildTree() && QFileInfo(QStringLiteral(ORVEL_EXAMPLE_QML_DIR)).isDir()) {
        view.engine()->addImportPath(QStringLiteral(ORVEL_EXAMPLE_QML_DIR));
    }
#endif
    view.engine()->addImageProvider(QStringLiteral("icon"), new ThemeIconProvider);
    view.rootContext()->setContextProperty(QStringLiteral("themeIconProvider"), QStringLiteral("image://icon/"));
    AddressBooks addressBooks;
    view.rootContext()->setContextProperty(QStringLiteral("addressBooks"), &addressBooks);
    view.rootContext()->setContextProperty(QStringLiteral("rememberedFolderMissing"), QDir::toNativeSeparators(missingFolder));
    view.rootContext()->setContextProperty(QStringLiteral("addressBookFolders"), options.sourceDirs);

    const QUrl source = options.qmlFile.isEmpty() ? QUrl(QStringLiteral("qrc:/people.qml"))
                                                  : QUrl::fromUserInput(options.qmlFile, QFileInfo(QStringLiteral(".")).absoluteFilePath());
    view.setSource(source);
    if (view.status() != QQuickView::Ready || !view.rootObject()) {
        std::fprintf(stderr, "orvel-people-qml: could not load %s\n", qPrintable(source.toString()));
        return 1;
    }
    view.show();

    if (!options.screenshotPath.isEmpty() || !options.select.isEmpty()) {
        // people.qml's "loaded" turns true once its persons model has loaded every source.
        auto *poll = new QTimer(&view);
        QObject::connect(poll, &QTimer::timeout, &view, [poll, &view, &options]() {
            if (!view.rootObject()->property("loaded").toBool()) {
                return;
            }
            poll->stop();
            if (!options.screenshotPath.isEmpty()) {
                saveScreenshot(&view, options);
            } else {
                QMetaObject::invokeMethod(view.rootObject(), "selectPerson", Q_ARG(QVariant, options.select));
            }
        });
        poll->start(50);
    }
    return app.exec();
}

#include "main.moc"
