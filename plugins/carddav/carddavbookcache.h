#ifndef ORVEL_CARDDAVBOOKCACHE_H
#define ORVEL_CARDDAVBOOKCACHE_H

// Internal to the CardDAV source: one address book's copy on disk, a vCard folder that any
// vCard reader can read, plus the sync state in a hidden file beside the cards.
//
//   <cache root>/<account>/<book key>/<hash of the card's name>.vcf
//                                    /.carddav-state.json
//
// Every file name is derived here; nothing the server sends names a file.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

struct CardDavCardState {
    QString href; // the card's path on the server
    QString etag;
};

// A card of the server that could not be read: fetched again at every sync until it reads.
struct CardDavUnreadable {
    QString href;
    QString problem;
};

class CardDavBookCache
{
public:
    /** The key of the book at @p path: a readable part of its last segment and a digest. */
    static QString keyFor(const QString &path);

    CardDavBookCache(const QString &accountFolder, const QString &key);

    QString key() const;
    QString folder() const;

    /** Reads the state; false when there is none (a book not synced yet) or it is broken. */
    bool load();
    bool save() const;
    /** Removes the folder with everything in it. */
    bool removeAll();

    QByteArray readCard(const QString &name) const;
    bool writeCard(const QString &name, const QByteArray &data);
    bool removeCard(const QString &name);
    QString cardFile(const QString &name) const;

    // The state, read and written by the sync.
    QString href;
    QString displayName;
    QString syncToken;
    QString ctag;
    QDateTime lastSync;
    QString lastError;
    QMap<QString, CardDavCardState> cards; // by the card's name (the last segment of its href)
    QMap<QString, CardDavUnreadable> unreadable; // by name; a last good copy stays in cards

private:
    QString m_accountFolder;
    QString m_key;
    bool m_folderMade = false;
};

#endif
