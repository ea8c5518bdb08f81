#include "persondata.h"
#include "persondetailsdialog.h"
#include "persondetailsview.h"
#include "personmanager.h"
#include "personpluginmanager.h"

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using Orvel::PersonData;
using Orvel::PersonDetailsDialog;
using Orvel::PersonDetailsView;
using OrvelTest::FakeAddressBook;

class PersonDetailsDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
        Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
        m_book = new FakeAddressBook(QStringLiteral("fake"), this);
        Orvel::PersonPluginManager::addDataSource(QStringLiteral("fake"), m_book->createSource());
        m_book->add(QStringLiteral("fake://alice"), {{QStringLiteral("name"), QStringLiteral("Alice")}});
        QCoreApplication::setLibraryPaths({QStringLiteral(WIDGETS_TEST_PLUGIN_DIR)});
        // One test plugin is of the wrong kind on purpose; the facility warns about it each time.
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.platform.warning=false"));
    }

    // The view above an OK-only button box; OK accepts the dialog.
    void layoutAndOk()
    {
        PersonDetailsDialog dialog;
        auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        QVERIFY(layout);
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
        m_book->change(QStringLiteral("fake://alice"), {{QStringLiteral("name"), QStringLiteral("Alicia")}});
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Alicia"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Alice"));

        dialog.setPerson(nullptr);
        QVERIFY(dialog.windowTitle().isEmpty());
    }

private:
    QTemporaryDir m_dir;
    FakeAddressBook *m_book = nullptr;
};

QTEST_MAIN(PersonDetailsDialogTest)
#include "tst_persondetailsdialog.moc"
