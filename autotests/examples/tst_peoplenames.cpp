#include "peopleinput.h"
#include "peoplewindow.h"
#include "startup.h"

#include <Orvel/personcontactsview.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include <memory>

// A helper's failed check returns from the helper only: the test stops there too.
#define STEP(call)                        \
    do {                                  \
        call;                             \
        if (QTest::currentTestFailed()) { \
            return;                       \
        }                                 \
    } while (false)

using namespace PeopleInput;

// A merged person whose contacts are named differently goes by one name in the list, the
// details and the status bar: that of the first contact named in the merge, after undo, redo
// and the next start too. Robert's card sorts first by file, Bob's first by name, so that
// neither order can stand in for the rule.
class PeopleNamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath(QStringLiteral("book"));
        QVERIFY(QDir().mkpath(m_book));
        QVERIFY(writeCard(m_book + QLatin1String("/a-robert.vcf"), QStringLiteral("Robert Jones"), QStringLiteral("robert@jones.example")));
        QVERIFY(writeCard(m_book + QLatin1String("/b-bob.vcf"), QStringLiteral("Bob Jones"), QStringLiteral("bob@jones.example")));
        QVERIFY(writeCard(m_book + QLatin1String("/c-carol.vcf"), QStringLiteral("Carol White"), QStringLiteral("carol@white.example")));

        StartupOptions options;
        options.databasePath = m_dir.filePath(QStringLiteral("persondb"));
        options.sourceDirs = QStringList{m_book};
        options.sourceIds = QStringList{QStringLiteral("vcard")};
        QString error;
        QVERIFY2(openAddressBooks(options, &error), qPrintable(error));
        STEP(startWindow(false));
    }

    void cleanupTestCase()
    {
        m_window.reset();
    }

    void mergedPersonKeepsTheFirstName()
    {
        const QStringList apart{QStringLiteral("Bob Jones"), QStringLiteral("Robert Jones")};
        const QStringList merged{QStringLiteral("Bob Jones")};
        const QString mergeMessage = QStringLiteral("Merged Bob Jones and Robert Jones");
        STEP(expectPersons(apart));

        QListView *view = m_window->personsView();
        type(m_window->filterEdit(), QStringLiteral("Jones"));
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
        auto *box = m_window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->text(), QStringLiteral("Merge Bob Jones and Robert Jones into one person?"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!m_window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation")));
        QVERIFY(activate());
        QCOMPARE(m_window->statusBar()->currentMessage(), mergeMessage);
        STEP(expectPersons(merged));
        QCOMPARE(firstListed(Qt::AccessibleTextRole), QStringLiteral("Bob Jones, 2 contacts"));

        view->setFocus();
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Undone: ") + mergeMessage);
        STEP(expectPersons(apart));

        view->setFocus();
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_window->statusBar()->currentMessage(), mergeMessage);
        STEP(expectPersons(merged));

        // The name is kept with the links: a new window on a new source reads it back.
        STEP(startWindow(true));
        STEP(expectPersons(merged));

        // Taking Robert's contact out names the person it leaves by the kept name too.
        type(m_window->filterEdit(), QStringLiteral("Jones"));
        m_window->personsView()->setCurrentIndex(m_window->personsView()->model()->index(0, 0));
        auto *contacts = m_window->contactsView()->findChild<QTreeView *>();
        QVERIFY(contacts);
        QTRY_COMPARE(m_window->contactsView()->contactUris().size(), 2);
        const QStringList contactUris = m_window->contactsView()->contactUris();
        int robert = -1;
        QStringList rows;
        for (int row = 0; row < contacts->model()->rowCount(); ++row) {
            rows.append(contacts->model()->index(row, 0).data().toString());
            if (rows.last().contains(QLatin1String("Robert Jones"))) {
                robert = row;
            }
        }
        QVERIFY2(robert >= 0, qPrintable(rows.join(QLatin1String(", "))));
        contacts->setFocus();
        contacts->setCurrentIndex(contacts->model()->index(robert, 0));
        QVERIFY(contactUris.contains(m_window->contactsView()->currentContactUri()));
        QTest::keyClick(contacts, Qt::Key_Delete);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Separated Robert Jones from Bob Jones"));
        STEP(expectPersons(apart));
    }

private:
    // A window as People opens one; @p restart: on a vCard source made anew, as at the next start.
    void startWindow(bool restart)
    {
        m_window.reset();
        if (restart) {
            QString error;
            QVERIFY2(useAddressBookFolders({m_book}, &error), qPrintable(error));
        }
        m_window = std::make_unique<PeopleWindow>();
        new QAbstractItemModelTester(m_window->personsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        new QAbstractItemModelTester(m_window->personsView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(activate());
        QTRY_VERIFY_WITH_TIMEOUT(m_window->personsModel()->isInitialized(), 60000);
    }

    // The offscreen platform does not give the activation back after a dialog on its own.
    bool activate()
    {
        QApplication::setActiveWindow(m_window.get());
        return QTest::qWaitForWindowActive(m_window.get());
    }

    QString firstListed(int role) const
    {
        return m_window->personsView()->model()->index(0, 0).data(role).toString();
    }

    // The Joneses listed are @p names, and the details of each, once selected, are headed so.
    void expectPersons(const QStringList &names)
    {
        m_window->filterEdit()->clear();
        type(m_window->filterEdit(), QStringLiteral("Jones"));
        QListView *view = m_window->personsView();
        QStringList listed;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            listed.append(view->model()->index(row, 0).data(Qt::DisplayRole).toString());
        }
        QCOMPARE(listed, names);
        auto *nameLabel = m_window->detailsView()->findChild<QLabel *>(QStringLiteral("nameLabel"));
        QVERIFY(nameLabel);
        for (int row = 0; row < names.size(); ++row) {
            view->setCurrentIndex(view->model()->index(row, 0));
            QTRY_COMPARE(nameLabel->text(), names.at(row));
        }
        m_window->filterEdit()->clear();
    }

    QTemporaryDir m_dir;
    QString m_book;
    std::unique_ptr<PeopleWindow> m_window;
};

QTEST_MAIN(PeopleNamesTest)

#include "tst_peoplenames.moc"
