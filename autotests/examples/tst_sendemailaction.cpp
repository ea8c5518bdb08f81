/*
 * Checks which "Send e-mail" actions Orvel::actionsForPerson() offers for a contact and what
 * triggering one hands to the desktop. The contacts come from a fake address book, registered as
 * the only data source in initTestCase(), and a MailtoReceiver takes the URLs. Each data row adds
 * a contact under a URI of its own and asks for its actions straight away, so no row depends on
 * the data of another.
 */
#include <Orvel/actions.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QAction>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// Stands in for the desktop's mail program.
class MailtoReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    // Called by its name, which initTestCase() passes as a string, so it has to remain a slot with
    // a single QUrl parameter.
    void open(const QUrl &url)
    {
        opened.append(url);
    }
};

class SendEmailActionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The person database is placed in the temporary directory before any action is requested, and
    // the fake source is registered before the first contact is looked up. The handler stays set
    // for the whole run, unlike one set for a single test.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
        m_book = std::make_unique<OrvelTest::FakeAddressBook>(QStringLiteral("fake"));
        m_book->setCompleteOnCreate(true);
        Orvel::PersonPluginManager::setDataSourcePlugins({{QStringLiteral("fake"), m_book->createSource()}});
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_receiver, "open");
    }

    // Ends the delivery to m_receiver before the test object, which holds it, is destroyed.
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }

    // One "Send e-mail" action per usable address, in the person's order; the rest are left out.
    void oneActionPerAddress_data()
    {
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QStringList>("texts");

        // The preferred address is also in the full list. Two actions are expected and not three,
        // so an address named in both properties is offered once.
        QTest::newRow("several addresses")
            << QVariantMap{{QStringLiteral("name"), QStringLiteral("Ann")},
                           {QStringLiteral("email"), QStringLiteral("ann@home.example")},
                           {QStringLiteral("all-email"), QStringList{QStringLiteral("ann@home.example"), QStringLiteral("ann@work.example")}}}
            << QStringList{QStringLiteral("Send e-mail to ann@home.example"), QStringLiteral("Send e-mail to ann@work.example")};
        // The full list is absent here, so the preferred address alone has to be enough for an
        // action.
        QTest::newRow("only a preferred address")
            << QVariantMap{{QStringLiteral("name"), QStringLiteral("Bo")}, {QStringLiteral("email"), QStringLiteral("bo@home.example")}}
            << QStringList{QStringLiteral("Send e-mail to bo@home.example")};
        QTest::newRow("blanks around an address")
            << QVariantMap{{QStringLiteral("all-email"), QStringList{QStringLiteral("  cy@home.example\t")}}}
            << QStringList{QStringLiteral("Send e-mail to cy@home.example")};
        QTest::newRow("no address") << QVariantMap{{QStringLiteral("name"), QStringLiteral("Di")}} << QStringList();
        // Of the nine entries only the last gives an action. The others carry a character with a
        // meaning in a URL (?, &, #, %), a line break or blanks, or lack the part before or after
        // the @. One bad entry must not remove the good one beside it.
        QTest::newRow("addresses that would add headers or break the URL")
            << QVariantMap{{QStringLiteral("all-email"),
                            QStringList{QStringLiteral("ed@home.example?bcc=spy@evil.example"), QStringLiteral("ed@home.example&body=hi"),
                                        QStringLiteral("ed@home.example\nbcc: spy@evil.example"), QStringLiteral("ed@home.example#x"),
                                        QStringLiteral("ed@home.example%3Fbcc=spy@evil.example"), QStringLiteral("not an address"),
                                        QStringLiteral("@home.example"), QStringLiteral("ed@"), QStringLiteral("ed@home.example")}}}
            << QStringList{QStringLiteral("Send e-mail to ed@home.example")};
    }

    void oneActionPerAddress()
    {
        QFETCH(QVariantMap, properties);
        QFETCH(QStringList, texts);

        const QString uri = QStringLiteral("fake://%1").arg(++m_lastId);
        m_book->add(uri, properties);
        // The parent owns the actions and deletes them when the row ends, also when a failed check
        // returns early.
        QObject parent;
        const QList<QAction *> actions = Orvel::actionsForPerson(uri, &parent);

        QStringList actualTexts;
        for (const QAction *action : actions) {
            actualTexts << action->text();
            QCOMPARE(action->property("actionType").toInt(), int(Orvel::SendEmailAction));
            QCOMPARE(action->parent(), &parent);
        }
        QCOMPARE(actualTexts, texts);
    }

    // An address with an invisible or direction-changing character would show one address in
    // the menu and mail another: it gets no action. Combining marks are ordinary text.
    void spoofingCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("offered");

        // Puts the character at the end of the part before the @: 0x200B gives "ann", a zero-width
        // space and "@home.example".
        const auto withChar = [](char16_t c) {
            return QStringLiteral("ann") + QChar(c) + QStringLiteral("@home.example");
        };
        QTest::newRow("right-to-left override U+202E") << withChar(0x202E) << false;
        QTest::newRow("left-to-right override U+202D") << withChar(0x202D) << false;
        QTest::newRow("right-to-left embedding U+202B") << withChar(0x202B) << false;
        QTest::newRow("pop directional formatting U+202C") << withChar(0x202C) << false;
        QTest::newRow("right-to-left isolate U+2067") << withChar(0x2067) << false;
        QTest::newRow("first strong isolate U+2068") << withChar(0x2068) << false;
        QTest::newRow("pop directional isolate U+2069") << withChar(0x2069) << false;
        QTest::newRow("right-to-left mark U+200F") << withChar(0x200F) << false;
        QTest::newRow("arabic letter mark U+061C") << withChar(0x061C) << false;
        QTest::newRow("zero-width space U+200B") << withChar(0x200B) << false;
        QTest::newRow("zero-width joiner U+200D") << withChar(0x200D) << false;
        QTest::newRow("soft hyphen U+00AD") << withChar(0x00AD) << false;
        QTest::newRow("word joiner U+2060") << withChar(0x2060) << false;
        QTest::newRow("byte order mark U+FEFF") << withChar(0xFEFF) << false;
        // Here the character is the last one of the whole address, so a check of the part before
        // the @, or of the inner characters alone, would miss it.
        QTest::newRow("override at the end of the domain")
            << QStringLiteral("ann@elpmaxe.emoh") + QChar(char16_t(0x202E)) << false;
        // These two rows guard against refusing too much: an accent that joins the letter before
        // it and letters that are written from right to left by nature are both accepted.
        QTest::newRow("combining acute accent U+0301") << withChar(0x0301) << true;
        QTest::newRow("arabic letters") << QStringLiteral("\u0633\u0627\u0631\u0629@home.example") << true;
    }

    void spoofingCharactersAreRefused()
    {
        QFETCH(QString, address);
        QFETCH(bool, offered);

        const QString uri = QStringLiteral("fake://%1").arg(++m_lastId);
        m_book->add(uri, {{QStringLiteral("all-email"), QStringList{address}}});
        QObject parent;
        const QList<QAction *> actions = Orvel::actionsForPerson(uri, &parent);

        QCOMPARE(actions.size(), offered ? 1 : 0);
        if (offered) {
            // The label has to show the accepted address unchanged, character for character.
            QCOMPARE(actions.at(0)->text(), QStringLiteral("Send e-mail to ") + address);
        }
    }

    // Triggering hands exactly the address, as a mailto: URL, to the desktop.
    void triggeringOpensMailto()
    {
        m_book->add(QStringLiteral("fake://mailto"),
                    {{QStringLiteral("all-email"), QStringList{QStringLiteral("first@home.example"), QStringLiteral("Zoë.Ünal@home.example")}}});
        QObject parent;
        const QList<QAction *> actions = Orvel::actionsForPerson(QStringLiteral("fake://mailto"), &parent);
        QCOMPARE(actions.size(), 2);

        // The receiver is shared by the whole test object, so earlier URLs are dropped before
        // counting. The second action is triggered to show that each action mails its own address
        // and not the first one.
        m_receiver.opened.clear();
        actions.at(1)->trigger();
        QCOMPARE(m_receiver.opened.size(), 1);
        const QUrl url = m_receiver.opened.at(0);
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        // path() returns the decoded form, so the letters outside ASCII compare equal even if the
        // URL holds them percent-encoded. With no query, nothing such as a subject or further
        // recipients is passed along.
        QCOMPARE(url.path(), QStringLiteral("Zoë.Ünal@home.example"));
        QVERIFY(!url.hasQuery());
        QCOMPARE(actions.at(1)->toolTip(), url.toString());
    }

private:
    // The directory is declared first and therefore removed last, after the address book and the
    // receiver are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<OrvelTest::FakeAddressBook> m_book;
    MailtoReceiver m_receiver;
    int m_lastId = 0;
};

QTEST_MAIN(SendEmailActionTest)

#include "tst_sendemailaction.moc"
