/*
 * Checks that a merge of two contacts keeps its members when the vCard file holding one of them
 * loses an earlier card. The setup writes two card files into a temporary directory and registers
 * one data source, which both data rows then share along with the person database. Each row
 * restores the files, merges two persons through the manager, removes a card, and reads the
 * outcome back from the persons model. It finally undoes the merge, so the next row starts from
 * unmerged contacts.
 */
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>
#include "vcarddatasource.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

namespace
{
// An empty uid drops the whole UID line instead of writing a blank one, which gives the cards
// without identifier that the test is about.
QByteArray card(const QByteArray &uid, const QByteArray &name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + (uid.isEmpty() ? QByteArray() : "UID:" + uid + "\r\n") + "FN:" + name + "\r\nEND:VCARD\r\n";
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Collects the children of the top-level rows whose URI matches. Sorting makes the result
// independent of child order, and an unknown URI gives an empty list.
QStringList contactNames(const PersonsModel &model, const QString &personUri)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        if (person.data(PersonsModel::PersonUriRole).toString() != personUri) {
            continue;
        }
        for (int child = 0; child < model.rowCount(person); ++child) {
            names.append(model.index(child, 0, person).data(PersonsModel::FormattedNameRole).toString());
        }
    }
    names.sort();
    return names;
}
}

// Merges of vCard contacts as the person database keeps them, through changes of the files.
class VCardLinksTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mergeSurvivesDeletingTheCardAbove_data();
    void mergeSurvivesDeletingTheCardAbove();

private:
    QTemporaryDir m_dir;
    VCardDataSource *m_source = nullptr;
};

void VCardLinksTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("book/export.vcf")), card({}, "Anna") + card({}, "Bert") + card({}, "Carl")));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("book/dora.vcf")), card("dora", "Dora")));
    // Set before the data source is constructed, so that the source can pick up the temporary
    // directory.
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("book"))));
    m_source = new VCardDataSource(nullptr);
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("vcard"), m_source}});
}

void VCardLinksTest::mergeSurvivesDeletingTheCardAbove_data()
{
    QTest::addColumn<bool>("throughOrvel");
    QTest::newRow("deleted through Orvel") << true;
    QTest::newRow("deleted by another program") << false;
}

// A merged card without UID stays in its person when a card above it goes; the card that moves
// up into its place does not join the person.
void VCardLinksTest::mergeSurvivesDeletingTheCardAbove()
{
    QFETCH(bool, throughOrvel);
    const QString file = m_dir.filePath(QStringLiteral("book/export.vcf"));
    // The previous row left this file without Anna, so the three cards are written again.
    QVERIFY(writeFile(file, card({}, "Anna") + card({}, "Bert") + card({}, "Carl")));
    const QSharedPointer<AllContactsMonitor> monitor = m_source->allContactsMonitor();
    // Three cards in export.vcf plus Dora's make 4; waiting here keeps the model from being built
    // on the state the previous row left.
    QTRY_COMPARE(monitor->contacts().size(), 4);

    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy initialized(&model, &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());
    QVERIFY(initialized.wait(10000));
    QString anna;
    QString bert;
    QString dora;
    // The cards in export.vcf have no UID to look up, so the URIs are found by displayed name.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString name = index.data(PersonsModel::FormattedNameRole).toString();
        if (name == QLatin1String("Anna")) {
            anna = index.data(PersonsModel::PersonUriRole).toString();
        } else if (name == QLatin1String("Bert")) {
            bert = index.data(PersonsModel::PersonUriRole).toString();
        } else if (name == QLatin1String("Dora")) {
            dora = index.data(PersonsModel::PersonUriRole).toString();
        }
    }
    QVERIFY(!anna.isEmpty() && !bert.isEmpty() && !dora.isEmpty());
    const QString person = PersonManager::instance()->mergeContacts({bert, dora});
    QVERIFY(!person.isEmpty());
    QTRY_COMPARE(contactNames(model, person), (QStringList{"Bert", "Dora"}));

    if (throughOrvel) {
        QVERIFY(m_source->deleteContact(anna));
    } else {
        QVERIFY(writeFile(file, card({}, "Bert") + card({}, "Carl")));
    }
    // Four persons become three with the merge and two with the deletion: Carl and the merged
    // person. If Carl had joined it there would be one row, and if Bert had dropped out, three.
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(contactNames(model, person), (QStringList{"Bert", "Dora"}));
    // Both rows use the same database, so a merge left behind would carry over into the next one.
    QVERIFY(PersonManager::instance()->unmergeContact(person));
}

QTEST_GUILESS_MAIN(VCardLinksTest)

#include "tst_vcardlinks.moc"
