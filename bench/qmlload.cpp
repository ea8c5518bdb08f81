// orvel-bench-qml: people.qml while a large vCard folder loads, offscreen, as
// orvel-bench-window measures the People window.
//
//   orvel-bench-qml            20,000 cards
//   orvel-bench-qml --smoke    1,000 cards, a quick check that the figure still runs
//   orvel-bench-qml --cards N  N cards
//
// A 10 ms timer ticks in the event loop from before the view is made until people.qml says it
// has loaded; the longest gap between two ticks is the longest stall a user would feel, the
// scene graph's rendering of each frame included. Then it opens the review of duplicates (about
// one card in three shares a name, an address or a number with the card before it) and ticks
// until the review lists its groups. It reports whether the targets are met and exits non-zero
// only when the load or the search never ended or listed nothing.

#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr int FullCards = 20000;
constexpr int SmokeCards = 1000;
constexpr int TickMs = 10;
constexpr qint64 StallLimitMs = 100;
constexpr int LoadTimeoutMs = 20 * 60 * 1000;

struct Figures {
    qint64 viewShownMs = -1; // the view was made and shown
    qint64 firstRowsMs = -1; // the list first showed a row
    qint64 loadedMs = -1; // people.qml reported the end of its load
    qint64 longestStallMs = 0;
    qint64 stallEndedMs = 0;
    qint64 longestLaterStallMs = 0; // the longest once rows were listed
    int rows = 0;
    qint64 reviewOpenedMs = -1; // the review page was opened, which starts its search
    qint64 reviewListedMs = -1; // the search ended and the review listed its groups
    qint64 longestReviewStallMs = 0;
    int groups = 0;
};

bool hasOption(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            return true;
        }
    }
    return false;
}

int cardCount(int argc, char **argv)
{
    if (hasOption(argc, argv, "--smoke")) {
        return SmokeCards;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cards") == 0 && i + 1 < argc) {
            return std::atoi(argv[i + 1]);
        }
    }
    return FullCards;
}

// Names enough like real ones that sorting and searching do real work.
QString cardName(int number)
{
    static const char *const given[] = {"Anna", "Émile", "Jonas", "Łukasz", "Mia", "Noah", "Priya", "Tomás", "Yuki", "Zoë"};
    static const char *const family[] = {"Berg", "Čapek", "Eriksson", "Müller", "Novák", "Okonkwo", "Rahman", "Schröder", "Vogt", "Weber"};
    return QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(given[number % 10]), QString::fromUtf8(family[(number / 10) % 10])).arg(number);
}

bool writeCards(const QString &folder, int count)
{
    for (int number = 0; number < count; ++number) {
        QFile file(QStringLiteral("%1/card-%2.vcf").arg(folder).arg(number, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        // Of every eight cards, the second shares the first's name, the fourth the third's
        // address and the sixth the fifth's number: groups for the review to find.
        const int sharesWith = number - 1;
        const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nFN:%2\r\nEMAIL:person%3@example.org\r\n"
                                            "TEL:+49 30 %4\r\nEND:VCARD\r\n")
                                 .arg(number)
                                 .arg(cardName(number % 8 == 1 ? sharesWith : number))
                                 .arg(number % 8 == 3 ? sharesWith : number)
                                 .arg(1000000 + (number % 8 == 5 ? sharesWith : number));
        file.write(card.toUtf8());
    }
    return true;
}

QQuickItem *personList(QQuickView *view)
{
    return view->rootObject() ? view->rootObject()->findChild<QQuickItem *>(QStringLiteral("personList")) : nullptr;
}

QObject *duplicatesModel(QQuickView *view)
{
    const QList<QObject *> objects = view->rootObject() ? view->rootObject()->findChildren<QObject *>() : QList<QObject *>();
    for (QObject *object : objects) {
        if (object->inherits("Orvel::DuplicatesModel")) {
            return object;
        }
    }
    return nullptr;
}

// The view is made from within the event loop, so that a stall in its construction counts.
Figures measureLoad(QApplication &app)
{
    Figures figures;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    std::unique_ptr<QQuickView> view;
    QTimer ticker;
    ticker.setInterval(TickMs);
    ticker.setTimerType(Qt::PreciseTimer);
    bool finished = false;
    bool reviewListed = false;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&]() {
        const qint64 now = clock.elapsed();
        if (figures.reviewOpenedMs >= 0) {
            figures.longestReviewStallMs = qMax(figures.longestReviewStallMs, now - lastTick);
            lastTick = now;
            QObject *duplicates = duplicatesModel(view.get());
            if (!reviewListed && duplicates && !duplicates->property("running").toBool()) {
                reviewListed = true;
                figures.reviewListedMs = now;
                figures.groups = duplicates->property("count").toInt();
                // A few ticks more: the groups are drawn after they are listed.
                QTimer::singleShot(20 * TickMs, &app, &QCoreApplication::quit);
            }
            return;
        }
        if (now - lastTick > figures.longestStallMs) {
            figures.longestStallMs = now - lastTick;
            figures.stallEndedMs = now;
        }
        if (figures.firstRowsMs >= 0) {
            figures.longestLaterStallMs = qMax(figures.longestLaterStallMs, now - lastTick);
        }
        lastTick = now;
        QQuickItem *list = view ? personList(view.get()) : nullptr;
        if (figures.firstRowsMs < 0 && list && list->property("count").toInt() > 0) {
            figures.firstRowsMs = now;
        }
        if (!finished && view && view->rootObject() && view->rootObject()->property("loaded").toBool()) {
            finished = true;
            figures.loadedMs = now;
            figures.rows = list ? list->property("count").toInt() : 0;
            // A few ticks more, for what the end of the load sets off; then the review opens
            // as its tab would open it, and its search starts.
            QTimer::singleShot(20 * TickMs, &app, [&]() {
                QQuickItem *tabs = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("pageTabs"));
                if (!tabs || !duplicatesModel(view.get())) {
                    std::fprintf(stderr, "orvel-bench-qml: people.qml has no review of duplicates\n");
                    QCoreApplication::exit(1);
                    return;
                }
                figures.reviewOpenedMs = clock.elapsed();
                tabs->setProperty("currentIndex", 1);
            });
        }
    });
    QTimer::singleShot(0, &app, [&]() {
        clock.start();
        ticker.start();
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral(ORVEL_BENCH_QML_IMPORT_DIR));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl::fromLocalFile(QStringLiteral(ORVEL_BENCH_PEOPLE_QML)));
        if (view->status() != QQuickView::Ready) {
            std::fprintf(stderr, "orvel-bench-qml: could not load people.qml\n");
            QCoreApplication::exit(1);
            return;
        }
        view->show();
        figures.viewShownMs = clock.elapsed();
    });
    QTimer::singleShot(LoadTimeoutMs, &app, &QCoreApplication::quit);
    app.exec();
    return figures;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int cards = cardCount(argc, argv);
    // The person actions are QActions, which live in Qt Widgets, as in orvel-people-qml.
    QApplication app(argc, argv);
    // Settings in people.qml file their values under the application's names.
    QCoreApplication::setOrganizationName(QStringLiteral("orvel-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("orvel-bench-qml"));
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    }

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("book"));
    if (!dir.isValid() || !QDir().mkpath(folder) || !writeCards(folder, cards)) {
        std::fprintf(stderr, "orvel-bench-qml: cannot write the cards\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    StartupOptions options;
    options.databasePath = dir.filePath(QStringLiteral("persondb"));
    options.sourceDirs = QStringList{folder};
    options.sourceIds = QStringList{QStringLiteral("vcard")};
    QString error;
    if (!openAddressBooks(options, &error)) {
        std::fprintf(stderr, "orvel-bench-qml: %s\n", qPrintable(error));
        return 1;
    }

    const Figures figures = measureLoad(app);
    const bool loaded = figures.loadedMs >= 0;
    const bool smooth = figures.longestStallMs <= StallLimitMs;
    const bool listed = figures.rows > 0;
    std::printf("people.qml, %d-card vCard folder loading (offscreen, software rendering, %d ms timer):\n", cards, TickMs);
    std::printf("  view shown              %8lld ms\n", figures.viewShownMs);
    std::printf("  first rows listed       %8lld ms\n", figures.firstRowsMs);
    std::printf("  load ended              %8lld ms   %s, %d persons listed\n", figures.loadedMs, loaded ? "" : "(timed out)", figures.rows);
    std::printf("  longest event-loop stall%8lld ms   (ended at %lld ms) at most %lld ms? %s\n", figures.longestStallMs,
                figures.stallEndedMs, StallLimitMs, smooth ? "yes" : "NO");
    std::printf("  longest after first rows%8lld ms\n", figures.longestLaterStallMs);
    const bool reviewed = figures.reviewListedMs >= 0;
    const bool reviewSmooth = figures.longestReviewStallMs <= StallLimitMs;
    std::printf("people.qml's review of duplicates, opened after the load:\n");
    std::printf("  groups listed           %8lld ms   %s, %d groups\n", reviewed ? figures.reviewListedMs - figures.reviewOpenedMs : -1,
                reviewed ? "" : "(timed out)", figures.groups);
    std::printf("  longest event-loop stall%8lld ms   at most %lld ms? %s\n", figures.longestReviewStallMs, StallLimitMs,
                reviewSmooth ? "yes" : "NO");
    return loaded && listed && reviewed && figures.groups > 0 ? 0 : 1;
}
