#ifndef ORVELTEST_DAVCLIENT_H
#define ORVELTEST_DAVCLIENT_H

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

namespace OrvelTest
{

// The few CardDAV requests a test needs, each waiting at most the given time for its answer.
class DavClient
{
public:
    struct Reply {
        int status = 0; // 0: no answer in time, or no connection
        QByteArray body;
    };

    DavClient(const QUrl &baseUrl, const QString &user, int timeoutMs);

    /** MKCOL of an address book at @p path (below the base URL), named @p displayName. */
    Reply makeAddressBook(const QString &path, const QString &displayName);
    Reply put(const QString &path, const QByteArray &card);
    Reply get(const QString &path);
    Reply remove(const QString &path);

private:
    QNetworkRequest request(const QString &path) const;
    Reply send(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body = QByteArray());

    QNetworkAccessManager m_manager;
    QUrl m_baseUrl;
    QByteArray m_authorization;
    int m_timeoutMs;
};

}

#endif
