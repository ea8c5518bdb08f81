// Feeds arbitrary answers to the CardDAV answer reader: the body as it arrives in pieces of
// any size (as a chunked answer comes), plain or compressed, then the multistatus reader.
// Beyond not crashing, what the decoder hands on never exceeds its bound, and a body that was
// compressed here reads back as it was.
//
// The first byte chooses how the rest comes: plain, compressed here (gzip, zlib or bare
// deflate), or taken as the compressed bytes themselves; the second the size of the pieces.

#include "davbody.h"
#include "davxml.h"

#include <QCoreApplication>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{
const qint64 limit = 1024 * 1024;

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "DAV answer mismatch: %s\n", what);
        abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QByteArray compressed(const QByteArray &data, int windowBits)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        abort();
    }
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate did not finish");
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 256 * 1024) {
        return 0;
    }
    const int mode = data[0] % 6;
    const int piece = 1 + data[1] % 64 * (data[1] >= 128 ? 97 : 1);
    const QByteArray rest(reinterpret_cast<const char *>(data + 2), int(size - 2));

    static const char *const encodings[] = {"", "gzip", "deflate", "deflate", "gzip", "deflate"};
    QByteArray sent = rest;
    if (mode == 1) {
        sent = compressed(rest, 31);
    } else if (mode == 2) {
        sent = compressed(rest, 15);
    } else if (mode == 3) {
        sent = compressed(rest, -15);
    }
    const bool roundTrip = mode <= 3;

    DavBodyDecoder body(limit);
    bool ok = body.setEncoding(encodings[mode]);
    for (int at = 0; ok && at < sent.size(); at += piece) {
        ok = body.feed(sent.mid(at, piece));
    }
    ok = ok && body.finish();
    const QByteArray decoded = body.takeBody();
    check(decoded.size() <= limit, "the body went past its bound");
    check(ok || decoded.isEmpty(), "a refused body was handed on");
    check(ok || !body.error().isEmpty(), "a refused body without a reason");
    if (roundTrip) {
        check(ok, "a body compressed here was refused");
        check(decoded == rest, "a body compressed here read back otherwise");
    }
    if (ok) {
        const DavMultistatus answer = DavXml::parse(decoded, 64 * 1024);
        for (const DavResponse &response : answer.responses) {
            check(!answer.error.isEmpty() || response.addressData.size() <= 64 * 1024, "a card went past its bound");
        }
    }
    return 0;
}
