#ifndef ORVELTEST_FAKEDAVSERVER_H
#define ORVELTEST_FAKEDAVSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QTcpSocket;

namespace OrvelTest
{

struct FakeRequest {
    QByteArray method;
    QString path; // as sent, percent-encoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct FakeResponse {
    enum Mode {
        Whole, // the body with its length
        Stall, // the headers and half the body, then nothing
        EndlessChunks, // chunked, never a last chunk
        Trickle, // chunked, a byte of the body every trickleMs, never a last chunk
        Flood, // chunked, never a last chunk, written from a thread of its own as fast as the peer takes it
    };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Whole;
    int trickleMs = 3000;
    int delayMs = 0; // a Whole answer goes out this long after the request came
};

// A CardDAV server of the test's own, in the test's process: a principal at /u/, a home set at
// /u/books/ and the books the test puts there, with sync-collection (tokens "t<version>"),
// getctag, ETags, multiget, GET, PUT and DELETE with their preconditions. A test changes what
// it answers with an override, which sees every request first.
class FakeDavServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Card {
        QByteArray data;
        int version = 0;
        bool removed = false;
    };
    struct Book {
        QString displayName;
        bool syncCollection = true;
        QMap<QString, Card> cards; // by name
    };
    using Override = std::function<bool(const FakeRequest &request, FakeResponse *response)>;

    explicit FakeDavServer(QObject *parent = nullptr);
    ~FakeDavServer() override;

    bool start();
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void addBook(const QString &path, const QString &displayName, bool syncCollection = true);
    void removeBook(const QString &path);
    void putCard(const QString &bookPath, const QString &name, const QByteArray &data);
    void removeCard(const QString &bookPath, const QString &name);
    QByteArray card(const QString &bookPath, const QString &name) const;
    void setOverride(const Override &handler);
    /** How long to hold each answer back, by its request; 0: not at all. */
    void setDelay(const std::function<int(const FakeRequest &request)> &delay);
    /** Sends the cards themselves in sync-collection answers when asked for address-data. */
    void setCardsInSyncCollection(bool cards);
    /** Compresses the answers (deflate) of requests that accept it. */
    void setCompression(bool compress);
    /** Answers over TLS with this certificate and key (PEM) from now on. */
    void setTls(const QByteArray &certificate, const QByteArray &key);
    /** Ask for Basic authentication with this user and password; empty: no authentication. */
    void setCredentials(const QByteArray &user, const QByteArray &password);
    /** Ask for Digest authentication (RFC 7616, MD5, qop "auth") instead of Basic. */
    void setDigest(bool digest);

    QList<FakeRequest> requests;
    int compressedAnswers = 0;
    int cardsSent = 0; // cards in the bodies answered so far, whole or in a multistatus

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket *socket);
    bool takeRequest(QByteArray &buffer, FakeRequest *request) const;
    FakeResponse answer(const FakeRequest &request);
    bool isAuthorized(const FakeRequest &request) const;
    FakeResponse propfind(const FakeRequest &request);
    FakeResponse report(const FakeRequest &request, const QString &bookPath);
    FakeResponse get(const QString &bookPath, const QString &name) const;
    FakeResponse put(const FakeRequest &request, const QString &bookPath, const QString &name);
    FakeResponse remove(const FakeRequest &request, const QString &bookPath, const QString &name);
    QByteArray bookResponse(const QString &path, const Book &book) const;
    QByteArray etag(const Card &card) const;
    QString token(const Book &book) const;
    void send(QTcpSocket *socket, const FakeResponse &response);
    bool split(const QString &path, QString *bookPath, QString *name) const;

    QMap<QString, Book> m_books; // by path, with trailing slash
    QHash<QTcpSocket *, QByteArray> m_buffers;
    Override m_override;
    std::function<int(const FakeRequest &)> m_delay;
    QByteArray m_authorization;
    QByteArray m_user;
    QByteArray m_password;
    bool m_digest = false;
    bool m_cardsInSync = false;
    bool m_compress = false;
    QByteArray m_certificate;
    QByteArray m_key;
    int m_version = 1;
    std::vector<std::thread> m_floods;
    std::atomic<bool> m_stopFloods{false};
};

QByteArray multistatus(const QByteArray &responses);

}

#endif
