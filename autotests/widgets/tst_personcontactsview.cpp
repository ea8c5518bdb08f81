/*
 * Drives PersonContactsView as a user would, through its list, its button, its context menu and
 * its accessible texts. initTestCase() merges two contacts from different books into one person
 * and keeps that person's URI in m_alice, which the tests share; a third contact stays alone.
 * Requests to separate a contact are seen only as the separateRequested signal, and no test
 * carries one out, so the merged person stays whole from test to test. A test that edits a contact
 * has to put it back for those after it.
 */
#include <Orvel/personcontactsview.h>
#include <Orvel/PersonContactsView>

#include <Orvel/persondata.h>
#include <Orvel/personmanager.h>

#include "accessibilitywalk.h"
#include "widgetstestfixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using Orvel::PersonContactsView;
using Orvel::PersonData;

namespace
{
// The view doesn't hand out its inner widgets, so they are found by type; this relies on the first
// tree view found being the contact list.
QTreeView *listOf(PersonContactsView &view)
{
    return view.findChild<QTreeView *>();
}

QPushButton *separateButtonOf(PersonContactsView &view)
{
    return view.findChild<QPushButton *>();
}

// Each row as its cells joined by " | ".
QStringList rowsOf(PersonContactsView &view)
{
    const QAbstractItemModel *model = listOf(view)->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        // An empty cell still gets its separator, so a contact without an address ends in " | ".
        for (int column = 0; column < model->columnCount(); ++column) {
            cells.append(model->index(row, column).data().toString());
        }
        rows.append(cells.join(QStringLiteral(" | ")));
    }
    return rows;
}
}

class PersonContactsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp(true));
        OrvelTest::FakeAddressBook &book = m_env.book();
        // The same address is given twice on purpose: the row must show it once.
        book.add(QStringLiteral("fake://personal/alice"),
                 {{QStringLiteral("name"), QStringLiteral("Alice Smith")},
                  {QStringLiteral("all-email"), QStringList{QStringLiteral("alice@example.org"), QStringLiteral("alice@example.org")}}});
        // This contact has its address under the single "email" key, the one above under
        // "all-email"; both have to reach the address column.
        book.add(QStringLiteral("fake://work/asmith"),
                 {{QStringLiteral("name"), QStringLiteral("A. Smith")}, {QStringLiteral("email"), QStringLiteral("asmith@work.example")}});
        book.add(QStringLiteral("fake://bob"), {{QStringLiteral("name"), QStringLiteral("<b>Bob</b>")}});
        m_alice = PersonManager::instance()->mergeContacts({QStringLiteral("fake://personal/alice"), QStringLiteral("fake://work/asmith")});
        QVERIFY(!m_alice.isEmpty());
    }

    // One row per contact: its name, its address book read from the URI, its addresses once.
    void rows_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("separable");

        // A null URI stands for the merged person and is replaced by m_alice in rows().
        QTest::newRow("merged person, two books")
            << QString() << QStringList{QStringLiteral("Alice Smith | personal | alice@example.org"), QStringLiteral("A. Smith | work | asmith@work.example")}
            << true;
        QTest::newRow("one contact, markup as text, source from the scheme")
            << QStringLiteral("fake://bob") << QStringList{QStringLiteral("<b>Bob</b> | fake | ")} << false;
        // Empty but not null, so it isn't replaced and reaches the view as an empty URI.
        QTest::newRow("nobody") << QStringLiteral("") << QStringList{} << false;
    }
    void rows()
    {
        QFETCH(QString, uri);
        QFETCH(QStringList, rows);
        QFETCH(bool, separable);
        if (uri.isNull()) {
            uri = m_alice;
        }

        PersonContactsView view;
        QAbstractItemModelTester tester(listOf(view)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.setPersonUri(uri);
        QCOMPARE(view.personUri(), uri);
        QCOMPARE(rowsOf(view), rows);
        QCOMPARE(view.contactUris().size(), rows.size());
        // Only a person with more than one contact has something to separate, so the lone contact
        // leaves the button disabled.
        QCOMPARE(separateButtonOf(view)->isEnabled(), separable);

        QSignalSpy separate(&view, &PersonContactsView::separateRequested);
        // An invalid spy would count 0 signals, which the cases that expect none would take for
        // success.
        QVERIFY(separate.isValid());
        // Called directly, past the button, so the view must hold the request back by itself when
        // nothing can be separated.
        view.requestSeparate();
        QCOMPARE(separate.count(), separable ? 1 : 0);
    }

    // The keyboard picks a contact and Delete asks to separate it; so does the button.
    void separateTheChosenContact()
    {
        // Declared before the view, so it is destroyed after the view that was given its pointer.
        PersonData person(m_alice);
        PersonContactsView view;
        view.setPerson(&person);
        view.show();
        // Without an active window there is no focus widget for the key clicks to go to.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        // Focus given to the view must land on its list, or the arrow keys would not move between
        // contacts.
        QCOMPARE(QApplication::focusWidget(), listOf(view));
        // The first contact is current before any key is pressed, so a request always has a target
        // here.
        QCOMPARE(view.currentContactUri(), QStringLiteral("fake://personal/alice"));

        QSignalSpy separate(&view, &PersonContactsView::separateRequested);
        QVERIFY(separate.isValid());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(view.currentContactUri(), QStringLiteral("fake://work/asmith"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(separate.count(), 1);
        // takeFirst() also empties the spy, so the next count starts from 0 again.
        QCOMPARE(separate.takeFirst().value(0).toString(), QStringLiteral("fake://work/asmith"));

        // Back to the first row, so the button must report a different contact from the one Delete
        // did.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        separateButtonOf(view)->click();
        QCOMPARE(separate.count(), 1);
        QCOMPARE(separate.takeFirst().value(0).toString(), QStringLiteral("fake://personal/alice"));
        // The view changes nothing itself.
        QCOMPARE(PersonManager::instance()->contactsForPersonUri(m_alice).size(), 2);
    }

    // Shift+F10 opens the list's menu, which offers to separate the current contact.
    void contextMenuFromTheKeyboard()
    {
        PersonContactsView view;
        view.setPersonUri(m_alice);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        QSignalSpy separate(&view, &PersonContactsView::separateRequested);
        QVERIFY(separate.isValid());

        QStringList offered;
        // Queued before the key press, because the menu has to be handled while it is open: the
        // lambda runs in the menu's event loop, and its result is read as soon as keyClick()
        // returns.
        QTimer::singleShot(0, this, [&offered]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // With no menu open, "offered" stays empty and the comparison below fails instead of a
            // null pointer being used.
            if (!menu) {
                return;
            }
            for (const QAction *action : menu->actions()) {
                offered.append(action->text());
            }
            // Down selects the first entry and Return triggers it, which also closes the menu.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(offered, QStringList{QStringLiteral("Separate")});
        QCOMPARE(separate.count(), 1);
        QCOMPARE(separate.takeFirst().value(0).toString(), QStringLiteral("fake://personal/alice"));
    }

    // The current contact stays current when the person changes, and the rows follow.
    void followsThePerson()
    {
        PersonData person(m_alice);
        PersonContactsView view;
        view.setPerson(&person);
        // The second row is made current, since the first one is current anyway and would prove
        // nothing.
        listOf(view)->setCurrentIndex(listOf(view)->model()->index(1, 0));
        // The new properties replace the old ones as a whole: no e-mail is given, so the address
        // cell becomes empty. The rows are read right after, without waiting, so the view must
        // update within this call.
        m_env.book().change(QStringLiteral("fake://work/asmith"), {{QStringLiteral("name"), QStringLiteral("Alice M. Smith")}});
        QCOMPARE(rowsOf(view).value(1), QStringLiteral("Alice M. Smith | work | "));
        QCOMPARE(view.currentContactUri(), QStringLiteral("fake://work/asmith"));
        // Restores the contact in the shared book; accessibleNames() expects its old name and
        // address.
        m_env.book().change(QStringLiteral("fake://work/asmith"),
                            {{QStringLiteral("name"), QStringLiteral("A. Smith")}, {QStringLiteral("email"), QStringLiteral("asmith@work.example")}});

        view.setPerson(nullptr);
        QVERIFY(rowsOf(view).isEmpty());
        QVERIFY(!separateButtonOf(view)->isEnabled());
    }

    // A screen reader reads every row as name, book and address, and names the button.
    void accessibleNames()
    {
        PersonContactsView view;
        view.setPersonUri(m_alice);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Column 2 displays just the addresses, yet its accessible text describes the whole row.
        QCOMPARE(listOf(view)->model()->index(0, 2).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Alice Smith, from personal, alice@example.org"));
        // Comparing with an empty list, rather than testing for emptiness, lets a failure print
        // the differing entry.
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(&view), QStringList());
        const QStringList names = WidgetsTest::accessibleNames(&view);
        QVERIFY(names.contains(QStringLiteral("Separate")));
        QVERIFY(names.contains(QStringLiteral("A. Smith, from work, asmith@work.example")));
    }

private:
    WidgetsTest::Environment m_env;
    QString m_alice;
};

QTEST_MAIN(PersonContactsViewTest)
#include "tst_personcontactsview.moc"
