#ifndef ORVEL_DAVXML_H
#define ORVEL_DAVXML_H

// Internal to the CardDAV source: the request bodies it sends and the multistatus answers it
// reads. The reader takes no DTD (so no entity can expand) and no nesting deeper than a
// multistatus has; property values beyond their bound fail the whole answer.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct DavResponse {
    QString href; // as the server wrote it
    int status = 0; // of the response itself (sync-collection's 404 for removed members), else 0
    bool found = false; // a propstat with a 2xx status came with it
    QString etag;
    QString ctag;
    QString syncToken;
    QString displayName;
    QByteArray addressData;
    bool isCollection = false;
    bool isAddressBook = false;
    bool supportsSyncCollection = false;
    QString principalHref;
    QString homeSetHref;
};

struct DavMultistatus {
    QList<DavResponse> responses;
    QString syncToken; // sync-collection's new token
    QString error; // empty when the answer was read
};

namespace DavXml
{
QByteArray propfindDiscovery();
QByteArray propfindBooks();
QByteArray propfindEtags();
/** With the cards themselves unless @p etagsOnly: most servers send them, saving the multiget. */
QByteArray syncCollection(const QString &token, bool etagsOnly);
QByteArray multiget(const QStringList &hrefs);
/** Every card of a book with its ETag: the first sync's one request. */
QByteArray everyCard();

DavMultistatus parse(const QByteArray &body, qint64 maxValueBytes);
}

#endif
