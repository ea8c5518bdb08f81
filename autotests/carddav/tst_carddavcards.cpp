/*
 * Checks how values given under contact property keys are turned into vCard content, both when an
 * existing card is edited and when a new one is built. The two tests are table-driven: a `_data`
 * function fills rows and the test of the same name runs once per row. Edits start from a small
 * parsed card and compare the return value, the texts read back and, for refusals, the serialized
 * bytes.
 */
#include "carddavcards.h"

#include <Orvel/abstractcontact.h>

#include <QTest>

using Orvel::AbstractContact;

namespace
{
// The given lines land between FN and END, so they must be complete lines ending in CRLF. The card
// starts out named Ada, which the name rows rely on.
VCardCard card(const QByteArray &lines)
{
    return VCardFormat::parse("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:Ada\r\n" + lines + "END:VCARD\r\n").cards.value(0);
}
}

// What an edit of a CardDAV contact through its keys writes: the same as an edit of a vCard
// file, since both go through one reading of the values.
class CardDavCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void apply_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("texts");

        const QStringList before = {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")};
        QTest::newRow("list trimmed, repeats dropped")
            << AbstractContact::AllEmailsProperty << QVariant(QStringList{QStringLiteral(" c@x.org "), QStringLiteral("c@x.org"), QString()}) << true
            << QStringList{QStringLiteral("c@x.org")};
        QTest::newRow("a string as a list of one") << AbstractContact::AllPhoneNumbersProperty << QVariant(QStringLiteral("123")) << true
                                                   << QStringList{QStringLiteral("123")};
        QTest::newRow("a list item that is no text") << AbstractContact::AllEmailsProperty << QVariant(QVariantList{QStringLiteral("c@x.org"), 5}) << false
                                                     << before;
        QTest::newRow("a list that is no list") << AbstractContact::AllEmailsProperty << QVariant(5) << false << before;
        QTest::newRow("one address replaces the preferred one") << AbstractContact::EmailProperty << QVariant(QStringLiteral("c@x.org")) << true
                                                                << QStringList{QStringLiteral("c@x.org"), QStringLiteral("b@x.org")};
        // Two blanks trim to nothing, and a card must keep a name, so Ada stays.
        QTest::newRow("empty name") << AbstractContact::NameProperty << QVariant(QStringLiteral("  ")) << false << QStringList{QStringLiteral("Ada")};
        QTest::newRow("name trimmed") << AbstractContact::NameProperty << QVariant(QStringLiteral(" Grace ")) << true << QStringList{QStringLiteral("Grace")};
        QTest::newRow("groups are not edited") << AbstractContact::GroupsProperty << QVariant(QStringList{QStringLiteral("g")}) << false << QStringList();
    }

    void apply()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        QFETCH(QStringList, texts);

        VCardCard edited = card("EMAIL:a@x.org\r\nEMAIL:b@x.org\r\n");
        const QByteArray unedited = edited.toByteArray();
        // Writability depends on the key alone: rows with a refused value still expect a writable
        // key, and just the groups key is not.
        QCOMPARE(CardDavCards::isWritableKey(key), key != AbstractContact::GroupsProperty);
        QCOMPARE(CardDavCards::apply(edited, key, value), written);
        QCOMPARE(CardDavCards::texts(edited, key), texts);
        if (!written) {
            // A refusal must leave the card byte for byte as it was, not merely with the same
            // texts under this key.
            QCOMPARE(edited.toByteArray(), unedited);
        }
    }

    void fromProperties_data()
    {
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("emails");

        QTest::newRow("preferred address first, trimmed")
            << QVariantMap{{AbstractContact::NameProperty, QStringLiteral("Ada")},
                           {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("a@x.org"), QStringLiteral(" b@x.org")}},
                           {AbstractContact::EmailProperty, QStringLiteral("b@x.org")}}
            << true << QStringList{QStringLiteral("Ada")} << QStringList{QStringLiteral("b@x.org"), QStringLiteral("a@x.org")};
        QTest::newRow("no name: the first address stands in")
            << QVariantMap{{AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("a@x.org")}}} << true << QStringList{QStringLiteral("a@x.org")}
            << QStringList{QStringLiteral("a@x.org")};
        QTest::newRow("nothing to name it by") << QVariantMap{{AbstractContact::AllEmailsProperty, QVariantList{5}}} << false << QStringList()
                                               << QStringList();
    }

    void fromProperties()
    {
        QFETCH(QVariantMap, properties);
        QFETCH(bool, made);
        QFETCH(QStringList, names);
        QFETCH(QStringList, emails);

        VCardCard result;
        QCOMPARE(CardDavCards::fromProperties(properties, QStringLiteral("u2"), &result), made);
        if (made) {
            QCOMPARE(result.texts("FN"), names);
            QCOMPARE(result.texts("EMAIL"), emails);
            QCOMPARE(result.uid(), QStringLiteral("u2"));
        }
    }
};

QTEST_GUILESS_MAIN(CardDavCardsTest)

#include "tst_carddavcards.moc"
