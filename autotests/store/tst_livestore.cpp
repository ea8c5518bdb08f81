// Persons models follow the merges and unmerges of other processes on the same person
// database: the helper store-editor edits the file while this process's model, under
// QAbstractItemModelTester, must end up equal to a model built afresh.

#include "databasefile.h"
#include <Orvel/personsmodel.h>
#include "storeenvironment.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include <memory>
#include <vector>

using Orvel::AbstractContact;
using Orvel::PersonsModel;

namespace
{
const int s_contacts = 24;

// person URI -> its contact URIs, sorted
typedef QMap<QString, QStringList> Persons;

Persons personsOf(const PersonsModel &model)
{
    Persons persons;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        QStringList contacts;
        for (int child = 0; child < model.rowCount(person); ++child) {
            const auto contact = model.data(model.index(child, 0, person), PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
            contacts << (contact ? contact->customProperty(QStringLiteral("uri")).toString() : QString());
        }
        contacts.sort();
        persons.insert(model.data(person, PersonsModel::PersonUriRole).toString(), contacts);
    }
    return persons;
}

int mergedPersons(const Persons &persons)
{
    int count = 0;
    for (auto it = persons.cbegin(); it != persons.cend(); ++it) {
        count += it.key().startsWith(QLatin1String("orvel://")) ? 1 : 0;
    }
    return count;
}

// One store-editor process and what it printed so far.
struct Editor {
    std::unique_ptr<QProcess> process{new QProcess};
    QByteArray output;

    int lines()
    {
        output += process->readAllStandardOutput();
        return output.count('\n');
    }
};
}

namespace QTest
{
template<>
inline char *toString(const Persons &persons)
{
    QStringList items;
    for (auto it = persons.cbegin(); it != persons.cend(); ++it) {
        items << it.key() + QLatin1Char('=') + it.value().join(QLatin1Char('+'));
    }
    return qstrdup(items.join(QLatin1String(", ")).toUtf8().constData());
}
}

class LiveStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void modelFollowsOtherProcesses_data();
    void modelFollowsOtherProcesses();

private:
    OrvelTest::StoreEnvironment m_environment;
};

void LiveStoreTest::initTestCase()
{
    QVERIFY(m_environment.setUp(true));
    for (int i = 0; i < s_contacts; ++i) {
        const QString uri = QStringLiteral("fake://c%1").arg(i);
        m_environment.book().add(uri, {{AbstractContact::NameProperty, QStringLiteral("Contact %1").arg(i)}, {QStringLiteral("uri"), uri}});
    }
}

// Through the store, so that its own record of the file stays in step.
void LiveStoreTest::cleanup()
{
    const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
    for (const QString &person : persons) {
        QVERIFY(PersonManager::instance()->unmergeContact(person));
    }
}

void LiveStoreTest::modelFollowsOtherProcesses_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("calls"); // per writer
    QTest::addColumn<int>("killAfter"); // lines of the first writer; -1: none killed

    QTest::newRow("one writer") << 1 << 150 << -1;
    QTest::newRow("four writers") << 4 << 60 << -1;
    QTest::newRow("writer killed mid-merge") << 1 << 0 << 80;
    QTest::newRow("writer killed beside two others") << 3 << 60 << 40;
}

void LiveStoreTest::modelFollowsOtherProcesses()
{
    QFETCH(int, writers);
    QFETCH(int, calls);
    QFETCH(int, killAfter);

    PersonsModel live;
    QAbstractItemModelTester tester(&live, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(live.rowCount(), s_contacts);

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/store-editor");
    std::vector<Editor> editors(writers);
    for (int i = 0; i < writers; ++i) {
        QProcess *process = editors[i].process.get();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The first writer of a kill row runs until it is killed.
        const int count = killAfter >= 0 && i == 0 ? 0 : calls;
        process->start(helper, {m_environment.databasePath(), QStringLiteral("fake://c"), QString::number(s_contacts),
                                QString::number(qHash(QByteArray(QTest::currentDataTag())) + i), QString::number(count)});
    }
    for (Editor &editor : editors) {
        QVERIFY2(editor.process->waitForStarted(10000), qPrintable(editor.process->errorString()));
    }
    for (Editor &editor : editors) {
        editor.process->write("go\n");
        QVERIFY(editor.process->waitForBytesWritten(10000));
    }

    if (killAfter >= 0) {
        QTRY_VERIFY_WITH_TIMEOUT(editors[0].lines() >= killAfter, 30000);
        editors[0].process->kill();
        QVERIFY(editors[0].process->waitForFinished(10000));
        QCOMPARE(editors[0].process->exitStatus(), QProcess::CrashExit);
    }
    // The model follows while they write: the event loop runs all along.
    for (int i = killAfter >= 0 ? 1 : 0; i < writers; ++i) {
        QProcess *process = editors[i].process.get();
        QTRY_VERIFY_WITH_TIMEOUT(process->state() == QProcess::NotRunning, 60000);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        QCOMPARE(editors[i].lines(), calls);
    }

    DatabaseFile file(m_environment.databasePath());
    QCOMPARE(file.column(QStringLiteral("PRAGMA integrity_check")), QStringList(QStringLiteral("ok")));
    const Persons expected = personsOf(PersonsModel());
    // The writers' last calls may have unmerged every person again; what matters is that the
    // model had merges to follow.
    const bool merged = std::any_of(editors.begin(), editors.end(), [](Editor &editor) {
        editor.lines();
        return editor.output.contains(" -> orvel://");
    });
    QVERIFY(merged || mergedPersons(expected) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(personsOf(live), expected, 10000);
}

QTEST_GUILESS_MAIN(LiveStoreTest)

#include "tst_livestore.moc"
