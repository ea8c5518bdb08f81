// The orvel command's writes into vCard books that the source refuses: they fail with the
// source's reason and leave every file as it was.

#include "../tools/orvelprocess.h"

#include <QDirIterator>
#include <QTest>

class VCardCommandTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusedWritesSayWhy_data();
    void refusedWritesSayWhy();
};

namespace
{
// The UID in this URI is also the base name of the sample file whose size the last data row
// measures, so the two have to change together.
const QString s_lena = QStringLiteral("vcard://work/0b3510b0-b46e-41da-b170-17a6205738d1");

// Each file's path goes in ahead of its bytes, so a card file that was added, removed or renamed
// shows up in the comparison just as an edited one does. A file that cannot be opened counts as
// "unreadable" instead of passing for an empty one.
QByteArray allCards(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // QDirIterator promises no order; without the sort, two snapshots of the same files could
    // differ.
    files.sort();
    QByteArray all;
    for (const QString &path : qAsConst(files)) {
        QFile file(path);
        all += path.toUtf8() + '\n' + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable")) + '\n';
    }
    return all;
}
}

void VCardCommandTest::refusedWritesSayWhy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("readLimit"); // bytes; empty: as built
    QTest::addColumn<QString>("message");

    QTest::newRow("set, bell in the name") << QStringList{QStringLiteral("set"), s_lena, QStringLiteral("name=Lena\aVogt")} << QByteArray()
                                           << QStringLiteral("orvel: set: the address book of %1 did not take name: name holds the control "
                                                             "character U+0007, which a vCard value cannot carry")
                                                  .arg(s_lena);
    QTest::newRow("set, escape in an e-mail address")
        << QStringList{QStringLiteral("set"), s_lena, QStringLiteral("email=lena\x1b@example.org")} << QByteArray()
        << QStringLiteral("did not take email: email holds the control character U+001B, which a vCard value cannot carry");
    QTest::newRow("add, control character in the name")
        << QStringList{QStringLiteral("add"), QStringLiteral("name=New\x01One")} << QByteArray()
        << QStringLiteral("orvel: no data source added the contact: name holds the control character U+0001, which a vCard value cannot carry");
    // The card's file holds a photo of a few kilobytes: a longer name takes it over the limit.
    QTest::newRow("set, file would grow over the read limit")
        << QStringList{QStringLiteral("set"), s_lena, QStringLiteral("name=") + QString(3000, QLatin1Char('x'))}
        << QByteArray::number(QFileInfo(QStringLiteral(ORVEL_SAMPLE_DIR "/work/0b3510b0-b46e-41da-b170-17a6205738d1.vcf")).size() + 1000)
        << QStringLiteral("bytes up to which a file is read as an address book; nothing was written");
}

void VCardCommandTest::refusedWritesSayWhy()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, readLimit);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The last row allows 1000 bytes more than the sample file has, so the file as it stands still
    // reads, while a name of 3000 characters takes the new text past the limit. The other rows
    // leave the limit alone.
    if (!readLimit.isEmpty()) {
        sandbox.environment.insert(QStringLiteral("ORVEL_VCARD_MAX_FILE_SIZE"), QString::fromLatin1(readLimit));
    }
    const QByteArray before = allCards(sandbox.addressBooks());

    const OrvelRun run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, 1);
    // A substring check, since some rows give just the telling part of the message, such as its
    // end.
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // A refusal is reported once: a second line would mean that a later stage complained about the
    // same write.
    QCOMPARE(run.errorLines().size(), 1);
    QCOMPARE(allCards(sandbox.addressBooks()), before);
    // Still read, every card of it.
    QVERIFY(sandbox.run({QStringLiteral("show"), s_lena}).out.contains("Lena Vogt"));
}

QTEST_GUILESS_MAIN(VCardCommandTest)

#include "tst_vcardcommand.moc"
