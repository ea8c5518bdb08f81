/*
 * Checks how PersonDetailsDialog wraps a PersonDetailsView: its layout, its OK button and its
 * window title. One contact in a fake address book serves the tests. The title test edits that
 * contact while the dialog shows it, to tell what the dialog copies once from what its view keeps
 * up to date.
 */
#include <Orvel/persondata.h>
#include <Orvel/persondetailsdialog.h>
#include <Orvel/persondetailsview.h>

#include "widgetstestfixture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using Orvel::PersonData;
using Orvel::PersonDetailsDialog;
using Orvel::PersonDetailsView;

class PersonDetailsDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp());
        m_env.book().add(QStringLiteral("fake://alice"), {{QStringLiteral("name"), QStringLiteral("Alice")}});
        WidgetsTest::useTestPlugins();
    }

    // The view above an OK-only button box; OK accepts the dialog.
    void layoutAndOk()
    {
        PersonDetailsDialog dialog;
        auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        QVERIFY(layout);
        // Exactly two items, so the casts below cover everything in the layout.
        QCOMPARE(layout->count(), 2);
        auto *view = qobject_cast<PersonDetailsView *>(layout->itemAt(0)->widget());
        auto *buttons = qobject_cast<QDialogButtonBox *>(layout->itemAt(1)->widget());
        QVERIFY(view);
        QVERIFY(buttons);
        QCOMPARE(view->parent(), &dialog);
        QCOMPARE(buttons->parent(), &dialog);
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));

        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QVERIFY(accepted.isValid());
        // Shown first, as a dialog that was never visible would pass the last check without being
        // closed by OK.
        dialog.show();
        buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // The title is the name when the person was set; the view follows later changes, the title not.
    void titleIsNameAtSetPerson()
    {
        PersonData person(QStringLiteral("fake://alice"));
        PersonDetailsDialog dialog(nullptr, Qt::Dialog);
        dialog.setPerson(&person);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Alice"));
        // The person is still set, so the change reaches the view's label at once, while the title
        // stays as setPerson() left it.
        m_env.book().change(QStringLiteral("fake://alice"), {{QStringLiteral("name"), QStringLiteral("Alicia")}});
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Alicia"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Alice"));

        // Setting no person clears the title instead of keeping the last name.
        dialog.setPerson(nullptr);
        QVERIFY(dialog.windowTitle().isEmpty());
    }

private:
    WidgetsTest::Environment m_env;
};

QTEST_MAIN(PersonDetailsDialogTest)
#include "tst_persondetailsdialog.moc"
