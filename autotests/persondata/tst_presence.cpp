/*
 * Checks two lookups that take a presence word, one giving an icon name and the other a sort
 * priority. Each data row holds one word with both expected results, and the rows share no state.
 */
#include <Orvel/global.h>

#include <QTest>

class PresenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void presence_data();
    void presence();
};

void PresenceTest::presence_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("iconName");
    QTest::addColumn<int>("priority");

    QTest::newRow("available") << QStringLiteral("available") << QStringLiteral("user-online") << 0;
    QTest::newRow("busy") << QStringLiteral("busy") << QStringLiteral("user-busy") << 1;
    QTest::newRow("dnd shares busy's icon and priority") << QStringLiteral("dnd") << QStringLiteral("user-busy") << 1;
    QTest::newRow("hidden sorts before away") << QStringLiteral("hidden") << QStringLiteral("user-invisible") << 2;
    QTest::newRow("away") << QStringLiteral("away") << QStringLiteral("user-away") << 3;
    QTest::newRow("xa") << QStringLiteral("xa") << QStringLiteral("user-away-extended") << 4;
    // This word, "offline" and unlisted words share one icon, so only the priorities 5, 6 and 7
    // tell them apart.
    QTest::newRow("unknown") << QStringLiteral("unknown") << QStringLiteral("user-offline") << 5;
    QTest::newRow("offline") << QStringLiteral("offline") << QStringLiteral("user-offline") << 6;
    QTest::newRow("empty") << QString() << QStringLiteral("user-offline") << 7;
    // Matching is exact, with no case folding or trimming: this word gets 7, not the 0 of
    // "available".
    QTest::newRow("capitalised word is not known") << QStringLiteral("Available") << QStringLiteral("user-offline") << 7;
    QTest::newRow("upper-case word is not known") << QStringLiteral("AWAY") << QStringLiteral("user-offline") << 7;
    QTest::newRow("padded word is not known") << QStringLiteral(" busy") << QStringLiteral("user-offline") << 7;
    QTest::newRow("other word") << QStringLiteral("online") << QStringLiteral("user-offline") << 7;
}

// Both tables, including the words that must fall through to their last rows.
void PresenceTest::presence()
{
    QFETCH(QString, word);
    QFETCH(QString, iconName);
    QFETCH(int, priority);

    // A failure here ends the row, so its priority is then not compared.
    QCOMPARE(Orvel::iconNameForPresenceString(word), iconName);
    QCOMPARE(Orvel::presenceSortPriority(word), priority);
}

// Icon names are compared as plain strings and no icon is loaded, so no GUI application is needed.
QTEST_GUILESS_MAIN(PresenceTest)

#include "tst_presence.moc"
