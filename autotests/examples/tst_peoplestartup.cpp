/*
 * Runs the built People programs as child processes and judges them from outside: by exit status,
 * by what they print and by the files they leave behind. The data functions feed rows to the test
 * of the same name, and the paths of the programs and of the sample come in as compile-time
 * macros. Each test makes its own temporary folder and gives the child an environment that points
 * there, so the tests share no state and need no order. A child that hangs fails its test through
 * the time limit on waiting for it.
 */
#include <QDir>
#include <QFile>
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
        // This row exists where the build defines the macro; without it the test runs for the
        // widgets program alone.
        QTest::newRow("qml") << QStringLiteral(ORVEL_PEOPLE_QML_EXE);
#endif
    }

    void startsOnTheSample()
    {
        QFETCH(QString, program);

        // Declared before the process and so destroyed after it: when a check returns early,
        // QProcess's destructor ends the child before the folder is removed.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(runtime));
        // Qt expects a runtime folder that its owner alone can enter. Looser permissions can make
        // it print a warning, which the check of standard error below would count as unexpected.
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        // The last check of this test looks for a folder below this path, so the two must stay in
        // step.
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Logging rules inherited from the caller's shell could turn on debug output, and any
        // extra line on standard error fails this test.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("ORVEL_VCARD_PATH"));

        // The folder sample/ is not created here, so finding the database file afterwards also
        // shows that the program makes the missing parent folder.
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
        // False after two minutes, and also when the program could not be started; errorString()
        // tells the two apart.
        QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(errors));

        // The offscreen platform's own notice is the one message expected.
        QStringList unexpected = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        unexpected.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));

        const QImage image(picture);
        QVERIFY(!image.isNull());
        // A picture can load and still show a collapsed window; the lower bound rules that out.
        QVERIFY(image.width() >= 400 && image.height() >= 300);

        QVERIFY(QFileInfo(database).isFile());
        // The database was named with --db, so nothing may appear in the default data folder.
        QVERIFY(!QFileInfo::exists(home + QLatin1String("/data/orvel")));
    }

    // A folder that is not there opens the window all the same, which names the folder (as
    // the window tests check) instead of leaving the user with an error on the terminal.
    void opensOnAMissingFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString picture = dir.filePath(QStringLiteral("window.png"));
        QProcess process;
        process.setProcessEnvironment(isolatedEnvironment(dir));
        // The folder "missing" is named but not created, which is the case under test.
        process.start(QStringLiteral(ORVEL_PEOPLE_EXE), {QStringLiteral("--db"), dir.filePath(QStringLiteral("persondb")),
                                                         QStringLiteral("--source-dir"), dir.filePath(QStringLiteral("missing")),
                                                         QStringLiteral("--screenshot"), picture});
        QVERIFY(process.waitForFinished(120000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        // The exit code alone would not show that a window was drawn; a picture that loads does.
        QVERIFY(!QImage(picture).isNull());
    }

    // The folder chosen in the window is read on the next start, unless --source-dir names one,
    // whatever other sources --source names.
    void readsTheRememberedFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("select");
        QTest::addColumn<bool>("found");

        const QStringList work{QStringLiteral("--source-dir"), QStringLiteral(ORVEL_SAMPLE_DIR "/work")};
        // Anton Novák is in personal/ only, Felix Hartmann in work/ only.
        QTest::newRow("remembered folder") << QStringList() << QStringLiteral("Anton Novák") << true;
        // Shows that the remembered folder personal/ is read alone: a person from work/ must not
        // turn up.
        QTest::newRow("only the remembered folder") << QStringList() << QStringLiteral("Felix Hartmann") << false;
        QTest::newRow("--source-dir wins") << work << QStringLiteral("Felix Hartmann") << true;
        // Together with the row above, this shows that the argument replaces the remembered folder
        // and does not add to it.
        QTest::newRow("--source-dir alone") << work << QStringLiteral("Anton Novák") << false;
        // Naming another source adds it; the folder is still read.
        const QStringList withCardDav = QStringList{QStringLiteral("--source"), QStringLiteral("carddav")} + work;
        QTest::newRow("--source carddav --source-dir") << withCardDav << QStringLiteral("Felix Hartmann") << true;
    }

    void readsTheRememberedFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, select);
        QFETCH(bool, found);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QProcessEnvironment env = isolatedEnvironment(dir);
        // QFile creates a file but not the folders above it, so the folder has to exist before
        // open().
        QVERIFY(QDir().mkpath(env.value(QStringLiteral("XDG_CONFIG_HOME")) + QLatin1String("/orvel")));
        QFile settings(env.value(QStringLiteral("XDG_CONFIG_HOME")) + QLatin1String("/orvel/orvel-people.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // QSettings keeps a key without a group under [General] in its INI format, so this file
        // looks like one the program saved in an earlier run.
        settings.write("[General]\naddressBookFolder=" ORVEL_SAMPLE_DIR "/personal\n");
        // Closed before the child starts, so that the buffered text is on disk when the program
        // reads its settings.
        settings.close();

        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_PEOPLE_EXE), arguments + QStringList{
            QStringLiteral("--db"), dir.filePath(QStringLiteral("persondb")), QStringLiteral("--select"), select,
            QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("window.png"))});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        // The exit code is 0 whether or not the person was found, so the message decides. In the
        // row "--source-dir alone", Anton Novák is not in work/, the message appears, and the
        // negated contains() gives false, which equals the row's found.
        QCOMPARE(!errors.contains(QLatin1String("no person matches")), found);
    }

    // --help and --version answer on a terminal without a display, as QCoreApplication would.
    void helpWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");

        QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("--source-dir <folder>");
        QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("--screenshot <png>");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("orvel-people ");
    }

    void helpWithoutADisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = isolatedEnvironment(dir);
        // isolatedEnvironment() has just set the offscreen platform, which would hide a need for a
        // display, so it is taken out again together with both display variables.
        for (const QString &name : {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
            env.remove(name);
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_PEOPLE_EXE), {option});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardOutput()).contains(expected));
    }

private:
    // The offscreen platform, and a home of its own so that nothing reads the user's settings.
    static QProcessEnvironment isolatedEnvironment(const QTemporaryDir &dir)
    {
        // Starts from the caller's environment, so that settings such as the library search path
        // still reach the child; the lines below replace just the entries that lead to user data.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // These folders are named here but not created. A test that puts a file into one has to
        // make it first, as readsTheRememberedFolder() does.
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("ORVEL_VCARD_PATH"));
        return env;
    }
};

// A QCoreApplication is enough, as the windows live in the child processes and QImage loads a
// picture without a GUI application.
QTEST_GUILESS_MAIN(PeopleStartupTest)

#include "tst_peoplestartup.moc"
