/*
 * Keeps one sync object per configured account and presents their cards as a single map of
 * contacts keyed by URI. Cards come in from the caches during startLoading() and later through the
 * accounts' signals, and both ways lead to the same handlers, which update the maps and tell
 * listeners. Edits go the other way: a URI is split back into account, book and card name, and
 * that account is asked to write. A refused write returns false and leaves its reason in
 * lastWriteError(); the outcome of an accepted one is reported by writeFinished.
 */
#include "carddavstore.h"
#include "carddav_debug.h"
#include "carddavaccountsync.h"
#include "carddavcards.h"
#include "carddavcontact.h"

#include <QUrl>
#include <QUuid>

namespace
{
const QString scheme = QStringLiteral("carddav://");
// Names the book a new contact goes to: "carddav://<account>/<book key>", or the account alone.
const QString bookKey = QStringLiteral("carddav-book");
}

// Only the card name is escaped: "a/b.vcf" becomes "a%2Fb.vcf", which keeps the URI at three parts
// for locate() to split. The account name and book key go in as they are, so neither may contain a
// slash; CardDavBookCache::keyFor() yields just lower-case letters, digits and hyphens.
QString cardDavUri(const QString &account, const QString &book, const QString &name)
{
    return scheme + account + QLatin1Char('/') + book + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

CardDavStore::CardDavStore(const QVariantMap &settings, QObject *parent)
    : QObject(parent)
    , m_syncOnStart(CardDavAccounts::syncOnStart(settings))
    , m_addNewContacts(settings.value(QStringLiteral("addNewContacts"), false).toBool())
{
    const CardDavLimits limits = CardDavAccounts::limits(settings);
    for (const CardDavAccount &account : CardDavAccounts::read(settings)) {
        // Each account lives on the heap, so the pointers held by the connections stay valid while
        // the vector grows.
        m_accounts.push_back(std::make_unique<CardDavAccountSync>(account, limits));
        connectAccount(m_accounts.back().get());
    }
}

CardDavStore::~CardDavStore() = default;

// An account's signals name only the book and the card. The handlers here add the account's name,
// captured by value, to turn them into store signals or contact URIs.
void CardDavStore::connectAccount(CardDavAccountSync *account)
{
    const QString name = account->account().name;
    connect(account, &CardDavAccountSync::cardStored, this, [this, name](const QString &book, const QString &card, const VCardCard &data) {
        onCardStored(name, book, card, data);
    });
    connect(account, &CardDavAccountSync::cardRemoved, this, [this, name](const QString &book, const QString &card) {
        onCardRemoved(name, book, card);
    });
    connect(account, &CardDavAccountSync::syncStarted, this, [this, name]() {
        Q_EMIT syncStarted(name);
    });
    connect(account, &CardDavAccountSync::progress, this, [this, name](int done, int total) {
        Q_EMIT syncProgress(name, done, total);
    });
    connect(account, &CardDavAccountSync::bookSynced, this, [this, name](const QString &book, bool success, const QString &error) {
        Q_EMIT bookSynced(name, book, success, error);
    });
    // The account's signal says only whether it worked, so the reason is read from the account at
    // the moment of emission.
    connect(account, &CardDavAccountSync::syncFinished, this, [this, name, account](bool success) {
        Q_EMIT syncFinished(name, success, account->lastError());
    });
    connect(account, &CardDavAccountSync::conflict, this, [this, name](const QString &book, const QString &card, const QString &key) {
        Q_EMIT conflict(cardDavUri(name, book, card), key);
    });
    connect(account, &CardDavAccountSync::writeFinished, this, [this, name](const QString &book, const QString &card, bool success, const QString &error) {
        Q_EMIT writeFinished(cardDavUri(name, book, card), success, error);
    });
}

void CardDavStore::startLoading()
{
    // Loading happens once, however many callers ask for it.
    if (m_loadStarted) {
        return;
    }
    m_loadStarted = true;
    for (const auto &account : m_accounts) {
        const QString name = account->account().name;
        // The callback holds name by reference, so readCache() has to make its calls before it
        // returns. m_loaded is still false here, so cached cards fill the maps without a signal
        // for each.
        account->readCache([this, &name](const QString &book, const QString &card, const VCardCard &data) {
            onCardStored(name, book, card, data);
        });
    }
    m_loaded = true;
    // Queued, so that the caller gets back to the event loop and can connect before loadFinished
    // arrives; isLoaded() is already true by then. The sync starts after that signal, so its
    // changes reach listeners as updates to a finished load.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            Q_EMIT loadFinished(true);
            if (m_syncOnStart) {
                sync(QString());
            }
        },
        Qt::QueuedConnection);
}

bool CardDavStore::isLoaded() const
{
    return m_loaded;
}

QMap<QString, Orvel::AbstractContact::Ptr> CardDavStore::contacts() const
{
    return m_published;
}

void CardDavStore::onCardStored(const QString &account, const QString &book, const QString &name, const VCardCard &card)
{
    const QString uri = cardDavUri(account, book, name);
    auto it = m_contacts.find(uri);
    // A known card is replaced inside its existing contact object, so whoever holds that contact
    // sees the new data and m_published needs no change.
    if (it != m_contacts.end()) {
        (*it)->setCard(card);
        if (m_loaded) {
            Q_EMIT contactChanged(uri, Orvel::AbstractContact::Ptr(it->data()));
        }
        return;
    }
    QExplicitlySharedDataPointer<CardDavContact> contact(new CardDavContact(this, uri, card));
    // Both maps point to the same object: m_contacts by its own type, for setCard(), and
    // m_published by the base type, so contacts() can hand it out without converting. They must
    // gain and lose a URI together.
    m_contacts.insert(uri, contact);
    m_published.insert(uri, Orvel::AbstractContact::Ptr(contact.data()));
    if (m_loaded) {
        Q_EMIT contactAdded(uri, Orvel::AbstractContact::Ptr(contact.data()));
    }
}

void CardDavStore::onCardRemoved(const QString &account, const QString &book, const QString &name)
{
    const QString uri = cardDavUri(account, book, name);
    // remove() returns how many entries went, so a card that was never published, or is reported
    // twice, causes no second signal.
    if (m_contacts.remove(uri) > 0) {
        m_published.remove(uri);
        Q_EMIT contactRemoved(uri);
    }
}

// An empty name matches every account. False means that nothing matched, which includes having no
// accounts; it says nothing about how the sync went.
bool CardDavStore::sync(const QString &name)
{
    bool found = false;
    for (const auto &account : m_accounts) {
        if (name.isEmpty() || account->account().name == name) {
            found = true;
            account->sync();
        }
    }
    return found;
}

bool CardDavStore::rediscover(const QString &name)
{
    bool found = false;
    for (const auto &account : m_accounts) {
        if (name.isEmpty() || account->account().name == name) {
            found = true;
            account->rediscover();
        }
    }
    return found;
}

bool CardDavStore::isSyncing() const
{
    return std::any_of(m_accounts.cbegin(), m_accounts.cend(), [](const std::unique_ptr<CardDavAccountSync> &account) {
        return account->isSyncing();
    });
}

QStringList CardDavStore::accounts() const
{
    QStringList names;
    for (const auto &account : m_accounts) {
        names.append(account->account().name);
    }
    return names;
}

QList<CardDavStore::BookStatus> CardDavStore::books() const
{
    QList<BookStatus> books;
    for (const auto &account : m_accounts) {
        for (const QString &key : account->bookKeys()) {
            const CardDavBookCache *cache = account->book(key);
            // The stored href is resolved against the account's URL, so a bare path such as
            // /dav/friends/ takes its scheme and host from there. The key came from bookKeys() of
            // the same account, so book() is expected to find it.
            books.append({account->account().name, key, cache->displayName, account->account().url.resolved(QUrl(cache->href)).toString(),
                          int(cache->cards.size()), cache->lastSync, cache->lastError});
        }
    }
    return books;
}

QString CardDavStore::accountError(const QString &name) const
{
    // An unknown account reads as an empty error, the same as one without a failure.
    CardDavAccountSync *account = accountNamed(name);
    return account ? account->lastError() : QString();
}

QDateTime CardDavStore::accountLastSync(const QString &name) const
{
    CardDavAccountSync *account = accountNamed(name);
    return account ? account->lastSync() : QDateTime();
}

int CardDavStore::requestCount(const QString &name) const
{
    CardDavAccountSync *account = accountNamed(name);
    return account ? account->requestCount() : 0;
}

// The returned pointer stays owned by the store, and null means that no account has this name.
CardDavAccountSync *CardDavStore::accountNamed(const QString &name) const
{
    for (const auto &account : m_accounts) {
        if (account->account().name == name) {
            return account.get();
        }
    }
    return nullptr;
}

bool CardDavStore::locate(const QString &uri, CardDavAccountSync **account, QString *book, QString *name) const
{
    // Only a URI that is currently published gets further, so an edit of a card removed meanwhile
    // is refused before any account is asked.
    if (!uri.startsWith(scheme) || !m_contacts.contains(uri)) {
        return false;
    }
    const QStringList parts = uri.mid(scheme.size()).split(QLatin1Char('/'));
    if (parts.size() != 3) {
        return false;
    }
    *account = accountNamed(parts.at(0));
    *book = parts.at(1);
    *name = QUrl::fromPercentEncoding(parts.at(2).toUtf8());
    return *account != nullptr;
}

bool CardDavStore::writeProperty(const QString &uri, const QString &key, const QVariant &value)
{
    CardDavAccountSync *account = nullptr;
    QString book;
    QString name;
    if (!CardDavCards::isWritableKey(key)) {
        return refuse(QStringLiteral("%1 cannot be changed in a CardDAV card (name, e-mail addresses and phone numbers can)").arg(key));
    }
    if (!locate(uri, &account, &book, &name)) {
        return refuse(QStringLiteral("no CardDAV contact %1").arg(uri));
    }
    // refuse() is reached only when the account declines; it records the account's reason and
    // returns false, which becomes the result. A success leaves an older reason in place, so
    // lastWriteError() is meaningful only right after a false.
    return account->editCard(book, name, key, value) || refuse(account->writeError());
}

bool CardDavStore::deleteContact(const QString &uri)
{
    CardDavAccountSync *account = nullptr;
    QString book;
    QString name;
    if (!locate(uri, &account, &book, &name)) {
        return refuse(QStringLiteral("no CardDAV contact %1").arg(uri));
    }
    // The maps are not touched here: the contact goes when the account emits cardRemoved.
    return account->removeCard(book, name) || refuse(account->writeError());
}

QString CardDavStore::lastWriteError() const
{
    return m_writeError;
}

bool CardDavStore::refuse(const QString &why)
{
    m_writeError = why;
    return false;
}

// A new contact goes to a CardDAV book only when it names one (or the source is set to take
// every new contact): the other writable sources are offered it too.
bool CardDavStore::targetBook(const QVariantMap &properties, CardDavAccountSync **account, QString *book) const
{
    const QString target = properties.value(bookKey).toString();
    if (target.isEmpty()) {
        *account = m_addNewContacts && !m_accounts.empty() ? m_accounts.front().get() : nullptr;
        *book = *account ? (*account)->defaultBook() : QString();
        // With no target named, the book is empty unless the setting is on, there is an account
        // and that account has a default book.
        return !book->isEmpty();
    }
    if (!target.startsWith(scheme)) {
        return false;
    }
    const QStringList parts = target.mid(scheme.size()).split(QLatin1Char('/'));
    *account = accountNamed(parts.at(0));
    if (!*account || parts.size() > 2) {
        return false;
    }
    *book = parts.size() == 2 && !parts.at(1).isEmpty() ? parts.at(1) : (*account)->defaultBook();
    // A named book must already be known to the account, so a mistyped key is refused here.
    return (*account)->book(*book) != nullptr;
}

bool CardDavStore::addContact(const QVariantMap &properties)
{
    CardDavAccountSync *account = nullptr;
    QString book;
    if (!targetBook(properties, &account, &book)) {
        const QString target = properties.value(bookKey).toString();
        // A contact that names no book gets an empty reason.
        return target.isEmpty() ? refuse(QString())
                                : refuse(QStringLiteral("no CardDAV address book %1 (the books of an account come with its first sync)").arg(target));
    }
    // One fresh identifier serves as the card's UID and, with .vcf added, as the resource name
    // passed to addCard().
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    VCardCard card;
    if (!CardDavCards::fromProperties(properties, uid, &card)) {
        return refuse(QStringLiteral("a new contact needs a name, an e-mail address or a phone number"));
    }
    // Nothing is published here; the contact enters the maps once the account emits cardStored for
    // it.
    return account->addCard(book, card, uid + QLatin1String(".vcf")) || refuse(account->writeError());
}
