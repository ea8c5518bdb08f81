#include "davbody.h"

#include <zlib.h>

#include <limits>
#include <utility>

namespace
{
const int pieceBytes = 64 * 1024;
// A body up to this size is allocated as it comes; past it, in blocks of at least the next.
const qint64 heapBodyBytes = 1024 * 1024;
const qint64 mappedStepBytes = 64 * 1024 * 1024;

QString tooLargeText(qint64 limit)
{
    return QStringLiteral("the answer is larger than %1 bytes").arg(limit);
}

// RFC 9110 says deflate is the zlib format; some servers send the bare stream: its header tells.
bool isZlibHeader(const QByteArray &head)
{
    const auto first = static_cast<unsigned char>(head.at(0));
    const auto second = static_cast<unsigned char>(head.at(1));
    return (first & 0x0f) == 8 && (first >> 4) <= 7 && (first * 256 + second) % 31 == 0;
}
}

struct DavBodyDecoder::Stream {
    z_stream z{};
    bool open = false;
    bool gzip = false;
    ~Stream()
    {
        if (open) {
            inflateEnd(&z);
        }
    }
};

DavBodyDecoder::DavBodyDecoder(qint64 limit)
    : m_limit(limit)
{
}

DavBodyDecoder::~DavBodyDecoder() = default;

QByteArray DavBodyDecoder::acceptedEncodings()
{
    return "gzip, deflate";
}

bool DavBodyDecoder::hasEncoding() const
{
    return m_hasEncoding;
}

bool DavBodyDecoder::setEncoding(const QByteArray &contentEncoding)
{
    m_hasEncoding = true;
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        return true;
    }
    if (coding == "gzip" || coding == "x-gzip") {
        m_stream = std::make_unique<Stream>();
        m_stream->gzip = true;
        m_stream->open = inflateInit2(&m_stream->z, 16 + MAX_WBITS) == Z_OK;
        return m_stream->open || refuse(QStringLiteral("cannot start decompressing the answer"));
    }
    if (coding == "deflate") {
        m_stream = std::make_unique<Stream>();
        m_deflate = true;
        return true;
    }
    return refuse(QStringLiteral("the server's answer is encoded as \"%1\", which is not read").arg(QString::fromLatin1(coding.left(64))));
}

bool DavBodyDecoder::refuse(const QString &why, bool tooLarge)
{
    if (m_error.isEmpty()) {
        m_error = why;
        m_tooLarge = tooLarge;
    }
    m_body.clear();
    m_head.clear();
    return false;
}

bool DavBodyDecoder::feed(const QByteArray &bytes)
{
    if (!m_error.isEmpty()) {
        return false;
    }
    m_received += bytes.size();
    if (m_received > m_limit) {
        return refuse(tooLargeText(m_limit), true);
    }
    if (!m_stream) {
        append(bytes.constData(), bytes.size());
        return true;
    }
    if (m_deflate && !m_stream->open) {
        m_head += bytes;
        if (m_head.size() < 2) {
            return true;
        }
        m_stream->open = inflateInit2(&m_stream->z, isZlibHeader(m_head) ? MAX_WBITS : -MAX_WBITS) == Z_OK;
        if (!m_stream->open) {
            return refuse(QStringLiteral("cannot start decompressing the answer"));
        }
        const QByteArray head = std::exchange(m_head, QByteArray());
        return inflate(head.constData(), head.size());
    }
    return inflate(bytes.constData(), bytes.size());
}

bool DavBodyDecoder::inflate(const char *data, qint64 size)
{
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    char piece[pieceBytes];
    for (;;) {
        if (m_ended) {
            if (z.avail_in == 0) {
                return true;
            }
            // A gzip body may be several members one after the other; anything else is not.
            if (!m_stream->gzip || inflateReset(&z) != Z_OK) {
                return refuse(QStringLiteral("the server's compressed answer goes on past its end"));
            }
            m_ended = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(piece);
        z.avail_out = sizeof piece;
        const int status = ::inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return refuse(QStringLiteral("the server's compressed answer cannot be read: %1").arg(QString::fromLatin1(z.msg ? z.msg : "corrupt data")));
        }
        const qint64 produced = qint64(sizeof piece) - z.avail_out;
        if (m_body.size() + produced > m_limit) {
            return refuse(tooLargeText(m_limit), true);
        }
        append(piece, produced);
        if (status == Z_STREAM_END) {
            m_ended = true;
        } else if (z.avail_out != 0) {
            return true; // every byte given was taken, and all it gave is out
        }
    }
}

// A large body grows in steps of its own, each far above the size the allocator serves from
// its heaps: such a block is mapped on its own, grows in place and goes back to the system whole
// when the body goes. Grown a megabyte at a time from the heap instead, the blocks it leaves
// behind (in the network thread's heap, too, where the first bytes were allocated) stay with
// the process, and the next answer's body comes on top of them.
void DavBodyDecoder::append(const char *data, qint64 size)
{
    const qint64 needed = m_body.size() + size;
    if (needed > m_body.capacity() && needed > heapBodyBytes) {
        const qint64 step = qMin(m_limit, qMax(needed, qMax(2 * qint64(m_body.capacity()), mappedStepBytes)));
        m_body.reserve(int(qMin(step, qint64(std::numeric_limits<int>::max() / 2))));
    }
    m_body.append(data, int(size));
}

bool DavBodyDecoder::finish()
{
    if (!m_error.isEmpty()) {
        return false;
    }
    if (!m_stream) {
        return true;
    }
    if (m_deflate && !m_stream->open) {
        // Nothing, or one byte, came: no deflate stream at all.
        return m_head.isEmpty() && m_received == 0 ? true : refuse(QStringLiteral("the server's compressed answer was cut short"));
    }
    return m_ended || m_received == 0 || refuse(QStringLiteral("the server's compressed answer was cut short"));
}

QByteArray DavBodyDecoder::takeBody()
{
    return std::exchange(m_body, QByteArray());
}

bool DavBodyDecoder::tooLarge() const
{
    return m_tooLarge;
}

QString DavBodyDecoder::error() const
{
    return m_error;
}
