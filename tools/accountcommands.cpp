/*
 * Runs the account and sync commands by driving the carddav data source through its meta-object:
 * methods are invoked by name, and outcomes arrive as signals connected by signature. Each command
 * first loads the source and fails if it cannot be had. Listing and removing take their answers
 * from return values, while storing a password and syncing finish later, so they run a local event
 * loop until the signals come or a time limit passes. The object that listens must therefore be
 * built before the call that sets the work going.
 */
#include "accountcommands.h"
#include "console.h"
#include "orveli18n.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/personpluginmanager.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace
{
// 1,800,000 ms, half an hour. It bounds the whole wait for a sync, not the gap between two
// signals, and also the wait for the keyring.
const int syncTimeoutMs = 30 * 60 * 1000;

// Waits for one of the source's signals, by its signature, for at most @p ms.
class SignalWait : public QObject
{
    Q_OBJECT
public:
    // Connecting here, not in wait(), counts a signal emitted while the triggering call is still
    // running. arrived() takes no arguments, so it can be connected to a signal of whatever
    // signature.
    SignalWait(QObject *source, const char *signal, int count)
        : m_left(count)
    {
        connect(source, signal, this, SLOT(arrived()));
    }

    bool wait(int ms)
    {
        // The loop is the timer's context object, so a timer still pending when this object is
        // destroyed does not fire into a dead loop.
        QTimer::singleShot(ms, &m_loop, &QEventLoop::quit);
        // Quitting a loop that is not running has no effect, so a count already used up must skip
        // exec(), or the wait would last until the timer. After exec() the count is read again to
        // tell the two ways out apart: with a count of 1, a signal leaves 0 and gives true, a
        // timeout leaves 1 and gives false.
        return m_left <= 0 || (m_loop.exec(), m_left <= 0);
    }

private Q_SLOTS:
    void arrived()
    {
        if (--m_left <= 0) {
            m_loop.quit();
        }
    }

private:
    QEventLoop m_loop;
    int m_left;
};

// Shows each book's outcome as it comes, for the accounts asked for only: another account may
// sync on its interval meanwhile, and neither its books nor its end are this command's.
class SyncReport : public QObject
{
    Q_OBJECT
public:
    SyncReport(QObject *source, const QStringList &accounts, Console *console)
        : m_console(console)
        , m_waiting(accounts.cbegin(), accounts.cend())
    {
        connect(source, SIGNAL(syncProgress(QString, int, int)), this, SLOT(onProgress(QString, int, int)));
        connect(source, SIGNAL(bookSynced(QString, QString, bool, QString)), this, SLOT(onBookSynced(QString, QString, bool, QString)));
        connect(source, SIGNAL(syncFinished(QString, bool, QString)), this, SLOT(onSyncFinished(QString, bool, QString)));
    }

    /** Runs the event loop until every account asked for finished, for at most @p ms. */
    bool wait(int ms)
    {
        // An empty set, from no accounts or from accounts that finished during the invoking call,
        // returns true at once; nothing would be left to quit the loop but the timer.
        if (!m_waiting.isEmpty()) {
            QTimer::singleShot(ms, &m_loop, &QEventLoop::quit);
            m_loop.exec();
        }
        return m_waiting.isEmpty();
    }

    // Once set by a failed book or account it stays set, so a later success does not hide an
    // earlier failure. Read it after wait().
    bool failed = false;

private Q_SLOTS:
    void onProgress(const QString &account, int done, int total)
    {
        if (m_waiting.contains(account)) {
            m_console->progress(Orvel::i18n("%1: %2 of %3 address books", account, done, total));
        }
    }

    void onBookSynced(const QString &account, const QString &book, bool success, const QString &error)
    {
        // An account leaves the set when it finishes, so its books are reported up to its
        // syncFinished and not after.
        if (!m_waiting.contains(account)) {
            return;
        }
        m_console->progress(QString());
        // ACCOUNT/BOOK stays as 'orvel account list' names the book; the outcome is for people.
        m_console->out() << plainText(account + QLatin1Char('/') + book) << ": "
                         << (success ? Orvel::i18n("synced") : Orvel::i18n("failed: %1", plainText(error))) << '\n';
        // The stream buffers; without the flush a book's line could appear long after the book was
        // done.
        m_console->out().flush();
        failed = failed || !success;
    }

    void onSyncFinished(const QString &account, bool success, const QString &error)
    {
        // remove() is false for an account not in the set, which drops both other accounts and a
        // second finish of the same one.
        if (!m_waiting.remove(account)) {
            return;
        }
        m_console->progress(QString());
        if (!success) {
            failed = true;
            m_console->error(QStringLiteral("%1: %2").arg(account, error));
        }
        if (m_waiting.isEmpty()) {
            m_loop.quit();
        }
    }

private:
    Console *m_console;
    QSet<QString> m_waiting;
    QEventLoop m_loop;
};

// Prints the reason itself when loading fails, so callers just turn a null source into a failure
// exit.
QObject *carddavSource(Console *console)
{
    QString error;
    if (!Orvel::PersonPluginManager::loadDataSources({QStringLiteral("carddav")}, &error)) {
        console->error(error);
        return nullptr;
    }
    return Orvel::PersonPluginManager::dataSource(QStringLiteral("carddav"));
}

// Read from the terminal without echo; from standard input as it is otherwise.
QString readPassword(const QString &prompt)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, which keeps it out of redirected output.
        fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char line[4096];
    const bool read = fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        // The terminal keeps its settings after the program ends, so echo has to be restored on
        // the failed read as well.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed, so the line is ended here.
        fprintf(stderr, "\n");
    }
    QString password = read ? QString::fromLocal8Bit(line) : QString();
    // Strips line ends alone: "abc \r\n" becomes "abc ", as spaces may belong to the password.
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r'))) {
        password.chop(1);
    }
    return password;
}

// "carddav NAME URL" and the options, as the command line's check let them through.
ExitCode addAccount(const QStringList &arguments, const Options &options, Console *console)
{
    const QString &user = options.user;
    const QString &command = options.passwordCommand;
    // Null means the option was not given; an empty but non-null command still counts as one and
    // takes the place of the keyring.
    const bool hasCommand = !command.isNull();
    QObject *source = carddavSource(console);
    if (!source) {
        return ExitFailure;
    }
    const QString name = arguments.at(1);
    QVariantMap account{{QStringLiteral("name"), name}, {QStringLiteral("url"), arguments.at(2)}, {QStringLiteral("user"), user}};
    if (hasCommand) {
        account.insert(QStringLiteral("password-command"), command);
    } else {
        account.insert(QStringLiteral("keyring"), true);
    }
    // A negative interval stands for none given and leaves the key out; 0 is passed on.
    if (options.intervalSeconds >= 0) {
        account.insert(QStringLiteral("interval"), options.intervalSeconds);
    }
    // Starts as false, so a call that could not be made counts as a refusal.
    bool saved = false;
    QMetaObject::invokeMethod(source, "saveAccount", Q_RETURN_ARG(bool, saved), Q_ARG(QVariantMap, account));
    if (!saved) {
        console->error(Orvel::i18n("account add: cannot save the account %1 (a plain name and an http(s) URL)", name));
        return ExitFailure;
    }
    // Asked after the account was accepted, so a refused name or URL costs no typing.
    if (!hasCommand) {
        const QString password = readPassword(Orvel::i18n("Password for %1: ", name));
        SignalWait stored(source, SIGNAL(passwordSaved(QString, bool, QString)), 1);
        QMetaObject::invokeMethod(source, "savePassword", Q_ARG(QString, name), Q_ARG(QString, password));
        if (!stored.wait(syncTimeoutMs)) {
            console->error(Orvel::i18n("account add: the keyring did not answer"));
            return ExitFailure;
        }
    }
    return ExitSuccess;
}

// Prints one unindented line per account, then its books indented by two spaces with tab-separated
// fields. The error field is added only when there is an error, so it comes last. The books of all
// accounts are fetched once and filtered for each account.
ExitCode listAccounts(Console *console)
{
    QObject *source = carddavSource(console);
    if (!source) {
        return ExitFailure;
    }
    QStringList accounts;
    QVariantList books;
    QMetaObject::invokeMethod(source, "accounts", Q_RETURN_ARG(QStringList, accounts));
    QMetaObject::invokeMethod(source, "books", Q_RETURN_ARG(QVariantList, books));
    QTextStream &out = console->out();
    for (const QString &account : qAsConst(accounts)) {
        QVariantMap state;
        QMetaObject::invokeMethod(source, "accountState", Q_RETURN_ARG(QVariantMap, state), Q_ARG(QString, account));
        const QString accountError = state.value(QStringLiteral("lastError")).toString();
        out << plainText(account) << (accountError.isEmpty() ? QString() : QLatin1Char('\t') + Orvel::i18n("error: %1", plainText(accountError))) << '\n';
        for (const QVariant &entry : qAsConst(books)) {
            const QVariantMap book = entry.toMap();
            if (book.value(QStringLiteral("account")).toString() != account) {
                continue;
            }
            // A missing or null value gives an invalid date, shown as "never synced".
            const QDateTime lastSync = book.value(QStringLiteral("lastSync")).toDateTime();
            const QString error = book.value(QStringLiteral("lastError")).toString();
            out << "  " << plainText(book.value(QStringLiteral("book")).toString()) << '\t' << plainText(book.value(QStringLiteral("displayName")).toString())
                << '\t' << Orvel::i18n("%1 cards", book.value(QStringLiteral("cards")).toInt()) << '\t'
                << (lastSync.isValid() ? lastSync.toLocalTime().toString(Qt::ISODate) : Orvel::i18n("never synced"))
                << (error.isEmpty() ? QString() : QLatin1Char('\t') + Orvel::i18n("error: %1", plainText(error))) << '\n';
        }
    }
    return ExitSuccess;
}

ExitCode removeAccount(const QStringList &arguments, Console *console)
{
    QObject *source = carddavSource(console);
    bool removed = false;
    if (source) {
        QMetaObject::invokeMethod(source, "removeAccount", Q_RETURN_ARG(bool, removed), Q_ARG(QString, arguments.at(0)));
    }
    // Without a source the load error has already been printed, and "no account" would be
    // misleading.
    if (source && !removed) {
        console->error(Orvel::i18n("account remove: no account %1", arguments.at(0)));
    }
    return removed ? ExitSuccess : ExitFailure;
}

ExitCode sync(const Options &options, Console *console)
{
    const QStringList &arguments = options.arguments;
    const bool rediscover = options.rediscover;
    QObject *source = carddavSource(console);
    if (!source) {
        return ExitFailure;
    }
    QStringList accounts;
    QMetaObject::invokeMethod(source, "accounts", Q_RETURN_ARG(QStringList, accounts));
    const QString name = arguments.value(0);
    // An unknown name has to be caught here: no signal would come for it, and the report would
    // wait out the full time limit.
    if (!name.isEmpty() && !accounts.contains(name)) {
        console->error(Orvel::i18n("sync: no account %1", name));
        return ExitFailure;
    }
    // Built before the sync is invoked, so signals emitted during that call are counted. An empty
    // name waits for every account listed; with none listed the command succeeds at once.
    SyncReport report(source, name.isEmpty() ? accounts : QStringList{name}, console);
    bool started = false;
    QMetaObject::invokeMethod(source, rediscover ? "rediscover" : "synchronize", Q_RETURN_ARG(bool, started), Q_ARG(QString, name));
    if (!report.wait(syncTimeoutMs)) {
        console->error(Orvel::i18n("sync: no answer in time"));
        return ExitFailure;
    }
    return report.failed ? ExitFailure : ExitSuccess;
}

}

// The action word is cut off before the rest is passed on: "remove work" reaches removeAccount()
// as "work" at index 0. Whatever is neither "add" nor "list" is treated as a removal, which relies
// on the earlier check of the arguments.
ExitCode accountCommand(const Options &options, AddressBook *, Console *console)
{
    const QString action = options.arguments.value(0);
    if (action == QLatin1String("add")) {
        return addAccount(options.arguments.mid(1), options, console);
    }
    if (action == QLatin1String("list")) {
        return listAccounts(console);
    }
    return removeAccount(options.arguments.mid(1), console);
}

ExitCode syncCommand(const Options &options, AddressBook *, Console *console)
{
    return sync(options, console);
}

#include "accountcommands.moc"
