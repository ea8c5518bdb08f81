/*
 * Sends HTTP requests for one account and hands each answer to its callback as a DavResult, within
 * limits on time and size. A request has an entry in m_pending from send() to onFinished(),
 * holding its callback, the body so far and any failure. Timeouts, oversized answers and refused
 * certificates go through fail(), which notes the reason and aborts the reply; the abort ends in
 * onFinished() like a normal answer. The callback therefore runs at most once, and not at all if
 * the transport is destroyed first.
 */
#include "davtransport.h"
#include "carddav_debug.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

namespace
{
// An explicit port wins, so an https URL without a port and one with 443 compare equal in
// sameOrigin().
int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

QString httpError(QNetworkReply *reply, int status)
{
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    QString text = QStringLiteral("HTTP %1").arg(status);
    if (!reason.isEmpty()) {
        text += QLatin1Char(' ') + reason;
    }
    if (status == 401) {
        text += QStringLiteral(" (the user name or password was refused)");
    } else if (status >= 300 && status < 400) {
        text += QStringLiteral(" (a redirect that leaves the account's server is not followed)");
    }
    return text;
}

// Restarted by every byte that arrives; when it runs out, the request has stalled.
QTimer *armTimer(QNetworkReply *reply, int ms, const std::function<void()> &expired)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, expired);
    timer->start(ms);
    return timer;
}
}

// An empty password in the account counts as none: hasPassword() is then false until
// setPassword().
DavTransport::DavTransport(const CardDavAccount &account, const CardDavLimits &limits, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_account(account)
    , m_limits(limits)
    , m_password(account.password)
    , m_hasPassword(!account.password.isEmpty())
{
    // Nothing is kept between syncs but what the book caches hold.
    m_manager->setCookieJar(nullptr);
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, &DavTransport::onAuthentication);
}

DavTransport::~DavTransport()
{
    // The callbacks may refer to objects that go with this one; the replies' timers, which
    // call back into this object, go with their replies now rather than later.
    const QList<QNetworkReply *> replies = m_pending.keys();
    // abort() emits finished at once; with the map empty and the signals cut, no callback runs.
    m_pending.clear();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

// The network manager remembers credentials it has used; clearing them makes it ask
// onAuthentication() again, which gives the new password.
void DavTransport::setPassword(const QString &password)
{
    m_password = password;
    m_hasPassword = true;
    m_manager->clearAccessCache();
}

bool DavTransport::hasPassword() const
{
    return m_hasPassword;
}

int DavTransport::requestCount() const
{
    return m_requests;
}

bool DavTransport::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

void DavTransport::send(const QByteArray &verb, const QUrl &url, const QByteArray &body, const DavHeaders &headers,
                        const std::function<void(const DavResult &)> &done)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", "Orvel CardDAV");
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          verb == "PUT" ? QByteArray("text/vcard; charset=utf-8") : QByteArray("application/xml; charset=utf-8"));
    }
    // Set last, so a caller's header replaces a default of the same name, such as the content
    // type.
    for (const auto &header : headers) {
        request.setRawHeader(header.first, header.second);
    }
    QNetworkReply *reply = m_manager->sendCustomRequest(request, verb, body);
    ++m_requests;
    m_pending.insert(reply, Pending{done, {}, {}, false});
    // Two limits run side by side: the idle timer restarts with progress, the second timer does
    // not. A server that sends a byte just before each idle limit still meets the total one.
    QTimer *idle = armTimer(reply, m_limits.idleTimeoutMs, [this, reply]() {
        fail(reply, QStringLiteral("the server stopped answering"));
    });
    armTimer(reply, m_limits.requestTimeoutMs, [this, reply]() {
        fail(reply, QStringLiteral("the server took too long to answer"));
    });
    auto progress = [idle, this]() {
        idle->start(m_limits.idleTimeoutMs);
    };
    connect(reply, &QNetworkReply::uploadProgress, idle, progress);
    connect(reply, &QNetworkReply::downloadProgress, idle, progress);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply]() {
        onMetaData(reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, progress]() {
        progress();
        onReadyRead(reply);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
        onSslErrors(reply, errors);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        onFinished(reply);
    });
}

// Refuses an answer by its announced length, before the body is collected. With a limit of 1000,
// 1000 passes and 1001 fails; without the header, the count in onReadyRead() decides.
void DavTransport::onMetaData(QNetworkReply *reply)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxResponseBytes) {
        fail(reply, QStringLiteral("the answer is larger than %1 bytes").arg(m_limits.maxResponseBytes), true);
    }
}

void DavTransport::onReadyRead(QNetworkReply *reply)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end() || !it->failure.isEmpty()) {
        return;
    }
    it->body += reply->readAll();
    if (it->body.size() > m_limits.maxResponseBytes) {
        fail(reply, QStringLiteral("the answer is larger than %1 bytes").arg(m_limits.maxResponseBytes), true);
    }
}

void DavTransport::fail(QNetworkReply *reply, const QString &why, bool tooLarge)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end() || !it->failure.isEmpty()) {
        return;
    }
    // The first reason stands. It must be set before abort(), which emits finished at once:
    // onFinished() builds the result from this entry and erases it, so the iterator must not be
    // used after the abort.
    it->failure = why;
    it->tooLarge = tooLarge;
    it->body.clear();
    reply->abort();
}

// Returning without filling in the authenticator lets the request end with the server's 401. The
// password is given only for the account's own scheme, host and port.
void DavTransport::onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    auto it = m_pending.find(reply);
    // A second request for the same reply means the password was refused: let it end as 401.
    if (it == m_pending.end() || it->authTried || !m_hasPassword || !sameOrigin(reply->url(), m_account.url)) {
        return;
    }
    it->authTried = true;
    authenticator->setUser(m_account.user);
    authenticator->setPassword(m_password);
}

void DavTransport::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
    // The pin must be the raw SHA-256 digest, 32 bytes and not hex text. On a match all the
    // reported errors are ignored, be it an unknown issuer or an expired date; Qt accepts that
    // only while the signal is being handled.
    if (!m_account.pinnedCertificate.isEmpty() && !peer.isNull() && peer.digest(QCryptographicHash::Sha256) == m_account.pinnedCertificate) {
        reply->ignoreSslErrors(errors);
        return;
    }
    QStringList texts;
    for (const QSslError &error : errors) {
        texts.append(error.errorString());
    }
    fail(reply, QStringLiteral("the server's certificate is not trusted: ") + texts.join(QStringLiteral("; ")));
}

DavResult DavTransport::resultOf(QNetworkReply *reply, Pending &pending) const
{
    DavResult result;
    result.url = reply->url();
    // A reason noted by fail() outranks the reply's own, since an aborted reply would only say
    // that it was cancelled.
    if (!pending.failure.isEmpty()) {
        result.error = pending.failure;
        result.tooLarge = pending.tooLarge;
        return result;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Bytes not yet taken by onReadyRead() are added here, so the limit is checked once more: 990
    // collected and 20 left exceed 1000.
    result.body = pending.body + reply->readAll();
    if (result.body.size() > m_limits.maxResponseBytes) {
        result.status = 0;
        result.body.clear();
        result.tooLarge = true;
        result.error = QStringLiteral("the answer is larger than %1 bytes").arg(m_limits.maxResponseBytes);
        return result;
    }
    result.etag = reply->rawHeader("ETag");
    // No HTTP status came at all, as when the connection fails, so Qt's error text is used.
    if (result.status == 0) {
        result.error = reply->errorString();
    } else if (!result.ok()) {
        result.error = httpError(reply, result.status);
    }
    return result;
}

void DavTransport::onFinished(QNetworkReply *reply)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end()) {
        return;
    }
    // Taken out of the map before the callback, which may send the next request and so change the
    // map. The reply is still emitting its signal, so it is deleted later.
    Pending pending = it.value();
    m_pending.erase(it);
    const DavResult result = resultOf(reply, pending);
    reply->deleteLater();
    qCDebug(ORVEL_CARDDAV_LOG) << "Answer" << result.status << "from" << result.url.toString(QUrl::RemoveUserInfo) << result.error;
    pending.done(result);
}

// Goes back to the password in the account's settings, or to none, dropping one given by
// setPassword().
void DavTransport::forgetPassword()
{
    m_password = m_account.password;
    m_hasPassword = !m_account.password.isEmpty();
    m_manager->clearAccessCache();
}
