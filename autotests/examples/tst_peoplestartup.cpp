#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Both applications start on the bundled sample as the README runs them, load it, save a
// picture of their window and quit, without a warning and without touching the user's data.
class PeopleStartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsOnTheSample_data()
    {
        QTest::addColumn<QString>("program");

        QTest::newRow("widgets") << QStringLiteral(ORVEL_PEOPLE_EXE);
#ifdef ORVEL_PEOPLE_QML_EXE
        QTest::newRow("qml") << QStringLiteral(ORVEL_PEOPLE_QML_EXE);
#endif
    }

    void startsOnTheSample()
    {
        QFETCH(QString, program);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("ORVEL_VCARD_PATH"));

        const QString database = dir.filePath(QStringLiteral("sample/persondb"));
        const QString picture = dir.filePath(QStringLiteral("window.png"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(program, {QStringLiteral("--db"), database,
                                QStringLiteral("--source-dir"), QStringLiteral(ORVEL_SAMPLE_DIR "/personal"),
                                QStringLiteral("--source-dir"), QStringLiteral(ORVEL_SAMPLE_DIR "/work"),
                                QStringLiteral("--select"), QStringLiteral("Lena Vogt"),
                                QStringLiteral("--screenshot"), picture});
        QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(errors));

        // The offscreen platform's own notice is the one message expected.
        QStringList unexpected = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        unexpected.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));

        const QImage image(picture);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 400 && image.height() >= 300);

        QVERIFY(QFileInfo(database).isFile());
        QVERIFY(!QFileInfo::exists(home + QLatin1String("/data/orvel")));
    }

    // A folder that is not there is refused before anything is opened.
    void refusesAMissingFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_PEOPLE_EXE), {QStringLiteral("--db"), dir.filePath(QStringLiteral("persondb")),
                                                         QStringLiteral("--source-dir"), dir.filePath(QStringLiteral("missing"))});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(QLatin1String("no such folder")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("persondb"))));
    }
};

QTEST_GUILESS_MAIN(PeopleStartupTest)

#include "tst_peoplestartup.moc"
