#ifndef ORVEL_DAVTRANSPORT_H
#define ORVEL_DAVTRANSPORT_H

// Internal to the CardDAV source: the requests of one account, asynchronous on Qt's network
// access manager. Credentials go only to the account's own origin, redirects are followed only
// within it, TLS errors fail the request unless the certificate is the one the account pins,
// and every answer is bounded in size and time.

#include "carddavaccount.h"
#include "davbody.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QAuthenticator;

struct DavResult {
    int status = 0; // 0: no answer (no connection, a timeout, a refused certificate, a bound)
    QByteArray body;
    QByteArray etag;
    QUrl url; // where the answer came from, after redirects
    QString error; // why it failed, for the book's error; empty on 2xx
    bool tooLarge = false; // the answer went past its bound
    bool ok() const
    {
        return status >= 200 && status < 300;
    }
};

using DavHeaders = QList<QPair<QByteArray, QByteArray>>;

class DavTransport : public QObject
{
    Q_OBJECT
public:
    DavTransport(const CardDavAccount &account, const CardDavLimits &limits, QObject *parent = nullptr);
    ~DavTransport() override;

    void setPassword(const QString &password);
    /** Back to the password of the settings, if any: the next sync asks for it again. */
    void forgetPassword();
    bool hasPassword() const;

    /**
     * Whether the account's server asked for Basic authentication. Once it has, every request
     * to its origin carries the credentials from the start, saving the round trip of the
     * challenge (kept across processes by the caller).
     */
    bool asksForBasic() const;
    void setAsksForBasic(bool basic);

    /** Sends @p verb to @p url; @p done is called once, later, unless this object goes first. */
    void send(const QByteArray &verb, const QUrl &url, const QByteArray &body, const DavHeaders &headers,
              const std::function<void(const DavResult &)> &done);

    /** Requests sent so far. */
    int requestCount() const;

    static bool sameOrigin(const QUrl &a, const QUrl &b);

private:
    struct Pending {
        std::function<void(const DavResult &)> done;
        std::shared_ptr<DavBodyDecoder> body; // this try's answer, as it arrives
        QString failure;
        bool tooLarge = false;
        bool authTried = false;
        // The request, to be sent again with the credentials.
        QByteArray verb;
        QUrl url;
        QByteArray requestBody;
        DavHeaders headers;
        bool sentCredentials = false; // Basic credentials went with it
        bool answerChallenge = false; // the network access manager answers a challenge
    };

    void start(Pending pending);
    bool mayAuthenticate(const QUrl &url) const;
    bool answerChallenge(QNetworkReply *reply, Pending pending);

    void onReadyRead(QNetworkReply *reply);
    void onDownloadProgress(QNetworkReply *reply, qint64 received);
    bool takeBytes(QNetworkReply *reply, Pending &pending) const;
    void onMetaData(QNetworkReply *reply);
    void onFinished(QNetworkReply *reply);
    void onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void onSslErrors(QNetworkReply *reply, const QList<class QSslError> &errors);
    void fail(QNetworkReply *reply, const QString &why, bool tooLarge = false);
    DavResult resultOf(QNetworkReply *reply, Pending &pending) const;

    QNetworkAccessManager *m_manager;
    CardDavAccount m_account;
    CardDavLimits m_limits;
    QString m_password;
    bool m_hasPassword = false;
    QHash<QNetworkReply *, Pending> m_pending;
    int m_requests = 0;
    bool m_asksForBasic = false;
};

#endif
