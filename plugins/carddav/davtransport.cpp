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
// What the network code may hold of an answer that this side has not read yet.
const qint64 readAheadBytes = 1024 * 1024;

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

// Without a read buffer size, the network thread reads the socket as fast as it fills and queues
// all of it to this thread, gigabytes past the bound before the bound is looked at. With one, it
// leaves the rest in the socket until readyRead takes what waits. Qt 5.15 takes the size only once
// the request has started in the network thread, which the event loop does next: set again right
// after that (queued behind the start, and so ahead of any byte of the answer), and at once for
// the versions that read it at the start.
void limitReadAhead(QNetworkReply *reply)
{
    reply->setReadBufferSize(readAheadBytes);
    QMetaObject::invokeMethod(
        reply,
        [reply]() {
            reply->setReadBufferSize(readAheadBytes);
        },
        Qt::QueuedConnection);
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

bool DavTransport::asksForBasic() const
{
    return m_asksForBasic;
}

void DavTransport::setAsksForBasic(bool basic)
{
    m_asksForBasic = basic;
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
    Pending pending;
    pending.done = done;
    pending.verb = verb;
    pending.url = url;
    pending.requestBody = body;
    pending.headers = headers;
    start(pending);
}

void DavTransport::start(Pending pending)
{
    const QByteArray &verb = pending.verb;
    const QUrl &url = pending.url;
    const QByteArray &body = pending.requestBody;
    const DavHeaders &headers = pending.headers;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", "Orvel CardDAV");
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          verb == "PUT" ? QByteArray("text/vcard; charset=utf-8") : QByteArray("application/xml; charset=utf-8"));
    }
    // Asked for by name, so that the answer comes compressed and is decompressed by the
    // bounded decoder rather than by the network code, which would hold all it inflates to.
    request.setRawHeader("Accept-Encoding", DavBodyDecoder::acceptedEncodings());
    for (const auto &header : headers) {
        request.setRawHeader(header.first, header.second);
    }
    // Redirects stay within the origin, so the header never leaves it either.
    if (m_asksForBasic && mayAuthenticate(url)) {
        request.setRawHeader("Authorization", "Basic " + (m_account.user + QLatin1Char(':') + m_password).toUtf8().toBase64());
        pending.sentCredentials = true;
    }
    QNetworkReply *reply = m_manager->sendCustomRequest(request, verb, body);
    limitReadAhead(reply);
    // A redirect that is followed is a new request in the network thread, which starts again
    // without the size.
    connect(reply, &QNetworkReply::redirected, reply, [reply]() {
        limitReadAhead(reply);
    });
    ++m_requests;
    pending.body = std::make_shared<DavBodyDecoder>(m_limits.maxResponseBytes);
    m_pending.insert(reply, pending);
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
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received) {
        onDownloadProgress(reply, received);
    });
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

// Counted as it arrives, before it is read: an answer past the bound goes at once.
void DavTransport::onDownloadProgress(QNetworkReply *reply, qint64 received)
{
    if (received > m_limits.maxResponseBytes) {
        fail(reply, QStringLiteral("the answer is larger than %1 bytes").arg(m_limits.maxResponseBytes), true);
    }
}

// What arrived, into the bounded decoder; false, with the request failed, past the bound.
bool DavTransport::takeBytes(QNetworkReply *reply, Pending &pending) const
{
    DavBodyDecoder &body = *pending.body;
    if (!body.hasEncoding() && !body.setEncoding(reply->rawHeader("Content-Encoding"))) {
        return false;
    }
    return body.feed(reply->readAll());
}

void DavTransport::onReadyRead(QNetworkReply *reply)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end() || !it->failure.isEmpty()) {
        return;
    }
    if (!takeBytes(reply, *it)) {
        fail(reply, it->body->error(), it->body->tooLarge());
    }
}

void DavTransport::fail(QNetworkReply *reply, const QString &why, bool tooLarge)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end() || !it->failure.isEmpty()) {
        return;
    }
    it->failure = why;
    it->tooLarge = tooLarge;
    it->body = std::make_shared<DavBodyDecoder>(0);
    reply->abort();
}

void DavTransport::onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    auto it = m_pending.find(reply);
    // A second request for the same reply means the password was refused: let it end as 401.
    // A first challenge ends as 401 too, so that its scheme can be read (see onFinished()).
    if (it == m_pending.end() || !it->answerChallenge || it->authTried || !m_hasPassword || !sameOrigin(reply->url(), m_account.url)) {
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
    if (!pending.failure.isEmpty()) {
        result.error = pending.failure;
        result.tooLarge = pending.tooLarge;
        return result;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!takeBytes(reply, pending) || !pending.body->finish()) {
        result.status = 0;
        result.tooLarge = pending.body->tooLarge();
        result.error = pending.body->error();
        return result;
    }
    result.body = pending.body->takeBody();
    result.etag = reply->rawHeader("ETag");
    if (result.status == 0) {
        result.error = reply->errorString();
    } else if (!result.ok()) {
        result.error = httpError(reply, result.status);
    }
    // Same-origin redirects are followed before this: one that comes here leads elsewhere.
    const QUrl target = result.status >= 300 && result.status < 400 ? reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl()) : QUrl();
    if (target.isValid() && !target.isEmpty() && !sameOrigin(target, m_account.url)) {
        result.error = QStringLiteral("the server redirected to another origin, which is not followed: ") + target.toString(QUrl::RemoveUserInfo);
    }
    return result;
}

void DavTransport::onFinished(QNetworkReply *reply)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end()) {
        return;
    }
    Pending pending = it.value();
    m_pending.erase(it);
    const DavResult result = resultOf(reply, pending);
    reply->deleteLater();
    if (result.status == 401 && answerChallenge(reply, pending)) {
        return;
    }
    qCDebug(ORVEL_CARDDAV_LOG) << "Answer" << result.status << "from" << result.url.toString(QUrl::RemoveUserInfo) << result.error;
    pending.done(result);
}

bool DavTransport::mayAuthenticate(const QUrl &url) const
{
    return m_hasPassword && !m_account.user.isEmpty() && sameOrigin(url, m_account.url);
}

// The first 401 of a request is answered by sending it again with the credentials: Basic ones
// by this transport itself, from then on with every request (the server said it takes them),
// any other scheme by the network access manager. A request that carried them is not repeated.
bool DavTransport::answerChallenge(QNetworkReply *reply, Pending pending)
{
    if (pending.sentCredentials || pending.answerChallenge || !pending.failure.isEmpty() || !mayAuthenticate(reply->url())) {
        return false;
    }
    const QByteArray challenge = reply->rawHeader("WWW-Authenticate").trimmed().toLower();
    if (challenge.startsWith("basic") && !challenge.contains("digest")) {
        m_asksForBasic = true;
    } else {
        pending.answerChallenge = true;
    }
    start(pending);
    return true;
}

// Goes back to the password in the account's settings, or to none, dropping one given by
// setPassword().
void DavTransport::forgetPassword()
{
    m_password = m_account.password;
    m_hasPassword = !m_account.password.isEmpty();
    m_manager->clearAccessCache();
}
