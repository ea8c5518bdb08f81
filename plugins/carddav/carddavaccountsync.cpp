/*
 * Keeps local caches of an account's CardDAV address books in step with the server and sends
 * edits, additions and removals of cards back. A sync is a chain of callbacks: password,
 * discovery, listing, then the books of m_queue one at a time, where finishBook() starts the next
 * book and finish() ends the sync. m_run holds the state of the book under way and points to its
 * cache in m_books. Writes run beside that chain: they take paths and ETags from the same caches,
 * send a conditional request and report through writeFinished. canWrite() refuses while m_offline
 * is set.
 */
#include "carddavaccountsync.h"
#include "carddav_debug.h"
#include "carddavcards.h"
#include "carddavkeyring.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <utility>


namespace
{
// Which URL a probe asked; onProbed() chooses from it where to look next when the answer names no
// books.
enum ProbeStep { GivenUrl, Principal, WellKnown };

// Depth 0 asks about the resource itself, depth 1 about it and its direct members.
const QByteArray depth0 = "0";
// Cards put into the cache (and the models) between two looks at the event loop.
const int cardsPerTurn = 250;
// A server listing more books than anyone keeps is not given a cache folder for each.
const int maxBooks = 1000;
const QByteArray depth1 = "1";

// The error text of a book with unreadable cards. It names five at most: seven cards give "7 cards
// could not be read: ", five entries and "…".
QString unreadableText(const QMap<QString, CardDavUnreadable> &cards)
{
    const int shown = 5;
    QStringList each;
    for (auto it = cards.cbegin(); it != cards.cend() && each.size() < shown; ++it) {
        each.append(it.key() + QLatin1String(": ") + it->problem);
    }
    if (cards.size() > shown) {
        each.append(QStringLiteral("…"));
    }
    return (cards.size() == 1 ? QStringLiteral("1 card could not be read: ") : QStringLiteral("%1 cards could not be read: ").arg(cards.size()))
        + each.join(QLatin1String("; "));
}

DavHeaders depth(const QByteArray &value)
{
    return {{"Depth", value}};
}

// With the slash, a prefix test cannot take "/dav/work2/x" for a member of "/dav/work", and a book
// listed with or without its slash gets the same cache key.
QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// "..", "." or their encodings anywhere: a path that could leave where it claims to be.
bool hasDotSegment(const QString &href)
{
    // Looks at the href as the server wrote it, since resolving a URL already folds dot segments
    // away. Decoding comes before splitting, so "/book/%2E%2E/x" yields the segment ".." and is
    // caught.
    const QStringList segments = QUrl::fromPercentEncoding(QUrl(href).path(QUrl::FullyEncoded).toUtf8()).split(QLatin1Char('/'));
    return segments.contains(QLatin1String("..")) || segments.contains(QLatin1String("."));
}

// The account's books are no longer where they were found: they are looked for again.
bool hasMoved(int status)
{
    // Besides the redirects, 403 and 404 count too: a path that was valid at an earlier sync may
    // answer so once the books live elsewhere.
    return status == 301 || status == 302 || status == 307 || status == 308 || status == 403 || status == 404;
}

// An invalid or expired token: the server wants a sync from scratch.
bool isTokenRefused(int status)
{
    return status == 400 || status == 403 || status == 409 || status == 412 || status == 507;
}
}

// Takes up what earlier processes left on disk and sends nothing yet: the first request comes from
// a call of sync() or the first timeout of the interval.
CardDavAccountSync::CardDavAccountSync(const CardDavAccount &account, const CardDavLimits &limits, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_limits(limits)
    , m_transport(new DavTransport(account, limits, this))
{
    const QDir folder(m_account.cacheFolder);
    for (const QString &key : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The folder's name is the book's key. A folder that does not load gets no entry, so its
        // book counts as new when the server lists it.
        auto cache = std::make_unique<CardDavBookCache>(m_account.cacheFolder, key);
        if (cache->load()) {
            m_books[key] = std::move(cache);
        }
    }
    loadDiscovery();
    if (m_account.intervalSeconds > 0) {
        m_interval.setInterval(m_account.intervalSeconds * 1000);
        connect(&m_interval, &QTimer::timeout, this, &CardDavAccountSync::sync);
        m_interval.start();
    }
}

// A program may end while a password command still runs (a listing exits before the sync that
// started with it): the command goes first, rather than outliving its process's interest.
CardDavAccountSync::~CardDavAccountSync()
{
    if (m_passwordProcess) {
        // Without this, kill() would deliver finished() to a handler that calls passwordFailed()
        // on an object being destroyed.
        m_passwordProcess->disconnect(this);
        m_passwordProcess->kill();
        m_passwordProcess->waitForFinished(1000);
    }
}

const CardDavAccount &CardDavAccountSync::account() const
{
    return m_account;
}

QStringList CardDavAccountSync::bookKeys() const
{
    QStringList keys;
    for (const auto &entry : m_books) {
        keys.append(entry.first);
    }
    return keys;
}

// The cache stays owned by m_books; null for an unknown key.
const CardDavBookCache *CardDavAccountSync::book(const QString &key) const
{
    const auto it = m_books.find(key);
    return it == m_books.end() ? nullptr : it->second.get();
}

// Hands each readable card of the caches to the callback, without any request. A card that cannot
// be read is not reported, but its book is marked for a full look at the next sync.
void CardDavAccountSync::readCache(const std::function<void(const QString &, const QString &, const VCardCard &)> &found)
{
    for (const auto &entry : m_books) {
        CardDavBookCache &cache = *entry.second;
        for (auto it = cache.cards.begin(); it != cache.cards.end(); ++it) {
            VCardCard card;
            QString problem;
            if (CardDavCards::parseOne(cache.readCard(it.key()), &card, &problem)) {
                found(entry.first, it.key(), card);
            } else {
                // Lost or cut short (a crash before the disk had it): the next sync takes the
                // whole book again, and this card with it.
                it->etag.clear();
                // With token and tag empty, syncBook() cannot take the book for unchanged, and the
                // card's empty ETag differs from the server's. The other cards keep their ETags.
                // This is in memory until the cache is next saved.
                cache.syncToken.clear();
                cache.ctag.clear();
            }
        }
    }
}

bool CardDavAccountSync::isSyncing() const
{
    return m_syncing;
}

// Set when a request ends without an HTTP answer. The next listing that gets any answer clears it,
// as does a write under way that fails with an HTTP status.
bool CardDavAccountSync::isOffline() const
{
    return m_offline;
}

QString CardDavAccountSync::lastError() const
{
    return m_lastError;
}

// The end of the last sync in which no book failed; a failed sync leaves it as it was.
QDateTime CardDavAccountSync::lastSync() const
{
    return m_lastSync;
}

int CardDavAccountSync::requestCount() const
{
    return m_transport->requestCount();
}

// The configured book counts only while it has a cache; otherwise the first cached one is taken,
// and the result is empty when there are none.
QString CardDavAccountSync::defaultBook() const
{
    if (!m_account.defaultBook.isEmpty() && m_books.count(m_account.defaultBook)) {
        return m_account.defaultBook;
    }
    return m_books.empty() ? QString() : m_books.begin()->first;
}

// Paths are kept percent-encoded and without a host, so scheme, host and port come from the
// account's URL. Strict mode keeps the parser from correcting the path the server gave.
QUrl CardDavAccountSync::urlOf(const QString &path) const
{
    return m_account.url.resolved(QUrl(path, QUrl::StrictMode));
}

// Every request of this class goes through here. The callbacks read status 0 as "no answer from
// the server" and other values as the HTTP status.
void CardDavAccountSync::request(const QByteArray &verb, const QUrl &url, const QByteArray &body, const DavHeaders &headers, const Done &done)
{
    m_transport->send(verb, url, body, headers, done);
}

// --- Starting ------------------------------------------------------------------------------

void CardDavAccountSync::sync()
{
    // One sync at a time; a second call is dropped, not queued. Since finish() alone clears
    // m_syncing, each path that starts below has to end there, or no later sync would run.
    if (m_syncing) {
        return;
    }
    m_syncing = true;
    // What the last sync left behind is reset before syncStarted, so that neither old book errors
    // nor a spent rediscovery count in this one.
    m_failedBooks = false;
    m_bookErrors.clear();
    m_rediscovered = false;
    m_probeProblem.clear();
    Q_EMIT syncStarted();
    withPassword(
        [this]() {
            discover();
        },
        [this](const QString &error) {
            finish(false, error);
        });
}

// Whatever needs the password waits for it: a sync, and a write sent before any sync.
void CardDavAccountSync::withPassword(const std::function<void()> &ready, const std::function<void(const QString &)> &failed)
{
    // Without a user, with a password already held, or with nowhere to ask for one, ready runs at
    // once, inside this call. Otherwise it runs later, from passwordObtained().
    const bool asked = !m_account.passwordCommand.isEmpty() || m_account.useKeyring;
    if (m_account.user.isEmpty() || m_transport->hasPassword() || !asked) {
        ready();
        return;
    }
    m_waitingForPassword.append({ready, failed});
    // The first in the list has started the command or the keyring request; the others share its
    // outcome, so several writes in a row do not start several commands.
    if (m_waitingForPassword.size() > 1) {
        return;
    }
    if (!m_account.passwordCommand.isEmpty()) {
        runPasswordCommand();
    } else {
        readKeyring();
    }
}

void CardDavAccountSync::passwordObtained(const QString &password)
{
    m_transport->setPassword(password);
    // The list is emptied before the callbacks run: one of them may come back to withPassword(),
    // and a leftover entry would make it wait for a request that nobody started.
    const QList<WaitingForPassword> waiting = std::exchange(m_waitingForPassword, {});
    for (const WaitingForPassword &next : waiting) {
        next.ready();
    }
}

// Each waiting caller gets the error. Nothing of the failure is kept, so the next sync or write
// asks for the password again.
void CardDavAccountSync::passwordFailed(const QString &error)
{
    const QList<WaitingForPassword> waiting = std::exchange(m_waitingForPassword, {});
    for (const WaitingForPassword &next : waiting) {
        next.failed(error);
    }
}

// Ends in exactly one of passwordObtained() and passwordFailed(): through finished() once the
// shell ran, through errorOccurred() when it did not start.
void CardDavAccountSync::runPasswordCommand()
{
    delete m_passwordProcess;
    m_passwordProcess = new QProcess(this);
    QProcess *process = m_passwordProcess;
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, process](int code, QProcess::ExitStatus status) {
        const QByteArray output = process->readAllStandardOutput();
        process->deleteLater();
        // Cleared before the callers are told, since a callback may lead to a new command that
        // sets this pointer.
        m_passwordProcess = nullptr;
        // A command killed by the timer below ends here as well, because its exit is not a normal
        // one.
        if (status != QProcess::NormalExit || code != 0) {
            passwordFailed(QStringLiteral("the password command failed"));
            return;
        }
        // Output "abc\nmore\n" gives "abc"; output without a line break is taken whole.
        passwordObtained(QString::fromUtf8(output.left(output.indexOf('\n') < 0 ? output.size() : output.indexOf('\n'))));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A process that did not start emits no finished(), so it is handled here. A crash does
        // emit it, and reacting to it here too would report the failure twice.
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            m_passwordProcess = nullptr;
            passwordFailed(QStringLiteral("the password command could not be started"));
        }
    });
    // The limit is on the whole run of the command, 30 seconds by default, whether or not it
    // prints. The process is the timer's context: once it is deleted, the timer does nothing.
    QTimer::singleShot(m_limits.idleTimeoutMs, process, [process]() {
        process->kill();
    });
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_account.passwordCommand});
}

void CardDavAccountSync::readKeyring()
{
    CardDavKeyring::read(m_account.name, this, [this](bool ok, const QString &passwordOrError) {
        if (ok) {
            passwordObtained(passwordOrError);
        } else {
            passwordFailed(passwordOrError);
        }
    });
}

// --- Discovery -----------------------------------------------------------------------------

// Where the books were found is kept beside their caches, so that a sync in a new process
// starts with the listing of the books rather than with finding them again.
QString CardDavAccountSync::discoveryFile() const
{
    // It lies in the account's folder next to the books' folders; the constructor lists
    // directories only and so does not take it for a book.
    return m_account.cacheFolder + QLatin1String("/.carddav-account.json");
}

// Restores the home set and the last outcome. Where it returns early, m_homeSet stays empty and
// discover() starts from the account's URL.
void CardDavAccountSync::loadDiscovery()
{
    QFile file(discoveryFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
        return;
    }
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    if (state.value(QStringLiteral("url")).toString() != m_account.url.toString()) {
        return; // of the URL the account had before
    }
    // The last sync's outcome, for whoever lists the accounts in a later process.
    m_lastError = state.value(QStringLiteral("lastError")).toString();
    // Outcome and time are read before the home set is checked: after forgetDiscovery() the file
    // holds no home set, yet the last error in it is still of interest.
    m_lastSync = QDateTime::fromString(state.value(QStringLiteral("lastSync")).toString(), Qt::ISODate);
    const QUrl homeSet(state.value(QStringLiteral("homeSet")).toString(), QUrl::StrictMode);
    // Pointing elsewhere: found again.
    if (!homeSet.isValid() || !DavTransport::sameOrigin(homeSet, m_account.url)) {
        return;
    }
    m_homeSet = homeSet;
    m_homeIsBook = state.value(QStringLiteral("homeIsBook")).toBool();
    m_transport->setAsksForBasic(state.value(QStringLiteral("basic")).toBool());
}

void CardDavAccountSync::saveDiscovery()
{
    const QJsonObject state{{QStringLiteral("url"), m_account.url.toString()},
                            {QStringLiteral("homeSet"), m_homeSet.toString()},
                            {QStringLiteral("homeIsBook"), m_homeIsBook},
                            {QStringLiteral("basic"), m_transport->asksForBasic()},
                            {QStringLiteral("lastError"), m_lastError},
                            {QStringLiteral("lastSync"), m_lastSync.toString(Qt::ISODateWithMs)}};
    const QByteArray data = QJsonDocument(state).toJson(QJsonDocument::Compact);
    QFile current(discoveryFile());
    // This runs after the listing and again at the end of a sync, often with nothing new; equal
    // content is not written again.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == data) {
        return;
    }
    QDir().mkpath(m_account.cacheFolder);
    // The new content replaces the old at commit(), so a failed write leaves the previous file
    // whole.
    QSaveFile file(discoveryFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(ORVEL_CARDDAV_LOG) << "Cannot write" << discoveryFile();
    }
}

// Saved at once, so that a new process does not start from the old place either. The last error
// and the last sync's time are kept.
void CardDavAccountSync::forgetDiscovery()
{
    m_homeSet = QUrl();
    m_homeIsBook = false;
    saveDiscovery();
}

void CardDavAccountSync::rediscover()
{
    // A running sync still resolves hrefs against m_homeSet, so it is left alone then, and sync()
    // below returns without doing anything.
    if (!m_syncing) {
        forgetDiscovery();
    }
    sync();
}

void CardDavAccountSync::discover()
{
    if (m_homeSet.isValid()) {
        listBooks();
    } else {
        probe(m_account.url, GivenUrl);
    }
}

void CardDavAccountSync::probe(const QUrl &url, int step)
{
    request("PROPFIND", url, DavXml::propfindDiscovery(), depth(depth0), [this, step](const DavResult &result) {
        onProbed(result, step);
    });
}

// Takes the most direct hint an answer gives: the URL is a book, names a home set, names a
// principal, or is a plain collection. For a server root the way is often: the root names the
// principal, the principal names the home set, and its books are listed.
void CardDavAccountSync::onProbed(const DavResult &result, int step)
{
    // Other URLs would be on the same server, so there is no point in trying them when it cannot
    // be reached.
    if (result.status == 0) {
        m_offline = true;
        finish(false, result.error);
        return;
    }
    // A refused request counts as an empty answer and leads on to the next place: a 404 for the
    // given URL still lets the well-known path be tried.
    const DavMultistatus answer = result.ok() ? DavXml::parse(result.body, m_limits.maxCardBytes) : DavMultistatus();
    // With depth 0 the answer is about one resource. For an empty list value(0) is a default
    // response, which matches none of the hints below.
    const DavResponse found = answer.responses.value(0);
    // Why this URL led nowhere, should no other: the reason rather than "nothing found".
    if ((result.status >= 300 && result.status < 400) || result.status >= 500) {
        m_probeProblem = result.error;
    } else if (!answer.error.isEmpty()) {
        m_probeProblem = answer.error;
    }
    if (result.status == 401) {
        // A password that was refused must not be reused; the next withPassword() asks the command
        // or the keyring again.
        m_transport->forgetPassword();
        finish(false, result.error);
    } else if (found.isAddressBook) {
        m_homeSet = result.url;
        // Makes listBooks() ask with depth 0, so that the book itself is what gets listed, not its
        // cards.
        m_homeIsBook = true;
        listBooks();
    } else if (!found.homeSetHref.isEmpty()) {
        // Set before the check, because listBooks() reads it; followWithin() empties it again when
        // it points to another server.
        m_homeSet = result.url.resolved(QUrl(found.homeSetHref));
        followWithin(m_homeSet, [this]() {
            listBooks();
        });
    } else if (!found.principalHref.isEmpty() && step != Principal) {
        const QUrl principal = result.url.resolved(QUrl(found.principalHref));
        followWithin(principal, [this, principal]() {
            probe(principal, Principal);
        });
    } else if (found.isCollection && step == GivenUrl) {
        // A collection that names no home set: the user gave the folder of the books.
        m_homeSet = result.url;
        listBooks();
    } else if (step != WellKnown) {
        // The leading slash replaces the whole path: an account at "/dav/user/" is asked at
        // "/.well-known/carddav" of its host.
        probe(m_account.url.resolved(QUrl(QStringLiteral("/.well-known/carddav"))), WellKnown);
    } else if (!m_probeProblem.isEmpty()) {
        finish(false, m_probeProblem);
    } else {
        finish(false, QStringLiteral("no address book was found at ") + m_account.url.toString(QUrl::RemoveUserInfo));
    }
}

// Discovery stays on the account's server: what it names elsewhere is not asked at all.
void CardDavAccountSync::followWithin(const QUrl &url, const std::function<void()> &next)
{
    if (DavTransport::sameOrigin(url, m_account.url)) {
        next();
        return;
    }
    const QString error = QStringLiteral("the server points to another server, which is not followed: ") + url.toString(QUrl::RemoveUserInfo);
    m_homeSet = QUrl(); // may be what url refers to
    finish(false, error);
}

void CardDavAccountSync::listBooks()
{
    // Asks for no more than the caches need. With a token in every cache it is tokens only; with
    // no cache yet, or none that has cards but no token, it is everything but the tags; one book
    // with cards and no token brings the tags back.
    const QByteArray body = everyBookHasToken() ? DavXml::propfindSyncTokens() : noBookLacksToken() ? DavXml::propfindBooksWithoutTags() : DavXml::propfindBooks();
    request("PROPFIND", m_homeSet, body, depth(m_homeIsBook ? depth0 : depth1), [this](const DavResult &result) {
        onBooksListed(result);
    });
}

// The tag is asked for only once a book came without a token: a server that has tokens (most)
// makes each tag as it makes a token, by going over every card of the book.
bool CardDavAccountSync::noBookLacksToken() const
{
    // A book without cards does not count: the next sync asks for it whole anyway, so a missing
    // token says nothing about the server yet.
    return std::none_of(m_books.cbegin(), m_books.cend(), [](const auto &entry) {
        return entry.second->syncToken.isEmpty() && !entry.second->cards.isEmpty();
    });
}

// Books that sync by their tokens need nothing else of the listing: no tag, and no list of
// reports (which some servers make long), since a book with a sync token takes sync-collection.
bool CardDavAccountSync::everyBookHasToken() const
{
    // The check for no books is needed because all_of() is true for an empty range, and a first
    // listing needs more than tokens.
    return !m_books.empty() && std::all_of(m_books.cbegin(), m_books.cend(), [](const auto &entry) {
        return !entry.second->syncToken.isEmpty();
    });
}

void CardDavAccountSync::onBooksListed(const DavResult &result)
{
    m_offline = result.status == 0;
    if (!result.ok()) {
        if (result.status == 401) {
            m_transport->forgetPassword();
        }
        // The books moved: found again from the account's URL, once a sync.
        if (hasMoved(result.status)) {
            forgetDiscovery();
            // Once in a sync: a home set that is found again but still answers 404 would otherwise
            // have listing and probing call each other without end.
            if (!std::exchange(m_rediscovered, true)) {
                probe(m_account.url, GivenUrl);
                return;
            }
        }
        finish(false, result.error);
        return;
    }
    const DavMultistatus answer = DavXml::parse(result.body, m_limits.maxCardBytes);
    if (!answer.error.isEmpty()) {
        finish(false, answer.error);
        return;
    }
    m_queue = booksOf(answer);
    // No books listed is an error for an account that has none cached. With cached books the sync
    // goes on, and each of them is marked as vanished.
    if (m_queue.isEmpty() && m_books.empty()) {
        forgetDiscovery();
        finish(false, QStringLiteral("no address book was found at ") + m_account.url.toString(QUrl::RemoveUserInfo));
        return;
    }
    saveDiscovery();
    m_booksTotal = m_queue.size();
    // Has to see the whole listing, so it comes before syncNextBook() starts taking books out of
    // the queue.
    markVanishedBooks(m_queue);
    syncNextBook();
}

QList<CardDavAccountSync::Listed> CardDavAccountSync::booksOf(const DavMultistatus &answer) const
{
    QList<Listed> books;
    for (const DavResponse &response : answer.responses) {
        const QUrl url = m_homeSet.resolved(QUrl(response.href));
        // Leaves out the home set, which a depth 1 answer includes, other collections in it, and
        // books on another server.
        if (!response.isAddressBook || !DavTransport::sameOrigin(url, m_account.url)) {
            continue;
        }
        // Tested before appending, so exactly 1000 books pass without a warning and the 1001st
        // brings it.
        if (books.size() == maxBooks) {
            qCWarning(ORVEL_CARDDAV_LOG) << "Taking only the first" << maxBooks << "address books of" << m_account.name;
            break;
        }
        Listed listed;
        // The cache key is made from this path, so it has to have the same form at each sync;
        // another form would look like a new book.
        listed.path = withSlash(url.path(QUrl::FullyEncoded));
        listed.displayName = response.displayName;
        listed.ctag = response.ctag;
        listed.syncToken = response.syncToken;
        // A collection that has a sync token answers sync-collection (RFC 6578, 4).
        listed.supportsSync = response.supportsSyncCollection || !response.syncToken.isEmpty();
        books.append(listed);
    }
    return books;
}

// A book gone from the listing keeps its cache and its merges, and says why it no longer syncs.
void CardDavAccountSync::markVanishedBooks(const QList<Listed> &books)
{
    for (auto &entry : m_books) {
        const bool listed = std::any_of(books.cbegin(), books.cend(), [&entry](const Listed &book) {
            return CardDavBookCache::keyFor(book.path) == entry.first;
        });
        if (!listed) {
            m_failedBooks = true;
            // The stored error also keeps syncBook() from its shortcut, so a book that comes back
            // is asked for its changes even if its token is the same.
            entry.second->lastError = QStringLiteral("the address book is no longer on the server");
            m_bookErrors.append(entry.first + QLatin1String(": ") + entry.second->lastError);
            entry.second->save();
            Q_EMIT bookSynced(entry.first, false, entry.second->lastError);
        }
    }
}

// --- One book ------------------------------------------------------------------------------

void CardDavAccountSync::syncNextBook()
{
    // The end of the sync once the queue is empty. One failed book makes the whole sync a failure,
    // but the others have been synced and saved by then.
    if (m_queue.isEmpty()) {
        finish(!m_failedBooks, m_failedBooks ? QStringLiteral("some address books failed to sync: ") + m_bookErrors.join(QLatin1String("; ")) : QString());
        return;
    }
    // Counts the books done before this one: for three books (0, 3), (1, 3) and (2, 3). The end is
    // told by syncFinished.
    Q_EMIT progress(m_booksTotal - m_queue.size(), m_booksTotal);
    m_run = std::make_unique<BookRun>();
    m_run->listed = m_queue.takeFirst();
    const QString key = CardDavBookCache::keyFor(m_run->listed.path);
    auto &cache = m_books[key];
    if (!cache) {
        cache = std::make_unique<CardDavBookCache>(m_account.cacheFolder, key);
        // Set now because finishBook() does so only on success, while its warning names the book
        // by this path after a failure too.
        cache->href = m_run->listed.path;
    }
    m_run->cache = cache.get();
    syncBook();
}

void CardDavAccountSync::syncBook()
{
    const Listed &listed = m_run->listed;
    const CardDavBookCache &cache = *m_run->cache;
    for (auto it = cache.unreadable.cbegin(); it != cache.unreadable.cend(); ++it) {
        // Asked for again whatever the server reports: the token has moved past these cards, so a
        // list of changes need not mention them. The empty ETag is filled in by the answer.
        m_run->changed.insert(it.key(), CardDavCardState{it->href, QString()});
    }
    // The tag decides only when the listing has no token. With listed token "t7", cached token
    // "t7" and no error from last time, the book is done without a request; with neither token nor
    // tag listed it is always asked.
    const bool sameToken = !listed.syncToken.isEmpty() && listed.syncToken == cache.syncToken;
    const bool sameTag = listed.syncToken.isEmpty() && !listed.ctag.isEmpty() && listed.ctag == cache.ctag;
    if ((sameToken || sameTag) && cache.lastError.isEmpty()) {
        // finishBook() stores newToken in the cache, so leaving it empty here would wipe a token
        // that is still good.
        m_run->newToken = cache.syncToken;
        finishBook(true, QString());
        return;
    }
    requestChanges();
}

// A book new to the cache comes whole in one answer, with the listing's token (older than the
// cards, so the next sync repeats rather than misses what changed in between); a known book
// sends what changed, and a book too large for one answer its ETags, its cards then in batches.
void CardDavAccountSync::requestChanges()
{
    const QUrl url = urlOf(m_run->listed.path);
    if (m_run->cache->cards.isEmpty() && !m_run->etagsOnly) {
        // Says that the answer lists the whole book, so that cached cards missing from it are
        // gone. A list of changes must not be read that way.
        m_run->fullSync = true;
        request("REPORT", url, DavXml::everyCard(), depth(depth1), [this](const DavResult &result) {
            onEveryCard(result);
        });
    } else if (m_run->listed.supportsSync) {
        const QString token = m_run->cache->syncToken;
        m_run->fullSync = token.isEmpty();
        request("REPORT", url, DavXml::syncCollection(token, token.isEmpty() || m_run->etagsOnly), {}, [this](const DavResult &result) {
            onSyncCollection(result);
        });
    } else {
        // Just for books without a sync token. newToken stays empty, and at the next sync the tag
        // tells whether anything changed.
        m_run->fullSync = true;
        request("PROPFIND", url, DavXml::propfindEtags(), depth(depth1), [this](const DavResult &result) {
            onEtags(result);
        });
    }
}

// Paths are compared decoded: servers write the same path with and without escapes ("%40" and
// "@" in the same answer), and only the decoded name can say whether it stays in the book.
bool CardDavAccountSync::memberName(const QString &href, QString *name, QString *path) const
{
    // On success, name is the decoded last segment, the key of the card in the cache, and path is
    // the encoded form used for requests. For the book "/dav/a%40b/" the href "/dav/a@b/x%20y.vcf"
    // gives the name "x y.vcf". On false neither is touched.
    const QUrl book = urlOf(m_run->listed.path);
    const QUrl url = book.resolved(QUrl(href));
    const QString bookPath = withSlash(book.path(QUrl::FullyDecoded));
    const QString member = url.path(QUrl::FullyDecoded);
    if (hasDotSegment(href) || !DavTransport::sameOrigin(url, book) || !member.startsWith(bookPath)) {
        return false;
    }
    const QString rest = member.mid(bookPath.size());
    // Empty is the book itself, and a slash means a deeper resource. As the path is decoded,
    // "a%2Fb.vcf" is turned away too, so a name cannot reach into another folder of the cache.
    if (rest.isEmpty() || rest.contains(QLatin1Char('/')) || rest == QLatin1String(".") || rest.contains(QChar(0))) {
        return false;
    }
    *name = rest;
    *path = url.path(QUrl::FullyEncoded);
    return true;
}

// The collection itself comes with its members; anything else outside it is the server's fault.
void CardDavAccountSync::warnOutside(const QString &href) const
{
    const QUrl book = urlOf(m_run->listed.path);
    if (book.resolved(QUrl(href)) != book) {
        qCWarning(ORVEL_CARDDAV_LOG) << "Ignoring a member outside its address book:" << href;
    }
}

void CardDavAccountSync::onSyncCollection(const DavResult &result)
{
    // The token is cleared first, so the second request is for the whole book. If that one fails
    // with the same status, the condition is false and the failure is reported instead of tried
    // again.
    if (isTokenRefused(result.status) && !m_run->cache->syncToken.isEmpty()) {
        m_run->cache->syncToken.clear();
        requestChanges();
        return;
    }
    // The flag allows one such retry; a list that is too large even then fails the book.
    if (result.tooLarge && !m_run->etagsOnly) {
        m_run->etagsOnly = true;
        requestChanges();
        return;
    }
    DavMultistatus answer;
    // On false the book is already finished and m_run is empty or belongs to the next book, so
    // nothing of it may be used any more.
    if (!bookAnswer(result, &answer)) {
        return;
    }
    QSet<QString> seen;
    for (const DavResponse &response : answer.responses) {
        QString name;
        QString path;
        if (!memberName(response.href, &name, &path)) {
            warnOutside(response.href);
            continue;
        }
        seen.insert(name);
        // In a sync-collection answer 404 marks a deleted member. It is only noted here;
        // applyRemovals() acts after the fetching.
        if (response.status == 404) {
            m_run->removed.append(name);
        } else if (m_run->cache->cards.value(name).etag != response.etag || response.etag.isEmpty()) {
            takeOrFetch(name, CardDavCardState{path, response.etag}, response.addressData);
        }
    }
    if (m_run->fullSync) {
        for (auto it = m_run->cache->cards.cbegin(); it != m_run->cache->cards.cend(); ++it) {
            if (!seen.contains(it.key())) {
                m_run->removed.append(it.key());
            }
        }
    }
    // The token that belongs to this answer, not the listing's. It reaches the cache in
    // finishBook(), once the cards are in.
    m_run->newToken = answer.syncToken;
    storeArrived();
}

// Servers that send the card with its change save the multiget; the others are asked for it.
void CardDavAccountSync::takeOrFetch(const QString &name, const CardDavCardState &state, const QByteArray &data)
{
    if (data.isEmpty()) {
        // Replaces an entry syncBook() made for an unreadable card with the path and ETag the
        // server gives now.
        m_run->changed.insert(name, state);
    } else {
        m_run->arrived.append({name, state, data});
    }
}

// The cards that came whole go into the cache a few hundred an event-loop turn, so that a
// first sync of thousands leaves the user interface answering; then the rest is fetched.
void CardDavAccountSync::storeArrived()
{
    // 600 cards are stored as 250, 250 and 100, in three turns.
    const int end = std::min(m_run->stored + cardsPerTurn, int(m_run->arrived.size()));
    for (; m_run->stored < end; ++m_run->stored) {
        const Arrived &card = m_run->arrived.at(m_run->stored);
        storeCard(card.name, card.state, card.data);
    }
    if (m_run->stored < m_run->arrived.size()) {
        // m_run is still this book's when the timer fires: while m_syncing is set, no other sync
        // can start and replace it.
        QTimer::singleShot(0, this, &CardDavAccountSync::storeArrived);
        return;
    }
    m_run->arrived.clear();
    m_run->stored = 0;
    fetchNextBatch();
}

void CardDavAccountSync::onEveryCard(const DavResult &result)
{
    // Too much for one answer, or a server that does not do this report: the ETags are listed
    // instead. etagsOnly keeps requestChanges() from choosing this report again.
    if (result.tooLarge || result.status == 403 || result.status == 501 || result.status == 400) {
        m_run->etagsOnly = true;
        requestChanges();
        return;
    }
    m_run->newToken = m_run->listed.syncToken;
    onEtags(result);
}

// The multistatus a book request answered; false, with the book failed, when there is none.
bool CardDavAccountSync::bookAnswer(const DavResult &result, DavMultistatus *answer)
{
    if (!result.ok()) {
        bookRequestFailed(result);
        return false;
    }
    *answer = DavXml::parse(result.body, m_limits.maxCardBytes);
    if (!answer->error.isEmpty()) {
        finishBook(false, answer->error);
        return false;
    }
    return true;
}

// Compares a complete list of the book with the cache. It serves the plain ETag listing and,
// through onEveryCard(), the answer that carries the cards themselves.
void CardDavAccountSync::onEtags(const DavResult &result)
{
    DavMultistatus answer;
    if (!bookAnswer(result, &answer)) {
        return;
    }
    QSet<QString> seen;
    for (const DavResponse &response : answer.responses) {
        QString name;
        QString path;
        // The book itself is among the responses as a collection; warnOutside() stays silent about
        // it.
        if (response.isCollection || !memberName(response.href, &name, &path)) {
            warnOutside(response.href);
            continue;
        }
        seen.insert(name);
        if (m_run->cache->cards.value(name).etag != response.etag || response.etag.isEmpty()) {
            takeOrFetch(name, CardDavCardState{path, response.etag}, response.addressData);
        }
    }
    // No test of fullSync is needed, as both requests that end here list the whole book.
    for (auto it = m_run->cache->cards.cbegin(); it != m_run->cache->cards.cend(); ++it) {
        if (!seen.contains(it.key())) {
            m_run->removed.append(it.key());
        }
    }
    storeArrived();
}

void CardDavAccountSync::fetchNextBatch()
{
    // With 600 changed cards and batches of 250 the offsets are 0, 250 and 500; at 600 the list is
    // empty and the book ends. The offsets hold because nothing is added to changed while batches
    // are fetched.
    const QStringList names = m_run->changed.keys().mid(m_run->fetched, m_limits.batchSize);
    if (names.isEmpty()) {
        // Comes after the last batch, since onMultiget() adds the cards that vanished between
        // listing and fetching.
        applyRemovals();
        // A card that could not be written to the cache fails the book; its old token stays, and
        // the next sync asks for the same changes again.
        finishBook(m_run->problem.isEmpty(), m_run->problem);
        return;
    }
    QStringList hrefs;
    for (const QString &name : names) {
        hrefs.append(m_run->changed.value(name).href);
    }
    request("REPORT", urlOf(m_run->listed.path), DavXml::multiget(hrefs), depth(depth1), [this, names](const DavResult &result) {
        onMultiget(result, names);
    });
}

void CardDavAccountSync::onMultiget(const DavResult &result, const QStringList &names)
{
    DavMultistatus answer;
    if (!bookAnswer(result, &answer)) {
        return;
    }
    for (const DavResponse &response : answer.responses) {
        QString name;
        QString path;
        // Cards that were not asked for in this batch are passed over.
        if (!memberName(response.href, &name, &path) || !names.contains(name)) {
            continue;
        }
        if (response.status == 404 || (!response.found && response.addressData.isEmpty())) {
            m_run->removed.append(name);
            continue;
        }
        CardDavCardState state = m_run->changed.value(name);
        // The ETag sent with the data fits it best, as the card may have changed since the
        // listing; without one the listed ETag is kept.
        if (!response.etag.isEmpty()) {
            state.etag = response.etag;
        }
        storeCard(name, state, response.addressData);
    }
    // Counts the cards asked for, not those answered, so a card the server leaves out cannot make
    // the same batch repeat.
    m_run->fetched += names.size();
    fetchNextBatch();
}

void CardDavAccountSync::storeCard(const QString &name, const CardDavCardState &state, const QByteArray &data)
{
    VCardCard card;
    QString problem;
    if (!CardDavCards::parseOne(data, &card, &problem)) {
        // One card does not hold up the others: its last good copy stays, and it is fetched
        // again at the next sync, while the book's state moves on.
        m_run->cache->unreadable.insert(name, CardDavUnreadable{state.href, problem});
        return;
    }
    if (!m_run->cache->writeCard(name, data)) {
        // Remembered rather than acted on: the remaining cards are still stored, and
        // fetchNextBatch() fails the book at the end.
        m_run->problem = QStringLiteral("cannot write the cache of %1").arg(name);
        return;
    }
    m_run->cache->unreadable.remove(name);
    // The entry follows the file, so that an ETag is not recorded for content that never reached
    // the disk.
    m_run->cache->cards.insert(name, state);
    Q_EMIT cardStored(m_run->cache->key(), name, card);
}

void CardDavAccountSync::applyRemovals()
{
    for (const QString &name : qAsConst(m_run->removed)) {
        m_run->cache->unreadable.remove(name);
        // Zero for a card that was never cached or was named twice, so cardRemoved goes out once
        // per card.
        if (m_run->cache->cards.remove(name) > 0) {
            m_run->cache->removeCard(name);
            Q_EMIT cardRemoved(m_run->cache->key(), name);
        }
    }
}

// A book whose URL no longer answers may have moved with the others: the next sync finds them again.
void CardDavAccountSync::bookRequestFailed(const DavResult &result)
{
    if (hasMoved(result.status)) {
        // The rest of this sync is not affected: the queued books hold full paths, which urlOf()
        // resolves against the account's URL.
        forgetDiscovery();
    }
    finishBook(false, result.error);
}

void CardDavAccountSync::finishBook(bool success, const QString &error)
{
    CardDavBookCache &cache = *m_run->cache;
    // Whether the requests went through, apart from whether all cards could be read. With 3 of 500
    // cards unreadable the book reports a failure, but its token moves on, and the next sync asks
    // for those 3 and what is new.
    const bool inStep = success;
    QString why = error;
    if (success && !cache.unreadable.isEmpty()) {
        success = false;
        why = unreadableText(cache.unreadable);
    }
    cache.lastError = why;
    // After a failure token and tag stay as they were, so the same changes are asked for again;
    // cards already stored are recognised by their ETags.
    if (inStep) {
        cache.syncToken = m_run->newToken;
        cache.ctag = m_run->listed.ctag;
        cache.href = m_run->listed.path;
        cache.displayName = m_run->listed.displayName;
        cache.lastSync = QDateTime::currentDateTimeUtc();
    }
    if (!success) {
        m_failedBooks = true;
        m_bookErrors.append(cache.key() + QLatin1String(": ") + why);
        qCWarning(ORVEL_CARDDAV_LOG) << "Cannot sync the address book" << cache.href << "of" << m_account.name << ":" << why;
    }
    cache.save();
    const QString key = cache.key();
    // The book is saved and its run closed before bookSynced, so that listeners see the finished
    // state.
    m_run.reset();
    Q_EMIT bookSynced(key, success, why);
    syncNextBook();
}

void CardDavAccountSync::finish(bool success, const QString &error)
{
    // Cleared before syncFinished is emitted, so a listener can start the next sync from there.
    m_syncing = false;
    m_run.reset();
    m_queue.clear();
    // Empty after a success, which removes the error of an earlier sync.
    m_lastError = error;
    if (success) {
        m_lastSync = QDateTime::currentDateTimeUtc();
    } else {
        qCWarning(ORVEL_CARDDAV_LOG) << "Cannot sync the CardDAV account" << m_account.name << ":" << error;
    }
    saveDiscovery();
    Q_EMIT syncFinished(success);
}

// --- Writing back --------------------------------------------------------------------------

bool CardDavAccountSync::canWrite(const QString &book)
{
    // Checks without a request whether a write can be tried, and leaves the reason in
    // m_writeError, which is empty when it can. Here and in the callers, true means accepted; the
    // outcome comes with writeFinished.
    if (m_offline) {
        m_writeError = QStringLiteral("the server of the account %1 cannot be reached; nothing was sent").arg(m_account.name);
    } else if (!m_books.count(book)) {
        m_writeError = QStringLiteral("the account %1 has no address book %2").arg(m_account.name, book);
    } else {
        m_writeError.clear();
    }
    return m_writeError.isEmpty();
}

// Returns false in every case, so that a caller can refuse and return in one statement.
bool CardDavAccountSync::refuseWrite(const char *action, const QString &name, const QString &why)
{
    m_writeError = why;
    qCWarning(ORVEL_CARDDAV_LOG) << action << name << ":" << why;
    return false;
}

QString CardDavAccountSync::writeError() const
{
    return m_writeError;
}

void CardDavAccountSync::putCard(const QString &href, const VCardCard &card, const QByteArray &precondition, const QByteArray &value, const Done &done)
{
    // The precondition makes the server refuse with 412 instead of overwriting: "If-Match" with an
    // ETag when the card changed since, "If-None-Match" with "*" when something is already at that
    // path.
    request("PUT", urlOf(href), CardDavCards::toBytes(card), {{precondition, value}}, done);
}

bool CardDavAccountSync::editCard(const QString &book, const QString &name, const QString &key, const QVariant &value)
{
    if (!canWrite(book)) {
        return refuseWrite("Cannot write", name, m_writeError);
    }
    const CardDavBookCache &cache = *m_books.at(book);
    // Keeps the value and the card it was based on, beside the edited card, because
    // resolveConflict() needs both to redo the edit on a newer card.
    Edit edit{book, name, key, value, {}, {}, false};
    QString problem;
    // The message is empty when the book has no such card and set when its cached copy does not
    // parse.
    if (!cache.cards.contains(name) || !CardDavCards::parseOne(cache.readCard(name), &edit.base, &problem)) {
        return refuseWrite("Cannot write", name, QStringLiteral("the cache of the card cannot be read") + (problem.isEmpty() ? QString() : QLatin1String(": ") + problem));
    }
    edit.edited = edit.base;
    if (!CardDavCards::apply(edit.edited, key, value)) {
        return refuseWrite("Cannot write", name, QStringLiteral("the card cannot hold this value of %1").arg(key));
    }
    if (edit.edited.toByteArray() != edit.base.toByteArray()) {
        sendEdit(edit, cache.cards.value(name).etag.toUtf8());
    } else {
        // Nothing to send; whoever waits for the answer still gets one, as for any edit.
        QMetaObject::invokeMethod(
            this,
            [this, book, name]() {
                Q_EMIT writeFinished(book, name, true, QString());
            },
            Qt::QueuedConnection);
    }
    return true;
}

void CardDavAccountSync::sendEdit(const Edit &edit, const QByteArray &etag)
{
    // Path and ETag are copied now, as the password may take a while. The ETag is the caller's:
    // the cached one at first, the server copy's after a conflict.
    const QString href = m_books.at(edit.book)->cards.value(edit.name).href;
    withPassword(
        [this, href, edit, etag]() {
            putCard(href, edit.edited, "If-Match", etag, [this, edit](const DavResult &result) {
                onEdited(result, edit);
            });
        },
        [this, edit](const QString &error) {
            Q_EMIT writeFinished(edit.book, edit.name, false, error);
        });
}

void CardDavAccountSync::onEdited(const DavResult &result, const Edit &edit)
{
    // The first 412 leads to a merge. A second one, with retried set, falls through and is
    // reported as an error, so an often-changing card cannot keep this going.
    if (result.status == 412 && !edit.retried) {
        resolveConflict(edit);
        return;
    }
    if (!result.ok()) {
        m_offline = result.status == 0;
        Q_EMIT writeFinished(edit.book, edit.name, false, result.error);
        return;
    }
    afterWrite(result, edit.book, edit.name, m_books.at(edit.book)->cards.value(edit.name).href, edit.edited);
}

// The server's card changed since the edit's: the edit goes on top of it only when what it
// edits is still as the user saw it; otherwise the server's card stays, and the user is told.
void CardDavAccountSync::resolveConflict(const Edit &edit)
{
    fetchServerCopy(edit.book, edit.name, [this, edit](bool ok, const VCardCard &server, const QByteArray &etag, const QString &error) {
        if (!ok) {
            Q_EMIT writeFinished(edit.book, edit.name, false, error);
            return;
        }
        Edit again = edit;
        again.retried = true;
        again.edited = server;
        // If the user changed a telephone number and the server's card differs only in a note, the
        // texts of this key are equal and the number is put into the server's card. If the number
        // changed there too, the server's card is kept.
        if (CardDavCards::texts(server, edit.key) == CardDavCards::texts(edit.base, edit.key) && CardDavCards::apply(again.edited, edit.key, edit.value)) {
            // Sent with the ETag of the copy just merged into; the cached one would be refused
            // again.
            sendEdit(again, etag);
            return;
        }
        keepServerCopy(edit.book, edit.name, edit.key, server, etag);
    });
}

// Calls done once, with an empty card and a reason on failure. The path is read from the cache, so
// the card needs an entry there before the call.
void CardDavAccountSync::fetchServerCopy(const QString &book, const QString &name,
                                         const std::function<void(bool, const VCardCard &, const QByteArray &, const QString &)> &done)
{
    const QString href = m_books.at(book)->cards.value(name).href;
    request("GET", urlOf(href), QByteArray(), {}, [this, done](const DavResult &result) {
        VCardCard card;
        QString problem;
        if (!result.ok()) {
            m_offline = result.status == 0;
            done(false, card, QByteArray(), result.error);
        } else if (result.body.size() > m_limits.maxCardBytes || !CardDavCards::parseOne(result.body, &card, &problem)) {
            // The size is tested first and parsing is then skipped, so an empty problem means that
            // the card was too large.
            done(false, card, QByteArray(), problem.isEmpty() ? QStringLiteral("the server's card is too large") : problem);
        } else {
            done(true, card, result.etag, QString());
        }
    });
}

void CardDavAccountSync::keepServerCopy(const QString &book, const QString &name, const QString &key, const VCardCard &card, const QByteArray &etag)
{
    CardDavBookCache &cache = *m_books.at(book);
    if (cache.writeCard(name, CardDavCards::toBytes(card))) {
        cache.cards[name].etag = QString::fromUtf8(etag);
        saveBook(book);
        // Lets the models show the server's card in place of the one the user was editing.
        Q_EMIT cardStored(book, name, card);
    }
    qCWarning(ORVEL_CARDDAV_LOG) << "The card" << name << "changed on the server meanwhile; the server's card was kept";
    Q_EMIT conflict(book, name, key);
    Q_EMIT writeFinished(book, name, false, QStringLiteral("the card changed on the server meanwhile; the server's card was kept"));
}

// A server that changes what it stores answers without an ETag: its own copy is read back.
void CardDavAccountSync::afterWrite(const DavResult &result, const QString &book, const QString &name, const QString &href, const VCardCard &card)
{
    CardDavBookCache &cache = *m_books.at(book);
    // Creates the entry for a new card; fetchServerCopy() below takes the path from it.
    cache.cards[name].href = href;
    if (result.etag.isEmpty()) {
        fetchServerCopy(book, name, [this, book, name](bool ok, const VCardCard &server, const QByteArray &etag, const QString &error) {
            if (ok) {
                keepWritten(book, name, server, etag);
            }
            Q_EMIT writeFinished(book, name, ok, error);
        });
        return;
    }
    keepWritten(book, name, card, result.etag);
    Q_EMIT writeFinished(book, name, true, QString());
}

void CardDavAccountSync::keepWritten(const QString &book, const QString &name, const VCardCard &card, const QByteArray &etag)
{
    CardDavBookCache &cache = *m_books.at(book);
    if (cache.writeCard(name, CardDavCards::toBytes(card))) {
        // When the file cannot be written the old ETag stays, so the card looks changed at the
        // next listing and is fetched. When it can, the next sync may report this very write, but
        // the ETag matches and the card is skipped.
        cache.cards[name].etag = QString::fromUtf8(etag);
        saveBook(book);
        Q_EMIT cardStored(book, name, card);
    }
}

void CardDavAccountSync::saveBook(const QString &book)
{
    m_books.at(book)->save();
}

bool CardDavAccountSync::addCard(const QString &book, const VCardCard &card, const QString &name)
{
    if (!canWrite(book)) {
        return refuseWrite("Cannot add", name, m_writeError);
    }
    // The book's path ends in a slash. The name is escaped so that it stays one segment: "a b.vcf"
    // becomes "a%20b.vcf", and a "?" does not start a query.
    const QString href = m_books.at(book)->href + QString::fromUtf8(QUrl::toPercentEncoding(name));
    withPassword(
        [this, book, name, href, card]() {
            putCard(href, card, "If-None-Match", "*", [this, book, name, href, card](const DavResult &result) {
                // Unlike an edit, a 412 is not resolved here: the name is taken on the server, and
                // the caller is told.
                if (!result.ok()) {
                    m_offline = result.status == 0;
                    Q_EMIT writeFinished(book, name, false, result.error);
                    return;
                }
                afterWrite(result, book, name, href, card);
            });
        },
        [this, book, name](const QString &error) {
            Q_EMIT writeFinished(book, name, false, error);
        });
    return true;
}

bool CardDavAccountSync::removeCard(const QString &book, const QString &name)
{
    if (!canWrite(book)) {
        return refuseWrite("Cannot delete", name, m_writeError);
    }
    if (!m_books.at(book)->cards.contains(name)) {
        return refuseWrite("Cannot delete", name, QStringLiteral("the address book %1 has no card %2").arg(book, name));
    }
    // Copied before waiting for the password: if a sync stores a newer card meanwhile, the
    // deletion still names the version the user saw, and the server refuses it.
    const CardDavCardState state = m_books.at(book)->cards.value(name);
    withPassword(
        [this, book, name, state]() {
            sendRemoval(book, name, state);
        },
        [this, book, name](const QString &error) {
            Q_EMIT writeFinished(book, name, false, error);
        });
    return true;
}

void CardDavAccountSync::sendRemoval(const QString &book, const QString &name, const CardDavCardState &state)
{
    request("DELETE", urlOf(state.href), QByteArray(), {{"If-Match", state.etag.toUtf8()}}, [this, book, name](const DavResult &result) {
        if (result.status == 412) {
            fetchServerCopy(book, name, [this, book, name](bool ok, const VCardCard &server, const QByteArray &etag, const QString &error) {
                if (ok) {
                    // The card changed since, so it is not deleted but updated from the server.
                    // The empty key marks the conflict as being about the whole card.
                    keepServerCopy(book, name, QString(), server, etag);
                } else {
                    Q_EMIT writeFinished(book, name, false, error);
                }
            });
            return;
        }
        // 404 counts as success, as the card is already gone from the server and just the cached
        // copy remains to be dropped.
        if (!result.ok() && result.status != 404) {
            m_offline = result.status == 0;
            Q_EMIT writeFinished(book, name, false, result.error);
            return;
        }
        CardDavBookCache &cache = *m_books.at(book);
        cache.cards.remove(name);
        cache.removeCard(name);
        saveBook(book);
        Q_EMIT cardRemoved(book, name);
        Q_EMIT writeFinished(book, name, true, QString());
    });
}
