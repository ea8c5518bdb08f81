// orvel-bench-window: the People window while a large vCard folder loads, offscreen, and its
// duplicates dialog while it searches a large address book.
//
//   orvel-bench-window                         100,000 cards loading
//   orvel-bench-window --duplicates            the duplicates dialog over 20,000 cards
//   orvel-bench-window [--duplicates] --smoke  1,000 cards, a quick check that the figure still runs
//   orvel-bench-window [--duplicates] --cards N  N cards
//
// A 10 ms timer ticks in the window's event loop from before the window is made until the
// persons model reports that it has loaded; the longest gap between two ticks is the longest
// stall a user would feel. The figure also tells when the list first showed rows, which must
// be before the load ends. With --duplicates the folder holds a duplicate of about one card in
// four (a shared name, e-mail address or number); once it has loaded, the timer ticks from
// Ctrl+D until the dialog has listed its groups. As orvel-bench does, it reports whether each
// target is met and exits non-zero only when a result check fails: the load never ended or
// listed nothing, the dialog never finished or found nothing.

#include "peoplewindow.h"
#include "startup.h"

#include <Orvel/mergedialog.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr int FullCards = 100000;
constexpr int FullDuplicateCards = 20000;
constexpr int SmokeCards = 1000;
constexpr int TickMs = 10;
constexpr qint64 StallLimitMs = 100;
constexpr int SettleMs = 500;
constexpr int LoadTimeoutMs = 20 * 60 * 1000;

struct Figures {
    qint64 windowShownMs = -1; // the window was made and shown
    qint64 firstRowsMs = -1; // the list first showed a row
    qint64 loadedMs = -1; // the model reported the end of its load
    qint64 longestStallMs = 0;
    qint64 stallEndedMs = 0; // when the longest stall ended
    qint64 longestLaterStallMs = 0; // the longest once rows were listed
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

bool isSmoke(int argc, char **argv)
{
    return hasOption(argc, argv, "--smoke");
}

int cardCount(int argc, char **argv)
{
    if (isSmoke(argc, argv)) {
        return SmokeCards;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cards") == 0 && i + 1 < argc) {
            return std::atoi(argv[i + 1]);
        }
    }
    return hasOption(argc, argv, "--duplicates") ? FullDuplicateCards : FullCards;
}

// Names enough like real ones that sorting and searching do real work.
QString cardName(int number)
{
    static const char *const given[] = {"Anna", "Émile", "Jonas", "Łukasz", "Mia", "Noah", "Priya", "Tomás", "Yuki", "Zoë"};
    static const char *const family[] = {"Berg", "Čapek", "Eriksson", "Müller", "Novák", "Okonkwo", "Rahman", "Schröder", "Vogt", "Weber"};
    return QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(given[number % 10]), QString::fromUtf8(family[(number / 10) % 10])).arg(number);
}

// With @p duplicates, of every ten cards one repeats the name of the card before it, one its
// e-mail address, and every other tenth its number, under a name of its own.
bool writeCards(const QString &folder, int count, bool duplicates)
{
    for (int number = 0; number < count; ++number) {
        QFile file(QStringLiteral("%1/card-%2.vcf").arg(folder).arg(number, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        const int kind = duplicates && number > 0 ? number % 10 : -1;
        const int nameOf = kind == 9 ? number - 1 : number;
        const int emailOf = kind == 5 ? number - 1 : number;
        const int phoneOf = kind == 7 && number % 20 == 7 ? number - 1 : number;
        const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nFN:%2\r\nEMAIL:person%3@example.org\r\n"
                                            "TEL:+49 30 %4\r\nEND:VCARD\r\n")
                                 .arg(number)
                                 .arg(cardName(nameOf))
                                 .arg(emailOf)
                                 .arg(1000000 + phoneOf);
        file.write(card.toUtf8());
    }
    return true;
}

struct DialogFigures {
    qint64 shownMs = -1; // the dialog was made and shown
    qint64 listedMs = -1; // the dialog listed its groups
    qint64 longestStallMs = 0;
    qint64 stallEndedMs = 0;
    int groups = 0;
    bool columnsFit = false; // every column of the review in sight, without scrolling sideways
};

// The dialog has finished once its groups are listed and its progress is gone.
bool dialogListed(Orvel::MergeDialog *dialog)
{
    auto *tree = dialog->findChild<QTreeView *>();
    auto *progress = dialog->findChild<QWidget *>(QStringLiteral("searchProgress"));
    return tree && tree->model()->rowCount() > 0 && !(progress && progress->isVisible());
}

// The window loads first, untimed; then Ctrl+D is pressed from within the event loop.
DialogFigures measureDuplicatesDialog(QApplication &app)
{
    DialogFigures figures;
    PeopleWindow window;
    window.show();
    QEventLoop loading;
    if (!window.personsModel()->isInitialized()) {
        QObject::connect(window.personsModel(), &Orvel::PersonsModel::modelInitialized, &loading, &QEventLoop::quit);
        QTimer::singleShot(LoadTimeoutMs, &loading, &QEventLoop::quit);
        loading.exec();
    }
    if (!window.personsModel()->isInitialized()) {
        return figures;
    }

    QElapsedTimer clock;
    qint64 lastTick = 0;
    QPointer<Orvel::MergeDialog> dialog;
    QTimer ticker;
    ticker.setInterval(TickMs);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&]() {
        const qint64 now = clock.elapsed();
        if (now - lastTick > figures.longestStallMs) {
            figures.longestStallMs = now - lastTick;
            figures.stallEndedMs = now;
        }
        lastTick = now;
        if (figures.listedMs < 0 && dialog && dialogListed(dialog)) {
            figures.listedMs = now;
            figures.groups = dialog->findChild<QTreeView *>()->model()->rowCount();
            // The dialog fits its columns once it has listed the groups: the figure waits
            // for that, and the ticks go on meanwhile.
            QTimer::singleShot(SettleMs, &app, [&]() {
                auto *tree = dialog ? dialog->findChild<QTreeView *>() : nullptr;
                figures.columnsFit = tree && tree->header()->length() <= tree->viewport()->width();
                QCoreApplication::quit();
            });
        }
    });
    QTimer::singleShot(0, &app, [&]() {
        clock.start();
        ticker.start();
        window.findDuplicatesAction()->trigger();
        dialog = window.findChild<Orvel::MergeDialog *>();
        figures.shownMs = clock.elapsed();
    });
    QTimer::singleShot(LoadTimeoutMs, &app, &QCoreApplication::quit);
    app.exec();
    return figures;
}

// The window is made from within the event loop, so that a stall in its construction counts.
Figures measureLoad(QApplication &app)
{
    Figures figures;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    std::unique_ptr<PeopleWindow> window;
    QTimer ticker;
    ticker.setInterval(TickMs);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&]() {
        const qint64 now = clock.elapsed();
        if (now - lastTick > figures.longestStallMs) {
            figures.longestStallMs = now - lastTick;
            figures.stallEndedMs = now;
        }
        if (figures.firstRowsMs >= 0) {
            figures.longestLaterStallMs = qMax(figures.longestLaterStallMs, now - lastTick);
        }
        lastTick = now;
        QListView *list = window ? window->personsView() : nullptr;
        if (figures.firstRowsMs < 0 && list && list->isVisible() && list->model()->rowCount() > 0) {
            figures.firstRowsMs = now;
        }
    });

    auto finish = [&]() {
        figures.loadedMs = clock.elapsed();
        // One tick more: the stall of the last step ends with it.
        QTimer::singleShot(2 * TickMs, &app, &QCoreApplication::quit);
    };
    QTimer::singleShot(0, &app, [&]() {
        clock.start();
        ticker.start();
        window = std::make_unique<PeopleWindow>();
        window->show();
        figures.windowShownMs = clock.elapsed();
        if (window->personsModel()->isInitialized()) {
            finish();
        } else {
            QObject::connect(window->personsModel(), &Orvel::PersonsModel::modelInitialized, &app, finish);
        }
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
    const bool duplicates = hasOption(argc, argv, "--duplicates");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("book"));
    if (!dir.isValid() || !QDir().mkpath(folder) || !writeCards(folder, cards, duplicates)) {
        std::fprintf(stderr, "orvel-bench-window: cannot write the cards\n");
        return 1;
    }
    StartupOptions options;
    options.databasePath = dir.filePath(QStringLiteral("persondb"));
    options.sourceDirs = QStringList{folder};
    options.sourceIds = QStringList{QStringLiteral("vcard")};
    QString error;
    if (!openAddressBooks(options, &error)) {
        std::fprintf(stderr, "orvel-bench-window: %s\n", qPrintable(error));
        return 1;
    }

    if (duplicates) {
        const DialogFigures figures = measureDuplicatesDialog(app);
        const bool listed = figures.listedMs >= 0 && figures.groups > 0;
        const bool smooth = figures.longestStallMs <= StallLimitMs;
        std::printf("People duplicates dialog, %d-card vCard folder (offscreen, %d ms timer):\n", cards, TickMs);
        std::printf("  dialog shown            %8lld ms\n", figures.shownMs);
        std::printf("  groups listed           %8lld ms   %d groups%s\n", figures.listedMs, figures.groups, listed ? "" : " (never finished)");
        std::printf("  longest event-loop stall%8lld ms   (ended at %lld ms) at most %lld ms? %s\n", figures.longestStallMs,
                    figures.stallEndedMs, StallLimitMs, smooth ? "yes" : "NO");
        std::printf("  every column in sight                       %s\n", figures.columnsFit ? "yes" : "NO");
        return listed ? 0 : 1;
    }

    const Figures figures = measureLoad(app);
    const bool loaded = figures.loadedMs >= 0;
    const bool smooth = figures.longestStallMs <= StallLimitMs;
    const bool listed = figures.firstRowsMs >= 0;
    const bool early = listed && loaded && figures.firstRowsMs < figures.loadedMs;
    std::printf("People window, %d-card vCard folder loading (offscreen, %d ms timer):\n", cards, TickMs);
    std::printf("  window shown            %8lld ms\n", figures.windowShownMs);
    // A thousand cards load within a tick or two: too fast to show anything before the end.
    const char *earlyMet = early ? "yes" : (isSmoke(argc, argv) ? "not measurable at this size" : "NO");
    std::printf("  first rows listed       %8lld ms   before the load ended? %s\n", figures.firstRowsMs, earlyMet);
    std::printf("  load ended              %8lld ms   %s\n", figures.loadedMs, loaded ? "" : "(timed out)");
    std::printf("  longest event-loop stall%8lld ms   (ended at %lld ms) at most %lld ms? %s\n", figures.longestStallMs,
                figures.stallEndedMs, StallLimitMs, smooth ? "yes" : "NO");
    std::printf("  longest after first rows%8lld ms\n", figures.longestLaterStallMs);
    return loaded && listed ? 0 : 1;
}
