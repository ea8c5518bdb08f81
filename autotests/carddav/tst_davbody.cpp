/*
 * Runs DavBodyDecoder over plain and compressed bodies and checks either the body that comes out
 * or the reason for refusal. A data row names the encoding and the bytes; the test then calls
 * setEncoding, feed for the pieces in order, finish, and last takeBody. Compressed input is made
 * on the spot with zlib, so the expected text is known exactly. Small bodies run against a 64 KiB
 * bound, the large one against 128 MiB.
 */
#include "davbody.h"

#include <QTest>

#include <zlib.h>

namespace
{
// This is 65536, the number the refusal rows look for in the error text; answer, at 2546 bytes,
// fits well below it.
const qint64 limit = 64 * 1024;

// @p windowBits as zlib takes them: 15 zlib, -15 bare deflate, 31 gzip.
QByteArray compressed(const QByteArray &data, int windowBits)
{
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its own
    // allocation functions.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return QByteArray();
    }
    // deflateBound needs the initialised stream and gives the worst-case size, so a single deflate
    // call with Z_FINISH has room to complete. The buffer is then cut to total_out.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

const QByteArray answer = "<d:multistatus xmlns:d=\"DAV:\">" + QByteArray("<d:response><d:href>/b/a.vcf</d:href></d:response>").repeated(50) + "</d:multistatus>";
}

// The body of an answer, taken as it arrives: what comes compressed is read within the bound,
// however small it came.
class DavBodyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void readsALargeBodyWhole_data();
    void readsALargeBodyWhole();
};

void DavBodyTest::reads_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("as it is") << QByteArray() << answer;
    QTest::newRow("identity") << QByteArray("identity") << answer;
    QTest::newRow("gzip") << QByteArray("gzip") << compressed(answer, 31);
    // Split after 100 bytes into two complete gzip streams laid end to end; the decoder has to go
    // on after the first one ends to give the whole answer.
    QTest::newRow("gzip in two members") << QByteArray("x-gzip") << compressed(answer.left(100), 31) + compressed(answer.mid(100), 31);
    QTest::newRow("deflate as zlib") << QByteArray("Deflate") << compressed(answer, 15);
    // Carries the same encoding name as the zlib row, so the name alone cannot tell the decoder
    // which of the two forms it gets.
    QTest::newRow("deflate bare") << QByteArray("deflate") << compressed(answer, -15);
    QTest::newRow("an empty gzip body") << QByteArray("gzip") << QByteArray();
}

// In whatever pieces the network hands it over: one byte at a time, and all at once.
void DavBodyTest::reads()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    const QByteArray expected = bytes.isEmpty() ? QByteArray() : answer;
    // The size plus one gives a single piece, and keeps the step above zero for the empty body,
    // where finish follows setEncoding with nothing fed.
    for (int piece : {1, 7, int(bytes.size()) + 1}) {
        DavBodyDecoder body(limit);
        QVERIFY(body.setEncoding(encoding));
        for (int at = 0; at < bytes.size(); at += piece) {
            QVERIFY2(body.feed(bytes.mid(at, piece)), qPrintable(body.error()));
        }
        QVERIFY2(body.finish(), qPrintable(body.error()));
        QCOMPARE(body.takeBody(), expected);
    }
}

void DavBodyTest::refuses_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<QString>("error");
    // 64 MiB of one repeated byte is 1024 times the bound but deflates to roughly a thousandth, so
    // the size that matters is the one after inflating.
    const QByteArray bomb = QByteArray(64 * 1024 * 1024, ' ');
    QTest::newRow("larger than the bound") << QByteArray() << QByteArray(limit + 1, ' ') << true << "larger than 65536 bytes";
    QTest::newRow("gzip that inflates past the bound") << QByteArray("gzip") << compressed(bomb, 31) << true << "larger than 65536 bytes";
    QTest::newRow("deflate that inflates past the bound") << QByteArray("deflate") << compressed(bomb, 15) << true << "larger than 65536 bytes";
    QTest::newRow("corrupt gzip") << QByteArray("gzip") << QByteArray::fromHex("1f8b0900000000000003") + "garbage" << false << "cannot be read";
    QTest::newRow("gzip cut short") << QByteArray("gzip") << compressed(answer, 31).left(40) << false << "cut short";
    // Bytes after the end of a deflate stream are refused, whereas gzip may go on with another
    // member.
    QTest::newRow("deflate with more after its end") << QByteArray("deflate") << compressed(answer, 15) + "more" << false << "past its end";
    QTest::newRow("an encoding not read") << QByteArray("br") << answer << false << "encoded as \"br\"";
}

// Refused with the reason, and nothing of the answer kept.
void DavBodyTest::refuses()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, tooLarge);
    QFETCH(QString, error);
    DavBodyDecoder body(limit);
    bool ok = body.setEncoding(encoding);
    // Stops at the first refusal, and finish is then skipped too. The plain body of 65537 bytes
    // takes 17 pieces: sixteen fill the bound exactly and the last, one byte long, crosses it.
    for (int at = 0; ok && at < bytes.size(); at += 4096) {
        ok = body.feed(bytes.mid(at, 4096));
    }
    ok = ok && body.finish();
    QVERIFY(!ok);
    QVERIFY2(body.error().contains(error), qPrintable(body.error()));
    QCOMPARE(body.tooLarge(), tooLarge);
    QVERIFY(body.takeBody().isEmpty());
}

void DavBodyTest::readsALargeBodyWhole_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("as it is") << QByteArray();
    QTest::newRow("gzip") << QByteArray("gzip");
}

// A body past the size it is first allocated in, and past the first block it then grows in,
// comes whole and in order.
void DavBodyTest::readsALargeBodyWhole()
{
    QFETCH(QByteArray, encoding);
    QByteArray pattern;
    for (int i = 0; i < 251; ++i) {
        pattern += char(i);
    }
    // Whole repeats of 251 bytes give 73400181 bytes, just under 70 MiB. As 251 does not divide a
    // power of two, a block of such a size that is lost or misplaced shifts the pattern and shows.
    const QByteArray large = pattern.repeated(70 * 1024 * 1024 / pattern.size());
    const QByteArray bytes = encoding.isEmpty() ? large : compressed(large, 31);
    DavBodyDecoder body(128 * 1024 * 1024);
    QVERIFY(body.setEncoding(encoding));
    // One byte short of 1 MiB, so that piece edges drift against any power-of-two block edges.
    const int piece = 1024 * 1024 - 1;
    for (int at = 0; at < bytes.size(); at += piece) {
        QVERIFY2(body.feed(bytes.mid(at, piece)), qPrintable(body.error()));
    }
    QVERIFY2(body.finish(), qPrintable(body.error()));
    QVERIFY(body.takeBody() == large);
}

QTEST_GUILESS_MAIN(DavBodyTest)

#include "tst_davbody.moc"
