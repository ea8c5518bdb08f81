/*
 * Each call sends one HTTP request and blocks in a local event loop until the answer or the time
 * limit arrives. The public methods get their request from request(), which resolves the path and
 * adds the credentials, and pass it to send() with a verb and a body. HTTP errors come back as
 * ordinary statuses for the test to compare.
 */
#include "davclient.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

namespace OrvelTest
{

DavClient::DavClient(const QUrl &baseUrl, const QString &user, int timeoutMs)
    : m_baseUrl(baseUrl)
    , m_authorization("Basic " + (user.toUtf8() + ":x").toBase64())
    , m_timeoutMs(timeoutMs)
{
    // The server is on loopback; a proxy of the machine must not stand in between.
    m_manager.setProxy(QNetworkProxy::NoProxy);
}

DavClient::Reply DavClient::makeAddressBook(const QString &path, const QString &displayName)
{
    // The name is escaped because it lands in XML text: "A & B" goes out as "A &amp; B".
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
                            "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>"
                            "<D:displayname>"
        + displayName.toHtmlEscaped().toUtf8() + "</D:displayname></D:prop></D:set></D:mkcol>";
    QNetworkRequest mkcol = request(path);
    mkcol.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml; charset=utf-8"));
    return send(mkcol, "MKCOL", body);
}

DavClient::Reply DavClient::put(const QString &path, const QByteArray &card)
{
    QNetworkRequest put = request(path);
    put.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/vcard; charset=utf-8"));
    return send(put, "PUT", card);
}

DavClient::Reply DavClient::get(const QString &path)
{
    return send(request(path), "GET");
}

DavClient::Reply DavClient::remove(const QString &path)
{
    return send(request(path), "DELETE");
}

QNetworkRequest DavClient::request(const QString &path) const
{
    // A path without a leading slash stays below the base URL; one with a slash replaces the
    // base's whole path.
    QNetworkRequest request(m_baseUrl.resolved(QUrl(path)));
    request.setRawHeader("Authorization", m_authorization);
    return request;
}

DavClient::Reply DavClient::send(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QNetworkReply *reply = m_manager.sendCustomRequest(request, verb, &buffer);
    QEventLoop loop;
    QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply already finished would not emit finished() again, and the loop would then run until
    // the timer.
    if (!reply->isFinished()) {
        loop.exec();
    }
    Reply result;
    if (reply->isFinished()) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
    } else {
        reply->abort();
    }
    // The reply must go before the buffer on the stack, which it reads the body from.
    delete reply;
    return result;
}

}
