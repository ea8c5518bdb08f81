/*
 * Parses small multistatus bodies with DavXml::parse and compares the resulting DavMultistatus
 * with what the row expects. Accepted rows must give an empty error and exactly one response,
 * whose href, etag, address data and status are checked. Refused rows must give an error
 * containing a known fragment and an empty response list. Both tests pass 1024 as the bound, and
 * the rows are independent of one another.
 */
#include "davxml.h"

#include <QTest>

// The multistatus reader on the ways servers write the same answer, and on what it refuses.
class DavXmlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsProperties_data();
    void readsProperties();
    void refuses_data();
    void refuses();
};

void DavXmlTest::readsProperties_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QByteArray>("addressData");
    QTest::addColumn<int>("status");

    // The expected status of 0 stands for a response with no status of its own; the 200 inside the
    // propstat decides whether its properties count and is not reported here.
    QTest::newRow("prefixed") << QByteArray("<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response><d:href>/b/a.vcf</d:href>"
                                            "<d:propstat><d:prop><d:getetag>\"1\"</d:getetag><c:address-data>BEGIN:VCARD</c:address-data></d:prop>"
                                            "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>")
                              << "/b/a.vcf" << "\"1\"" << QByteArray("BEGIN:VCARD") << 0;
    // XML escapes are undone, so &quot;2&quot; becomes "2" with its quotes, and the CDATA
    // ampersand comes through as it is. The percent escape in the href is not XML and stays %20.
    QTest::newRow("default namespace, escaped and CDATA")
        << QByteArray("<multistatus xmlns=\"DAV:\"><response><href>/b/a%20b.vcf</href><propstat><prop><getetag>&quot;2&quot;</getetag>"
                      "<address-data xmlns=\"urn:ietf:params:xml:ns:carddav\"><![CDATA[FN:A & B]]></address-data></prop>"
                      "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>")
        << "/b/a%20b.vcf" << "\"2\"" << QByteArray("FN:A & B") << 0;
    // The 404 propstat comes second, so a reader that took its etag would overwrite "3" with
    // "wrong".
    QTest::newRow("not-found propstat left out")
        << QByteArray("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/b/a.vcf</d:href>"
                      "<d:propstat><d:prop><d:getetag>\"3\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                      "<d:propstat><d:prop><d:getetag>\"wrong\"</d:getetag></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"
                      "</d:response></d:multistatus>")
        << "/b/a.vcf" << "\"3\"" << QByteArray() << 0;
    // Here the status stands directly under the response, with no propstat, and so 404 is reported
    // as the status of the member itself.
    QTest::newRow("removed member of a sync-collection")
        << QByteArray("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/b/gone.vcf</d:href><d:status>HTTP/1.1 404 Not Found</d:status>"
                      "</d:response><d:sync-token>t9</d:sync-token></d:multistatus>")
        << "/b/gone.vcf" << QString() << QByteArray() << 404;
}

// Whatever the prefixes and escapes, the same values come out, and only from found properties.
void DavXmlTest::readsProperties()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, href);
    QFETCH(QString, etag);
    QFETCH(QByteArray, addressData);
    QFETCH(int, status);
    const DavMultistatus answer = DavXml::parse(body, 1024);
    QCOMPARE(answer.error, QString());
    // Has to come before first(), which needs a list that is not empty; a failed QCOMPARE leaves
    // the function.
    QCOMPARE(answer.responses.size(), 1);
    const DavResponse &response = answer.responses.first();
    QCOMPARE(response.href, href);
    QCOMPARE(response.etag, etag);
    QCOMPARE(response.addressData, addressData);
    QCOMPARE(response.status, status);
}

void DavXmlTest::refuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("a document type with entities")
        << QByteArray("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&a;</d:href></d:response></d:multistatus>")
        << "declares entities, which are refused";
    // Nothing in the body refers to an entity: the document type declaration is enough for the
    // refusal.
    QTest::newRow("an external entity") << QByteArray("<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><d:multistatus xmlns:d=\"DAV:\"/>") << "declares entities, which are refused";
    // Without a document type there is nothing to refuse as a declaration, so the unknown
    // reference is reported as malformed XML instead.
    QTest::newRow("an undeclared entity") << QByteArray("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&a;</d:href></d:response></d:multistatus>")
                                          << "malformed";
    // Fifty elements inside the root, all properly closed, so depth is the one thing wrong with
    // this body.
    QTest::newRow("deep nesting") << QByteArray("<d:multistatus xmlns:d=\"DAV:\">") + QByteArray("<d:x>").repeated(50) + QByteArray("</d:x>").repeated(50)
            + QByteArray("</d:multistatus>")
                                  << "nested too deeply";
    // The href has 2000 characters against the bound of 1024 given to parse.
    QTest::newRow("a value over its bound") << QByteArray("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>") + QByteArray(2000, 'h')
            + QByteArray("</d:href></d:response></d:multistatus>")
                                            << "too large";
    // This row has the right namespace with the wrong element name, the next one the right name in
    // another namespace; the root must match in both.
    QTest::newRow("another root element") << QByteArray("<d:error xmlns:d=\"DAV:\"/>") << "no multistatus";
    QTest::newRow("a multistatus of another namespace") << QByteArray("<multistatus xmlns=\"urn:other\"/>") << "no multistatus";
    // The response and its href have already begun when the input ends, so this row also shows
    // that a half-read response is dropped.
    QTest::newRow("cut short") << QByteArray("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a") << "malformed";
    QTest::newRow("empty") << QByteArray() << "malformed";
}

// What the reader refuses it refuses whole: no response comes out of a refused answer.
void DavXmlTest::refuses()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const DavMultistatus answer = DavXml::parse(body, 1024);
    // Matches a fragment, so the wording around it may change without breaking the rows.
    QVERIFY2(answer.error.contains(error), qPrintable(answer.error));
    QVERIFY(answer.responses.isEmpty());
}

QTEST_GUILESS_MAIN(DavXmlTest)

#include "tst_davxml.moc"
