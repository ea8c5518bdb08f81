// Runs people.qml, the QML face of the address books, in a window of its own.
#include "startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace
{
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
    // The person actions are QActions, which live in Qt Widgets.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("orvel-people-qml"));
    // The offscreen platform has no OpenGL.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }

    const StartupOptions options = parseStartupOptions(
        app, QStringLiteral("The persons of your address books, in QML."), true);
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
    if (QFileInfo(QStringLiteral(ORVEL_EXAMPLE_QML_DIR)).isDir()) {
        view.engine()->addImportPath(QStringLiteral(ORVEL_EXAMPLE_QML_DIR));
    }
#endif
    view.engine()->addImageProvider(QStringLiteral("icon"), new ThemeIconProvider);
    view.rootContext()->setContextProperty(QStringLiteral("themeIconProvider"), QStringLiteral("image://icon/"));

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
