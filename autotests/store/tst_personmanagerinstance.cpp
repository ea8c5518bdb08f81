#include "databasefile.h"
#include <Orvel/global.h>
#include <Orvel/personmanager.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The process-wide store: its default file, and the free functions that use it.
class PersonManagerInstanceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void defaultFileIsCreated();
    void laterPathIsIgnored();
    void ignoredPathIsWarnedOnce_data();
    void ignoredPathIsWarnedOnce();
    void freeFunctionsUseTheInstance();

private:
    QString m_folder;
};

void PersonManagerInstanceTest::initTestCase()
{
    // Test mode has to be on before the location is asked for: without it, the folder removed
    // below would be the orvel data of whoever runs the tests.
    QStandardPaths::setTestModeEnabled(true);
    m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvel");
    QVERIFY(QDir(m_folder).removeRecursively());
    QVERIFY(!QFileInfo::exists(m_folder));
}

void PersonManagerInstanceTest::defaultFileIsCreated()
{
    // The first call in the process, so it is the one that picks the file. The folder was removed
    // in initTestCase, so finding it here shows that the store made it.
    PersonManager *store = PersonManager::instance();
    QVERIFY(store);
    QVERIFY(QFileInfo(m_folder).isDir());
    QCOMPARE(store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(DatabaseFile(m_folder + QStringLiteral("/persondb")).links(), Links({{"test:a", 1}, {"test:b", 1}}));
}

void PersonManagerInstanceTest::laterPathIsIgnored()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("persondb"));
    PersonManager *store = PersonManager::instance();
    QCOMPARE(PersonManager::instance(path), store);
    // The second path was neither opened nor created, and the link read next still comes from the
    // default file.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(store->personUriForContact("test:a"), QStringLiteral("orvel://1"));
}

namespace
{
QStringList s_coreWarnings;

// Qt takes a plain function as message handler, with no state of its own, so the messages go to a
// list outside the class. Type and category are both checked, to keep unrelated warnings out of
// the count.
void collectCoreWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "lumo.orvel.core") == 0) {
        s_coreWarnings.append(message);
    }
}
}

void PersonManagerInstanceTest::ignoredPathIsWarnedOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("warned");

    QTest::newRow("another file") << QStringLiteral("{tmp}/other/persondb") << true;
    QTest::newRow("another file, relative") << QStringLiteral("persondb-elsewhere") << true;
    QTest::newRow("the store's own file") << QStringLiteral("{store}/persondb") << false;
    QTest::newRow("the store's own file, spelt otherwise") << QStringLiteral("{store}/../orvel/./persondb") << false;
    QTest::newRow("no path") << QString() << false;
}

// A path given after the store exists is still ignored, but one naming another file is logged,
// once, with both files.
void PersonManagerInstanceTest::ignoredPathIsWarnedOnce()
{
    QFETCH(QString, path);
    QFETCH(bool, warned);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Rows hold placeholders because the temporary folder exists only while a row runs. The
    // relative path and the empty one contain none and pass through unchanged.
    path.replace(QLatin1String("{tmp}"), dir.path()).replace(QLatin1String("{store}"), m_folder);
    PersonManager *store = PersonManager::instance();
    s_coreWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectCoreWarnings);
    PersonManager *first = PersonManager::instance(path);
    PersonManager *second = PersonManager::instance(path);
    // The old handler goes back before the checks, since a failing one returns at once and would
    // leave the collector installed.
    qInstallMessageHandler(previous);

    QCOMPARE(first, store);
    QCOMPARE(second, store);
    QVERIFY(!warned || !QFileInfo::exists(path));
    QCOMPARE(s_coreWarnings.size(), warned ? 1 : 0);
    if (warned) {
        // The log is expected to name the absolute path: "persondb-elsewhere" is looked for with
        // the current folder in front.
        QVERIFY2(s_coreWarnings.first().contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), qPrintable(s_coreWarnings.first()));
        QVERIFY2(s_coreWarnings.first().contains(QFileInfo(m_folder + QStringLiteral("/persondb")).absoluteFilePath()), qPrintable(s_coreWarnings.first()));
    }
}

void PersonManagerInstanceTest::freeFunctionsUseTheInstance()
{
    PersonManager *store = PersonManager::instance();
    QSignalSpy added(store, &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(store, &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QCOMPARE(Orvel::mergeContacts({"orvel://1", "test:c"}), QStringLiteral("orvel://1"));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0), QVariantList({"test:c", "orvel://1"}));
    QVERIFY(Orvel::unmergeContact("orvel://1"));
    QCOMPARE(removed.count(), 3);
    // One contact alone makes no person: the result is null, and the file stays without links.
    QVERIFY(Orvel::mergeContacts({"test:a"}).isNull());
    QCOMPARE(DatabaseFile(m_folder + QStringLiteral("/persondb")).links(), Links());
}

QTEST_GUILESS_MAIN(PersonManagerInstanceTest)

#include "tst_personmanagerinstance.moc"
