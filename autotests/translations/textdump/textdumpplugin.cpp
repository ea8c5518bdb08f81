// Loaded into an application with QT_QPA_GENERIC_PLUGINS=orveltextdump: once its window is up
// (the QML one loaded), writes the texts it shows, one a line, to $ORVEL_TEXT_DUMP and quits.
// The test reads the application as a user sees it, without a hook in the application.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#ifdef ORVEL_TEXTDUMP_QUICK
#include <QQuickItem>
#include <QQuickView>
#endif
#include <QTimer>
#include <QWidget>

namespace
{
void add(QStringList *texts, const QString &text)
{
    if (!text.isEmpty()) {
        texts->append(QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")));
    }
}

void addWidgetTexts(QWidget *window, QStringList *texts)
{
    add(texts, window->windowTitle());
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        add(texts, action->text());
    }
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        add(texts, widget->accessibleName());
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            add(texts, edit->placeholderText());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            add(texts, button->text());
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            add(texts, label->text());
        }
    }
}

#ifdef ORVEL_TEXTDUMP_QUICK
void addItemTexts(QQuickItem *item, QStringList *texts)
{
    for (const char *property : {"text", "placeholderText", "title"}) {
        const QVariant value = item->property(property);
        if (value.userType() == QMetaType::QString) {
            add(texts, value.toString());
        }
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        addItemTexts(child, texts);
    }
}
#endif

// The texts of the first window that is ready, or nothing yet.
bool collect(QStringList *texts)
{
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible()) {
            addWidgetTexts(widget, texts);
            return true;
        }
    }
#ifdef ORVEL_TEXTDUMP_QUICK
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *view = qobject_cast<QQuickView *>(window);
        if (view && view->isVisible() && view->rootObject() && view->rootObject()->property("loaded").toBool()) {
            add(texts, view->title());
            addItemTexts(view->rootObject(), texts);
            return true;
        }
    }
#endif
    return false;
}
}

class TextDumpPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "textdump.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        // Qt owns what a generic plugin creates, and deletes it with the application.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll]() {
            QStringList texts;
            if (!collect(&texts)) {
                return;
            }
            poll->stop();
            QFile out(qEnvironmentVariable("ORVEL_TEXT_DUMP"));
            const bool written = out.open(QIODevice::WriteOnly) && out.write(texts.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
            QCoreApplication::exit(written ? 0 : 3);
        });
        poll->start(50);
        return poll;
    }
};

#include "textdumpplugin.moc"
