/*
 * Answers HTTP requests from in-memory address books, so that a CardDAV client can be tested
 * without an outside server. Bytes gather in a buffer for each socket until a whole request is
 * there; it is logged, offered to the override, otherwise answered from the books, and then sent
 * in the way the response's mode asks. Each change to a card takes the next number of one shared
 * counter, and ETags, ctags and sync tokens are all derived from these numbers. Everything runs on
 * the event loop except the flood writers, which are threads joined on destruction.
 */
#include "fakedavserver.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OrvelTest
{

namespace
{
// Card data and display names go into XML as text, so markup characters must be escaped: "A & B"
// becomes "A &amp; B". The round trip through QString takes the bytes as UTF-8.
QByteArray escaped(const QByteArray &text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// Neither argument is escaped here: props is markup already, and callers pass hrefs
// percent-encoded or as plain book paths. The d: prefix is bound only by the multistatus() element
// around it.
QByteArray response(const QByteArray &href, const QByteArray &props, const QByteArray &status = "HTTP/1.1 200 OK")
{
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop><d:status>" + status
        + "</d:status></d:propstat></d:response>";
}

// A status without a phrase of its own, such as a 500 from an override, still gets a well-formed
// status line with "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 207:
        return "Multi-Status";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 412:
        return "Precondition Failed";
    default:
        return "Status";
    }
}

// Writes @p head, then chunks for ever, to @p fd as fast as the peer reads them: this event
// loop's pace would leave the reader all the time it needs. Stops when the peer goes, when
// asked to, or after a minute at most.
void flood(int fd, const QByteArray &head, const std::atomic<bool> *stop)
{
    // Chunk sizes are written in hexadecimal: 256 * 1024 is 262144, so each chunk starts with
    // "40000" and ends with its own CRLF.
    const int chunkBytes = 256 * 1024;
    const QByteArray chunk = QByteArray::number(chunkBytes, 16) + "\r\n" + QByteArray(chunkBytes, 'x') + "\r\n";
    QByteArray pending = head;
    qint64 offset = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stop->load() && std::chrono::steady_clock::now() < deadline) {
        // The next chunk starts only once the current bytes are out completely, since a partial
        // send must resume at its offset or the chunk framing breaks.
        if (offset == pending.size()) {
            pending = chunk;
            offset = 0;
        }
        // Waiting at most 100 ms keeps the stop flag and the deadline checked even when the peer
        // has stopped reading.
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        if (!(ready.revents & POLLOUT)) {
            break; // the peer closed
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. MSG_DONTWAIT keeps a full socket buffer from blocking
        // the thread past the stop flag.
        const ssize_t written = ::send(fd, pending.constData() + offset, size_t(pending.size() - offset), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        // A send that would block or was interrupted returns -1 and counts as nothing written, so
        // the same bytes are tried again.
        offset += qMax<ssize_t>(written, 0);
    }
    ::close(fd);
}
}

// Binds the prefixes d, card and cs that the response fragments use; a fragment with another
// prefix would need its namespace added here.
QByteArray multistatus(const QByteArray &responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\" "
           "xmlns:cs=\"http://calendarserver.org/ns/\">"
        + responses + "</d:multistatus>";
}

FakeDavServer::FakeDavServer(QObject *parent)
    : QTcpServer(parent)
{
}

FakeDavServer::~FakeDavServer()
{
    // The flag must be set before joining, or a join could wait out a writer's whole minute.
    // Joining here also keeps the flag alive for as long as a thread reads it.
    m_stopFloods = true;
    for (std::thread &thread : m_floods) {
        thread.join();
    }
}

bool FakeDavServer::start()
{
    // Port 0 lets the system pick a free port, so servers can run side by side; url() is valid
    // only after this has succeeded.
    return listen(QHostAddress::LocalHost, 0);
}

QUrl FakeDavServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_certificate.isEmpty() ? "http" : "https").arg(serverPort()).arg(path));
}

void FakeDavServer::addBook(const QString &path, const QString &displayName, bool syncCollection)
{
    // Adding a path that exists replaces the book and drops its cards. The path must end in a
    // slash, because split() looks books up in that form.
    m_books[path] = Book{displayName, syncCollection, {}};
}

void FakeDavServer::removeBook(const QString &path)
{
    m_books.remove(path);
}

void FakeDavServer::putCard(const QString &bookPath, const QString &name, const QByteArray &data)
{
    // Creates the book if the path is unknown. Storing a name again gives it a higher version,
    // which changes its ETag and the book's token, and revives a removed card.
    m_books[bookPath].cards[name] = Card{data, ++m_version, false};
}

void FakeDavServer::removeCard(const QString &bookPath, const QString &name)
{
    // The entry stays as a marker with a new version: sync-collection needs it to report the
    // deletion to clients holding an older token.
    Card &card = m_books[bookPath].cards[name];
    card.removed = true;
    card.version = ++m_version;
}

QByteArray FakeDavServer::card(const QString &bookPath, const QString &name) const
{
    const Card card = m_books.value(bookPath).cards.value(name);
    // An unknown book or card also gives an empty array, as value() returns a default and inserts
    // nothing.
    return card.removed ? QByteArray() : card.data;
}

void FakeDavServer::setOverride(const Override &handler)
{
    m_override = handler;
}

void FakeDavServer::setDelay(const std::function<int(const FakeRequest &)> &delay)
{
    m_delay = delay;
}

void FakeDavServer::setCardsInSyncCollection(bool cards)
{
    m_cardsInSync = cards;
}

void FakeDavServer::setCompression(bool compress)
{
    m_compress = compress;
}

void FakeDavServer::setDigest(bool digest)
{
    m_digest = digest;
}

void FakeDavServer::setCredentials(const QByteArray &user, const QByteArray &password)
{
    m_user = user;
    m_password = password;
    // The complete Basic header value is built once, to be compared as it is. An empty user leaves
    // it empty, which isAuthorized() takes as no authentication, for Digest too.
    m_authorization = user.isEmpty() ? QByteArray() : "Basic " + (user + ':' + password).toBase64();
}

void FakeDavServer::setTls(const QByteArray &certificate, const QByteArray &key)
{
    m_certificate = certificate;
    m_key = key;
}

void FakeDavServer::incomingConnection(qintptr descriptor)
{
    // Sockets are children of the server, so those still open go with it. Whether a connection
    // uses TLS is settled here, so a later setTls() affects new connections only.
    QTcpSocket *socket;
    if (m_certificate.isEmpty()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    } else {
        auto *tls = new QSslSocket(this);
        tls->setSocketDescriptor(descriptor);
        tls->setLocalCertificate(QSslCertificate(m_certificate));
        tls->setPrivateKey(QSslKey(m_key, QSsl::Rsa));
        tls->startServerEncryption();
        socket = tls;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
        onReadyRead(socket);
    });
    // The buffer is keyed by the socket's address, so it must go with the socket: a later socket
    // could get the same address and inherit stale bytes. deleteLater() is used because the socket
    // is still emitting this signal.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void FakeDavServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    FakeRequest request;
    // One read may bring part of a request or more than one, so the loop runs until no complete
    // request is left; the remainder waits for the next readyRead.
    while (takeRequest(buffer, &request)) {
        requests.append(request);
        FakeResponse reply;
        // The override comes before the authorization check, so it also sees requests without
        // credentials. If it returns false, whatever it put into the reply is replaced.
        if (!m_override || !m_override(request, &reply)) {
            reply = answer(request);
        }
        if (m_delay) {
            // The longer delay wins; the two are not added. A reply with 500 ms and a delay
            // function giving 200 waits 500.
            reply.delayMs = qMax(reply.delayMs, m_delay(request));
        }
        // Cards are counted before compressing, since send() finds no "BEGIN:VCARD" in deflated
        // bytes. The other modes and empty bodies stay as they are.
        if (m_compress && reply.mode == FakeResponse::Whole && !reply.body.isEmpty() && request.headers.value("accept-encoding").contains("deflate")) {
            // qCompress() writes the length first, then the zlib stream that deflate is.
            cardsSent += reply.body.count("BEGIN:VCARD");
            reply.body = qCompress(reply.body, 9).mid(4);
            reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
            ++compressedAnswers;
        }
        send(socket, reply);
    }
}

// Takes one complete request off the front of the buffer. On false the buffer is untouched, so the
// call can be repeated when more bytes have come.
bool FakeDavServer::takeRequest(QByteArray &buffer, FakeRequest *request) const
{
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return false;
    }
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes
    // below.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    FakeRequest parsed;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    parsed.method = first.value(0);
    parsed.path = QString::fromLatin1(first.value(1));
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0) {
            parsed.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
    }
    // A missing Content-Length reads as 0, so such a request is complete at its blank line.
    const int length = parsed.headers.value("content-length").toInt();
    if (buffer.size() < end + 4 + length) {
        return false;
    }
    parsed.body = buffer.mid(end + 4, length);
    // The 4 is the blank line's CRLF CRLF. Bytes after the body belong to the next request and
    // stay.
    buffer.remove(0, end + 4 + length);
    *request = parsed;
    return true;
}

// Cuts after the last slash and decodes only the name: "/u/books/a/my%20card.vcf" gives
// "/u/books/a/" and "my card.vcf". A book's own path gives an empty name. Both outputs are set
// even when the result is false.
bool FakeDavServer::split(const QString &path, QString *bookPath, QString *name) const
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    *bookPath = path.left(slash + 1);
    *name = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
    return m_books.contains(*bookPath);
}

FakeResponse FakeDavServer::answer(const FakeRequest &request)
{
    if (!isAuthorized(request)) {
        // The realm and nonce are repeated in the hashes of isAuthorized(); changing them here
        // alone would make every Digest login fail.
        const QByteArray challenge = m_digest ? "Digest realm=\"fake\", qop=\"auth\", nonce=\"n0nce\", algorithm=MD5" : "Basic realm=\"fake\"";
        return FakeResponse{401, {{"WWW-Authenticate", challenge}}, "who are you?", FakeResponse::Whole};
    }
    QString bookPath;
    QString name;
    const bool inBook = split(request.path, &bookPath, &name);
    // PROPFIND goes first and without the book check, because discovery asks for the root, the
    // principal and the home set, which are not books.
    if (request.method == "PROPFIND") {
        return propfind(request);
    }
    // Reports are answered on the book itself, hence the empty name; a REPORT on a single card
    // falls through to 404.
    if (request.method == "REPORT" && inBook && name.isEmpty()) {
        return report(request, bookPath);
    }
    if (request.method == "GET" && inBook) {
        return get(bookPath, name);
    }
    if (request.method == "PUT" && inBook) {
        return put(request, bookPath, name);
    }
    if (request.method == "DELETE" && inBook) {
        return remove(request, bookPath, name);
    }
    return FakeResponse{404, {}, "no such thing", FakeResponse::Whole};
}

bool FakeDavServer::isAuthorized(const FakeRequest &request) const
{
    const QByteArray given = request.headers.value("authorization");
    if (m_authorization.isEmpty()) {
        return true;
    }
    if (!m_digest) {
        return given == m_authorization;
    }
    if (!given.startsWith("Digest ")) {
        return false;
    }
    QHash<QByteArray, QByteArray> fields;
    // Group 3 holds a value inside quotes, which may contain commas. An unquoted one such as
    // nc=00000001 leaves group 3 null and is read from group 2.
    const QRegularExpression field(QStringLiteral("(\\w+)=(\"([^\"]*)\"|[^,]*)"));
    // Skips the 7 characters of "Digest ".
    auto matches = field.globalMatch(QString::fromLatin1(given.mid(7)));
    while (matches.hasNext()) {
        const auto match = matches.next();
        fields.insert(match.captured(1).toLatin1(), (match.captured(3).isNull() ? match.captured(2) : match.captured(3)).toLatin1());
    }
    auto md5 = [](const QByteArray &text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    // Recomputes the client's response from the stored password: MD5 over the hashed credentials,
    // the nonce, the client's own nc and cnonce, "auth", and the hashed method and uri.
    const QByteArray ha1 = md5(m_user + ":fake:" + m_password);
    const QByteArray ha2 = md5(request.method + ':' + fields.value("uri"));
    const QByteArray expected = md5(ha1 + ":n0nce:" + fields.value("nc") + ':' + fields.value("cnonce") + ":auth:" + ha2);
    return fields.value("username") == m_user && fields.value("response") == expected;
}

// The quotes are part of the value: version 5 gives "v5" with them, and that is what If-Match is
// compared to, byte for byte.
QByteArray FakeDavServer::etag(const Card &card) const
{
    return "\"v" + QByteArray::number(card.version) + '"';
}

// A book's token is the version of its latest change, so that other books' changes leave it.
QString FakeDavServer::token(const Book &book) const
{
    // Removed cards count as well, so a deletion moves the token on. A book that never had a card
    // has the token "t0".
    int version = 0;
    for (const Card &card : book.cards) {
        version = qMax(version, card.version);
    }
    return QStringLiteral("t%1").arg(version);
}

QByteArray FakeDavServer::bookResponse(const QString &path, const Book &book) const
{
    // The ctag carries the token's number under another letter: "t7" becomes "c7". Both therefore
    // change together.
    QByteArray props = "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype><d:displayname>" + escaped(book.displayName.toUtf8())
        + "</d:displayname><cs:getctag>c" + token(book).mid(1).toUtf8() + "</cs:getctag>";
    // Only books with sync-collection announce a token and the report; without them a client has
    // just the ctag and the ETags to go by.
    if (book.syncCollection) {
        props += "<d:sync-token>" + token(book).toUtf8()
            + "</d:sync-token><d:supported-report-set><d:supported-report><d:report><d:sync-collection/></d:report></d:supported-report>"
              "</d:supported-report-set>";
    }
    return response(path.toUtf8(), props);
}

FakeResponse FakeDavServer::propfind(const FakeRequest &request)
{
    const QString path = request.path;
    // Children are listed only for depth 1; a missing header or any other value describes the
    // collection alone.
    const bool deep = request.headers.value("depth") == "1";
    QByteArray body;
    // The first discovery step: root or well-known path leads to the principal, the principal to
    // the home set, and the home set lists the books.
    if (path == QLatin1String("/") || path == QLatin1String("/.well-known/carddav")) {
        body = response(path.toUtf8(), "<d:current-user-principal><d:href>/u/</d:href></d:current-user-principal>");
    } else if (path == QLatin1String("/u/")) {
        body = response("/u/", "<d:resourcetype><d:collection/></d:resourcetype><card:addressbook-home-set><d:href>/u/books/</d:href></card:addressbook-home-set>");
    } else if (path == QLatin1String("/u/books/")) {
        body = response("/u/books/", "<d:resourcetype><d:collection/></d:resourcetype>");
        for (auto it = m_books.cbegin(); deep && it != m_books.cend(); ++it) {
            body += bookResponse(it.key(), it.value());
        }
    } else if (m_books.contains(path)) {
        const Book &book = m_books[path];
        body = bookResponse(path, book);
        for (auto it = book.cards.cbegin(); deep && it != book.cards.cend(); ++it) {
            if (!it->removed) {
                // Names are percent-encoded in hrefs, and split() reverses that when the client
                // requests the card.
                body += response((path + QString::fromUtf8(QUrl::toPercentEncoding(it.key()))).toUtf8(), "<d:getetag>" + etag(*it) + "</d:getetag>");
            }
        }
    } else {
        return FakeResponse{404, {}, "no such collection", FakeResponse::Whole};
    }
    return FakeResponse{207, {{"Content-Type", "application/xml; charset=utf-8"}}, multistatus(body), FakeResponse::Whole};
}

FakeResponse FakeDavServer::report(const FakeRequest &request, const QString &bookPath)
{
    const Book &book = m_books[bookPath];
    auto href = [&bookPath](const QString &name) {
        return (bookPath + QString::fromUtf8(QUrl::toPercentEncoding(name))).toUtf8();
    };
    QByteArray body;
    // The kind of report is told by a search for its element name in the body rather than by
    // parsing it; whatever matches neither name is treated as a multiget.
    if (request.body.contains("addressbook-query")) {
        for (auto it = book.cards.cbegin(); it != book.cards.cend(); ++it) {
            if (!it->removed) {
                body += response(href(it.key()), "<d:getetag>" + etag(*it) + "</d:getetag><card:address-data>" + escaped(it->data) + "</card:address-data>");
            }
        }
    } else if (request.body.contains("sync-collection")) {
        // The pattern expects the d: prefix and the token on one line. A first sync sends an empty
        // token, and then nothing is captured.
        const QRegularExpression tokenPattern(QStringLiteral("<d:sync-token>(.*)</d:sync-token>"));
        const QString given = tokenPattern.match(QString::fromUtf8(request.body)).captured(1);
        // A token without the leading "t" is refused with the valid-sync-token error, as is the
        // report itself on a book without sync-collection.
        if (!book.syncCollection || (!given.isEmpty() && !given.startsWith(QLatin1Char('t')))) {
            return FakeResponse{403, {}, "<d:error xmlns:d=\"DAV:\"><d:valid-sync-token/></d:error>", FakeResponse::Whole};
        }
        // "t7" gives 7, and no token gives 0. As the counter starts at 1 and is raised before use,
        // the lowest card version is 2, so 0 lets every card through.
        const int since = given.mid(1).toInt();
        for (auto it = book.cards.cbegin(); it != book.cards.cend(); ++it) {
            // With token "t7", cards at version 7 or below are skipped and a card changed or
            // removed at 8 is reported. A first sync leaves removed cards out, as the client never
            // had them.
            if (it->version <= since || (it->removed && given.isEmpty())) {
                continue;
            }
            const QByteArray data = m_cardsInSync && request.body.contains("address-data") ? "<card:address-data>" + escaped(it->data) + "</card:address-data>" : QByteArray();
            body += it->removed ? "<d:response><d:href>" + href(it.key()) + "</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
                                : response(href(it.key()), "<d:getetag>" + etag(*it) + "</d:getetag>" + data);
        }
        // The token stands beside the responses, not inside one, and covers all changes listed, so
        // the next sync starts after them.
        body += "<d:sync-token>" + token(book).toUtf8() + "</d:sync-token>";
    } else {
        const QRegularExpression hrefPattern(QStringLiteral("<d:href>([^<]*)</d:href>"));
        auto matches = hrefPattern.globalMatch(QString::fromUtf8(request.body));
        while (matches.hasNext()) {
            const QString path = matches.next().captured(1);
            // The name is what follows the book path's length, so the hrefs must be paths that
            // start with the book's path.
            const QString name = QUrl::fromPercentEncoding(path.mid(bookPath.size()).toUtf8());
            const Card card = book.cards.value(name);
            // A missing or removed card gets its own 404 within the 207, so one stale href does
            // not fail the others. The href is echoed as the client wrote it.
            body += book.cards.contains(name) && !card.removed
                ? response(path.toUtf8(), "<d:getetag>" + etag(card) + "</d:getetag><card:address-data>" + escaped(card.data) + "</card:address-data>")
                : "<d:response><d:href>" + path.toUtf8() + "</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>";
        }
    }
    return FakeResponse{207, {{"Content-Type", "application/xml; charset=utf-8"}}, multistatus(body), FakeResponse::Whole};
}

FakeResponse FakeDavServer::get(const QString &bookPath, const QString &name) const
{
    const Card card = m_books[bookPath].cards.value(name);
    // The removed marker must be checked too, since its entry still holds the old data. An empty
    // name, a GET of the book itself, also ends here.
    if (!m_books[bookPath].cards.contains(name) || card.removed) {
        return FakeResponse{404, {}, {}, FakeResponse::Whole};
    }
    return FakeResponse{200, {{"Content-Type", "text/vcard"}, {"ETag", etag(card)}}, card.data, FakeResponse::Whole};
}

FakeResponse FakeDavServer::put(const FakeRequest &request, const QString &bookPath, const QString &name)
{
    Book &book = m_books[bookPath];
    const bool exists = book.cards.contains(name) && !book.cards[name].removed;
    const QByteArray ifMatch = request.headers.value("if-match");
    // "If-None-Match: *" means create only, and If-Match means change only this version. A removed
    // card counts as absent: it can be created again, but If-Match on it fails.
    if ((request.headers.value("if-none-match") == "*" && exists) || (!ifMatch.isEmpty() && (!exists || etag(book.cards[name]) != ifMatch))) {
        return FakeResponse{412, {}, {}, FakeResponse::Whole};
    }
    book.cards[name] = Card{request.body, ++m_version, false};
    // 201 reports a new card and 204 a replaced one. The ETag is of the version just stored, so
    // the client can use it for its next If-Match.
    return FakeResponse{exists ? 204 : 201, {{"ETag", etag(book.cards[name])}}, {}, FakeResponse::Whole};
}

FakeResponse FakeDavServer::remove(const FakeRequest &request, const QString &bookPath, const QString &name)
{
    Book &book = m_books[bookPath];
    if (!book.cards.contains(name) || book.cards[name].removed) {
        return FakeResponse{404, {}, {}, FakeResponse::Whole};
    }
    const QByteArray ifMatch = request.headers.value("if-match");
    if (!ifMatch.isEmpty() && etag(book.cards[name]) != ifMatch) {
        return FakeResponse{412, {}, {}, FakeResponse::Whole};
    }
    // Goes through removeCard() to leave the marker that later sync reports need, instead of
    // erasing the entry.
    removeCard(bookPath, name);
    return FakeResponse{204, {}, {}, FakeResponse::Whole};
}

void FakeDavServer::send(QTcpSocket *socket, const FakeResponse &reply)
{
    if (reply.delayMs > 0) {
        // The copy has no delay left, so the second call sends it rather than starting the timer
        // again. With the socket as context, the timer's call is dropped if the socket is deleted
        // first.
        FakeResponse now = reply;
        now.delayMs = 0;
        QTimer::singleShot(reply.delayMs, socket, [this, socket, now]() {
            send(socket, now);
        });
        return;
    }
    // Counted after the delay, so a held answer counts only when it goes out. In the modes below
    // the count is still of the whole body given.
    cardsSent += reply.body.count("BEGIN:VCARD");
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    for (const auto &header : reply.headers) {
        head += header.first + ": " + header.second + "\r\n";
    }
    if (reply.mode == FakeResponse::EndlessChunks) {
        // A chunk a millisecond once the last has gone out: endless, at a pace that leaves the
        // machine to the reader (a busy writer starved it into a timeout under load).
        const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
        auto *pace = new QTimer(socket);
        connect(pace, &QTimer::timeout, socket, [socket, chunk]() {
            // Waiting for an empty write queue keeps at most one chunk in this process when the
            // reader is slow.
            if (socket->bytesToWrite() == 0) {
                socket->write(chunk);
            }
        });
        pace->start(1);
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n" + chunk);
        return;
    }
    if (reply.mode == FakeResponse::Flood) {
        // The socket stays here, never read again, until the peer goes; a copy of its
        // descriptor is the writer's.
        const int fd = ::dup(int(socket->socketDescriptor()));
        // The thread closes this descriptor itself, so the socket and the writer each end their
        // own without affecting the other's.
        if (fd >= 0) {
            m_floods.emplace_back(flood, fd, head + "Transfer-Encoding: chunked\r\n\r\n", &m_stopFloods);
        }
        return;
    }
    if (reply.mode == FakeResponse::Trickle) {
        auto *pace = new QTimer(socket);
        // Each tick sends a complete chunk of one space, so the connection never falls silent
        // although the body never ends.
        connect(pace, &QTimer::timeout, socket, [socket]() {
            socket->write("1\r\n \r\n");
        });
        pace->start(reply.trickleMs);
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n1\r\n \r\n");
        return;
    }
    // The length is that of the body as sent, after compression. Every answer that gets this far
    // announces that the connection closes, so clients connect anew for the next request.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    // The header promises the full length but half is sent: of a 12-byte body, 6 bytes arrive. The
    // connection stays open, so the client has to notice by its own timeout.
    if (reply.mode == FakeResponse::Stall) {
        socket->write(head + reply.body.left(reply.body.size() / 2));
        return;
    }
    socket->write(head + reply.body);
    // Closes only after the queued bytes have been written, so the body is not cut off.
    socket->disconnectFromHost();
}

}
