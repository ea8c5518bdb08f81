// A data-source plugin folder holding broken files, seen through the plugin facility, the
// plugin manager and a persons model: the good plugin still loads, the broken ones are absent.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QtEndian>

using namespace Orvel;

namespace
{
const QString goodPlugin = QStringLiteral(ORVEL_TEST_PLUGIN_DIR "/orvel/datasource/orvel_test_fakesource.so");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The good plugin built for a machine other than this one: only e_machine differs.
QByteArray otherArchitecture(QByteArray elf)
{
    if (elf.size() < 20) {
        return {};
    }
    constexpr int machineOffset = 18;
    constexpr quint16 x86_64 = 62;
    constexpr quint16 aarch64 = 183;
    const quint16 own = qFromLittleEndian<quint16>(elf.constData() + machineOffset);
    qToLittleEndian<quint16>(own == aarch64 ? x86_64 : aarch64, elf.data() + machineOffset);
    return elf;
}
}

class BrokenPluginsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void brokenFile_data();
    void brokenFile();
    void managerKeepsOnlyTheGoodPlugin();
    void modelShowsTheGoodPlugin();

private:
    // The broken files, by name, with their contents.
    QMap<QString, QByteArray> brokenFiles() const;
    QString folder() const;

    QTemporaryDir m_dir;
};

// Qt 6 finds a plugin's metadata in an ELF note of its own machine's architecture: a file cut in
// half still has it (and may even load: the loader maps what is left), one of another
// architecture is not read at all. Qt 5 searches the whole file for it and finds it in neither.
constexpr bool metadataInElfNote = QT_VERSION >= QT_VERSION_CHECK(6, 0, 0);

QMap<QString, QByteArray> BrokenPluginsTest::brokenFiles() const
{
    const QByteArray good = readFile(goodPlugin);
    return {
        {QStringLiteral("empty.so"), QByteArray()},
        {QStringLiteral("headeronly.so"), good.left(64)},
        {QStringLiteral("truncated.so"), good.left(good.size() / 2)},
        {QStringLiteral("wrongarch.so"), otherArchitecture(good)},
        {QStringLiteral("unresolved.so"), readFile(QStringLiteral(ORVEL_FAULT_PLUGIN_DIR "/orveltest_unresolved.so"))},
        {QStringLiteral("refusing.so"), readFile(QStringLiteral(ORVEL_FAULT_PLUGIN_DIR "/orveltest_refusing.so"))},
    };
}

QString BrokenPluginsTest::folder() const
{
    return m_dir.filePath(QStringLiteral("orvel/datasource"));
}

void BrokenPluginsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    QVERIFY(!readFile(goodPlugin).isEmpty());

    QVERIFY(QDir().mkpath(folder()));
    const QMap<QString, QByteArray> files = brokenFiles();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QVERIFY2(it.key() == QLatin1String("empty.so") || !it.value().isEmpty(), qPrintable(it.key()));
        QFile file(folder() + QLatin1Char('/') + it.key());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), qint64(it.value().size()));
    }
    QVERIFY(QFile::copy(goodPlugin, folder() + QStringLiteral("/good.so")));
    QCoreApplication::setLibraryPaths({m_dir.path()});
}

void BrokenPluginsTest::brokenFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("reason");
    // Files without readable plugin metadata are not plugins at all; the others fail to load.
    QTest::newRow("empty") << "empty.so" << false << 0;
    QTest::newRow("only the ELF header") << "headeronly.so" << false << 0;
    QTest::newRow("truncated") << "truncated.so" << metadataInElfNote << -1;
    QTest::newRow("wrong architecture") << "wrongarch.so" << !metadataInElfNote << int(PluginFactory::InvalidPlugin);
    QTest::newRow("unresolved symbol") << "unresolved.so" << true << int(PluginFactory::InvalidPlugin);
    QTest::newRow("factory makes nothing") << "refusing.so" << true << int(PluginFactory::InvalidInstantiation);
}

// Alone in a folder, each broken file is skipped or fails with a reason naming the file.
void BrokenPluginsTest::brokenFile()
{
    QFETCH(QString, fileName);
    QFETCH(bool, listed);
    QFETCH(int, reason);

    QTemporaryDir single;
    QVERIFY(single.isValid());
    const QString path = single.filePath(fileName);
    QVERIFY(QFile::copy(folder() + QLatin1Char('/') + fileName, path));

    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(single.path());
    QCOMPARE(plugins.size(), listed ? 1 : 0);
    if (!listed) {
        return;
    }
    QCOMPARE(plugins.first().fileName(), path);
    const auto result = PluginFactory::instantiatePlugin<BasePersonsDataSource>(plugins.first());
    if (reason < 0) {
        return; // whether it loads depends on what the cut kept; it must only not crash
    }
    QVERIFY(!result.plugin);
    QCOMPARE(int(result.errorReason), reason);
    QVERIFY2(result.errorText.contains(path), qPrintable(result.errorText));
}

// One warning per plugin that failed; the good plugin is filed under its source id.
void BrokenPluginsTest::managerKeepsOnlyTheGoodPlugin()
{
    QStringList failing{QStringLiteral("refusing.so"), QStringLiteral("unresolved.so")};
    if (!metadataInElfNote) {
        failing.append(QStringLiteral("wrongarch.so"));
    }
    for (const QString &name : qAsConst(failing)) {
        const QString path = QRegularExpression::escape(folder() + QLatin1Char('/') + name);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to create data source  \".*%1.*\" \"%1\"$").arg(path)));
    }

    const QList<BasePersonsDataSource *> sources = PersonPluginManager::dataSourcePlugins();
    QCOMPARE(sources.size(), 1);
    auto source = dynamic_cast<OrvelTest::FakeContactSource *>(sources.first());
    QVERIFY(source);
    QCOMPARE(PersonPluginManager::dataSource(QStringLiteral("fakeplugin")), source);
    QVERIFY(!PersonPluginManager::dataSource(QStringLiteral("unresolved")));
}

void BrokenPluginsTest::modelShowsTheGoodPlugin()
{
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy initialized(&model, &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 0), PersonsModel::PersonUriRole).toString(), QStringLiteral("fakeplugin://1"));
    QCOMPARE(model.data(model.index(1, 0), PersonsModel::PersonUriRole).toString(), QStringLiteral("fakeplugin://2"));
    QVERIFY(initialized.wait());
    QCOMPARE(initialized.count(), 1);
    QCOMPARE(initialized.at(0).at(0).toBool(), true);
    QVERIFY(model.isInitialized());
}

QTEST_GUILESS_MAIN(BrokenPluginsTest)

#include "tst_brokenplugins.moc"
