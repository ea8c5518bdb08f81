#include "declarativepersondata.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/persondata.h>
#include <Orvel/personpluginmanager.h>

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Orvel::AbstractContact;

// avatarUri() uses both its text and its length, to cut the number off the end of a URI.
static const QString s_prefix = QStringLiteral("image://orvel-avatar/");

class DeclarativePersonDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void settingTheSameUriAgainEmitsNothing();
    void newUriReplacesThePerson_data();
    void newUriReplacesThePerson();
    void dataChangeAnnouncesOnlyANewAvatar();
    void avatarUri_data();
    void avatarUri();

private:
    OrvelTest::FakeAddressBook m_book;
};

void DeclarativePersonDataTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_book.setCompleteOnCreate(true);
    m_book.add(QStringLiteral("fake://1"), {{AbstractContact::NameProperty, QStringLiteral("One")}});
    m_book.add(QStringLiteral("fake://2"), {{AbstractContact::NameProperty, QStringLiteral("Two")}});
    Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});
}

// A repeated URI keeps the person object and announces nothing.
void DeclarativePersonDataTest::settingTheSameUriAgainEmitsNothing()
{
    DeclarativePersonData data;
    // The spies exist before the first URI is set, so the count of 1 below is that first change
    // and the repeat adds nothing.
    QSignalSpy personSpy(&data, &DeclarativePersonData::personChanged);
    QSignalSpy avatarSpy(&data, &DeclarativePersonData::photoImageProviderUriChanged);
    QVERIFY(personSpy.isValid());
    QVERIFY(avatarSpy.isValid());

    // Set once as a property, as QML does it, and once through the setter; both must meet the same
    // check for an unchanged URI.
    data.setProperty("personUri", QStringLiteral("fake://1"));
    Orvel::PersonData *person = data.person();
    data.setPersonUri(QStringLiteral("fake://1"));

    QCOMPARE(personSpy.count(), 1);
    QCOMPARE(avatarSpy.count(), 1);
    QCOMPARE(data.person(), person);
    QCOMPARE(data.personUri(), QStringLiteral("fake://1"));
}

void DeclarativePersonDataTest::newUriReplacesThePerson_data()
{
    QTest::addColumn<QString>("next");

    QTest::newRow("another contact") << QStringLiteral("fake://2");
    QTest::newRow("empty uri") << QString();
    // Unlike an empty URI, one that no contact has still gives a person object.
    QTest::newRow("unknown contact") << QStringLiteral("fake://nobody");
}

// The old person is deleted at once, the new one belongs to the object, both signals fire once.
void DeclarativePersonDataTest::newUriReplacesThePerson()
{
    QFETCH(QString, next);

    DeclarativePersonData data;
    data.setPersonUri(QStringLiteral("fake://1"));
    // A QPointer turns null when its object is deleted, where a plain pointer would dangle.
    QPointer<Orvel::PersonData> old = data.person();
    QVERIFY(old);
    QCOMPARE(old->parent(), &data);
    QCOMPARE(old->name(), QStringLiteral("One"));

    // Created after the first URI is set, so that only the replacement is counted.
    QSignalSpy personSpy(&data, &DeclarativePersonData::personChanged);
    QSignalSpy avatarSpy(&data, &DeclarativePersonData::photoImageProviderUriChanged);
    QVERIFY(personSpy.isValid());
    QVERIFY(avatarSpy.isValid());
    data.setPersonUri(next);

    // No event loop runs between the setter and this check, so a deleteLater() would not be
    // enough.
    QVERIFY(!old);
    QCOMPARE(personSpy.count(), 1);
    QCOMPARE(avatarSpy.count(), 1);
    QCOMPARE(data.personUri(), next);
    QCOMPARE(data.property("personUri").toString(), next);
    if (next.isEmpty()) {
        QVERIFY(!data.person());
        // Finds an old person that was dropped from the property but left behind as a child.
        QVERIFY(data.findChildren<Orvel::PersonData *>().isEmpty());
    } else {
        QVERIFY(data.person());
        QCOMPARE(data.person()->parent(), &data);
        QCOMPARE(data.findChildren<Orvel::PersonData *>().size(), 1);
        // The property that QML reads must give the same object as the getter.
        QCOMPARE(data.property("person").value<Orvel::PersonData *>(), data.person());
    }
}

// A change of the person's data gives a new avatar URI but the same person.
void DeclarativePersonDataTest::dataChangeAnnouncesOnlyANewAvatar()
{
    DeclarativePersonData data;
    data.setPersonUri(QStringLiteral("fake://2"));
    QSignalSpy personSpy(&data, &DeclarativePersonData::personChanged);
    QSignalSpy avatarSpy(&data, &DeclarativePersonData::photoImageProviderUriChanged);
    QVERIFY(personSpy.isValid());
    QVERIFY(avatarSpy.isValid());

    // The counts are read straight after this call, without waiting, so the test needs the change
    // to arrive synchronously.
    m_book.change(QStringLiteral("fake://2"), {{AbstractContact::NameProperty, QStringLiteral("Two, renamed")}});

    QCOMPARE(avatarSpy.count(), 1);
    QCOMPARE(personSpy.count(), 0);
    QCOMPARE(data.person()->name(), QStringLiteral("Two, renamed"));
}

void DeclarativePersonDataTest::avatarUri_data()
{
    QTest::addColumn<QString>("personUri");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("contact uri") << QStringLiteral("fake://1") << QStringLiteral("ZmFrZTovLzE=");
    QTest::newRow("person uri") << QStringLiteral("orvel://42") << QStringLiteral("b3J2ZWw6Ly80Mg==");
    // The "ö" takes two bytes in UTF-8, C3 B6, which makes 10 bytes and the ending "==". In
    // Latin-1 it would be 9 bytes without padding.
    QTest::newRow("non-ascii uri, as utf-8") << QStringLiteral("fake://j\u00f6") << QStringLiteral("ZmFrZTovL2rDtg==");
    // Even without a person the URI keeps its form: the prefix, then "#" and the number.
    QTest::newRow("empty uri") << QString() << QString();
}

// Every read is the provider prefix, the Base64 of the URI, "#" and a fresh decimal number.
void DeclarativePersonDataTest::avatarUri()
{
    QFETCH(QString, personUri);
    QFETCH(QString, encoded);

    DeclarativePersonData data;
    data.setPersonUri(personUri);

    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        // Each read goes through the property, as a QML binding's would, and must make a new
        // number.
        const QString uri = data.property("photoImageProviderUri").toString();
        QVERIFY2(uri.startsWith(s_prefix + encoded + QLatin1Char('#')), qPrintable(uri));
        const QString number = uri.mid(s_prefix.size() + encoded.size() + 1);
        bool ok = false;
        // Sets ok to false for an empty text, a stray character or a number too large for an
        // unsigned int.
        number.toUInt(&ok);
        QVERIFY2(ok, qPrintable(uri));
        numbers.append(number);
    }
    numbers.removeDuplicates();
    // Two different numbers out of three are enough, so one repeat by chance does not fail the
    // test.
    QVERIFY(numbers.size() > 1);
}

QTEST_MAIN(DeclarativePersonDataTest)

#include "tst_declarativepersondata.moc"
