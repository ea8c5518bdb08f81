/*
 * Loads the sample address book through the vCard data source and checks the number of persons and
 * the duplicates found among them. The setup points the person manager at a temporary database and
 * registers the source; the test then waits for the model to initialize before handing it to the
 * finder. The expected values are tied to the sample's content, so editing the sample can mean
 * updating them.
 */
#include <Orvel/duplicatesfinder.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>
#include "vcarddatasource.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

// The bundled sample as the persons model and the duplicates finder see it.
class VCardPersonsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sampleAsPersons();

private:
    QTemporaryDir m_database;
};

void VCardPersonsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_database.isValid());
    PersonManager::instance(m_database.filePath(QStringLiteral("persondb")));
    // The lookup gives an empty string when the directory is not found, which the next check turns
    // into a failure of the setup.
    const QString sample = QFINDTESTDATA("../../examples/addressbook");
    QVERIFY(!sample.isEmpty());
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(sample));
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("vcard"), new VCardDataSource(nullptr)}});
}

void VCardPersonsTest::sampleAsPersons()
{
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy initialized(&model, &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());
    QVERIFY(initialized.wait(10000));
    // The signal's first argument has to be true as well; its arrival alone is not enough.
    QCOMPARE(initialized.at(0).at(0).toBool(), true);
    QCOMPARE(model.rowCount(), 62);

    auto *finder = new DuplicatesFinder(&model);
    // The spy is connected before start() so that the result signal cannot be missed.
    QSignalSpy done(finder, &Job::result);
    QVERIFY(done.isValid());
    finder->start();
    QVERIFY(done.wait(10000));
    const QList<Match> matches = finder->results();
    QStringList names;
    for (const Match &match : matches) {
        const QString first = match.firstIndex.data(PersonsModel::FormattedNameRole).toString();
        // Both sides of a match must show the same name, so recording the first one is enough to
        // identify the pair.
        QCOMPARE(match.secondIndex.data(PersonsModel::FormattedNameRole).toString(), first);
        names.append(first);
    }
    names.sort();
    QCOMPARE(names, (QStringList{"Aisha Rahman", "David Okonkwo", "Hannah Kowalski", "Jonas Eriksson", "Lena Vogt", "Marco Bianchi",
                                 QStringLiteral("Mia Schröder"), "Priya Natarajan", QStringLiteral("Tomás Ferreira")}));
}

QTEST_GUILESS_MAIN(VCardPersonsTest)

#include "tst_vcardpersons.moc"
