#ifndef ORVEL_DAVBODY_H
#define ORVEL_DAVBODY_H

// Internal to the CardDAV source: the body of one answer, taken as its bytes arrive and
// decompressed here (gzip, deflate) rather than by the network code, so that neither what came
// nor what it decompresses to is ever held past the bound: a small answer that inflates to
// gigabytes is refused at the bound like a large one.

#include <QByteArray>
#include <QString>

#include <memory>

class DavBodyDecoder
{
public:
    explicit DavBodyDecoder(qint64 limit);
    ~DavBodyDecoder();
    DavBodyDecoder(const DavBodyDecoder &) = delete;
    DavBodyDecoder &operator=(const DavBodyDecoder &) = delete;

    /** From the answer's Content-Encoding, before the first bytes; false for one not read. */
    bool setEncoding(const QByteArray &contentEncoding);
    bool hasEncoding() const;

    /** The next bytes as they came; false once the answer is refused (see error()). */
    bool feed(const QByteArray &bytes);
    /** The answer ended: false when a compressed body was cut short. */
    bool finish();

    QByteArray takeBody();
    bool tooLarge() const;
    QString error() const;

    /** The encodings asked for: those this decoder reads. */
    static QByteArray acceptedEncodings();

private:
    bool refuse(const QString &why, bool tooLarge = false);
    bool inflate(const char *data, qint64 size);
    void append(const char *data, qint64 size);

    struct Stream;
    const qint64 m_limit;
    std::unique_ptr<Stream> m_stream; // null: the body as it is
    QByteArray m_head; // the first bytes of a deflate body, until its kind is known
    QByteArray m_body;
    qint64 m_received = 0;
    QString m_error;
    bool m_tooLarge = false;
    bool m_hasEncoding = false;
    bool m_deflate = false;
    bool m_ended = false;
};

#endif
