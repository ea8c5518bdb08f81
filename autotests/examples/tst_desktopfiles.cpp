// The applications' menu entries, AppStream metainfo and icon: valid for the desktop's own
// validators, naming programs and icons that exist, and installed where desktops look.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{
struct Output {
    int exitCode = -1;
    QString text;
};

Output run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Output result;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.text = QString::fromUtf8(process.readAll());
    return result;
}

QString source(const QString &relative)
{
    return QStringLiteral(ORVEL_SOURCE_DIR "/") + relative;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of KEY in the [Desktop Entry] group (QSettings would split lists at ';').
QString desktopValue(const QString &path, const QString &key)
{
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)), QRegularExpression::MultilineOption);
    return line.match(readFile(path)).captured(1);
}

QString xmlElement(const QString &xml, const QString &element)
{
    const QRegularExpression pattern(QStringLiteral("<%1(?: [^>]*)?>([^<]*)</%1>").arg(element));
    return pattern.match(xml).captured(1);
}

void addApplications()
{
    QTest::addColumn<QString>("desktopFile");
    QTest::addColumn<QString>("metainfo");
    QTest::addColumn<QString>("program");

    QTest::newRow("People") << source(QStringLiteral("examples/people/org.quendal.orvel.People.desktop"))
                            << source(QStringLiteral("examples/people/org.quendal.orvel.People.metainfo.xml"))
                            << QStringLiteral("orvel-people");
#ifdef ORVEL_TEST_PEOPLE_QML
    QTest::newRow("People (QML)") << source(QStringLiteral("examples/peopleqml/org.quendal.orvel.PeopleQml.desktop"))
                                  << source(QStringLiteral("examples/peopleqml/org.quendal.orvel.PeopleQml.metainfo.xml"))
                                  << QStringLiteral("orvel-people-qml");
#endif
}
}

class DesktopFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validators_data() { addApplications(); }
    void validators()
    {
        QFETCH(QString, desktopFile);
        QFETCH(QString, metainfo);

        const QString desktopValidator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (desktopValidator.isEmpty() || appstream.isEmpty()) {
            QSKIP("desktop-file-validate or appstreamcli is not installed (desktop-file-utils, appstream)");
        }
        // Both print hints as well as errors: any output at all is a finding.
        const Output desktop = run(desktopValidator, {desktopFile});
        QVERIFY2(desktop.exitCode == 0 && desktop.text.isEmpty(), qPrintable(desktop.text));
        // --strict fails on warnings too; the network is not asked (the screenshots' URLs are
        // checked where they are published).
        const Output validated = run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict"), metainfo});
        QVERIFY2(validated.exitCode == 0, qPrintable(validated.text));
    }

    // The entry starts the program the build makes, shows an icon the project has, and the
    // metainfo describes that entry, for this version.
    void entriesNameWhatExists_data() { addApplications(); }
    void entriesNameWhatExists()
    {
        QFETCH(QString, desktopFile);
        QFETCH(QString, metainfo);
        QFETCH(QString, program);

        QCOMPARE(desktopValue(desktopFile, QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0), program);
        QVERIFY(QFileInfo(QStringLiteral(ORVEL_BIN_DIR "/") + program).isExecutable());
        const QString icon = desktopValue(desktopFile, QStringLiteral("Icon"));
        QVERIFY(QFileInfo::exists(source(QStringLiteral("examples/people/%1.svg").arg(icon))));

        const QString xml = readFile(metainfo);
        const QString id = xmlElement(xml, QStringLiteral("id"));
        QCOMPARE(id + QLatin1String(".desktop"), QFileInfo(desktopFile).fileName());
        QCOMPARE(xmlElement(xml, QStringLiteral("launchable")), QFileInfo(desktopFile).fileName());
        QCOMPARE(xmlElement(xml, QStringLiteral("icon")), icon);
        QCOMPARE(xmlElement(xml, QStringLiteral("binary")), program);
        QCOMPARE(QFileInfo(metainfo).fileName(), id + QLatin1String(".metainfo.xml"));
        const QRegularExpression release(QStringLiteral("<release version=\"([^\"]+)\""));
        QCOMPARE(release.match(xml).captured(1), QStringLiteral(ORVEL_VERSION_STRING));
    }

    // cmake --install puts them where desktops, man and the shells look; only the Qt 5 build
    // installs the programs, so that both builds share a prefix.
    void installed()
    {
        QTemporaryDir prefix;
        const Output installed = run(QStringLiteral(ORVEL_CMAKE_COMMAND),
                                     {QStringLiteral("--install"), QStringLiteral(ORVEL_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()});
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.text));

        // The zsh folder is the builder's to choose (Debian's zsh reads vendor-completions).
        const QString zshDir = QStringLiteral(ORVEL_ZSHCOMPLETIONDIR);
        const QStringList files = {
            QStringLiteral("bin/orvel-people"),
            QStringLiteral("share/applications/org.quendal.orvel.People.desktop"),
            QStringLiteral("share/metainfo/org.quendal.orvel.People.metainfo.xml"),
            QStringLiteral("share/icons/hicolor/scalable/apps/org.quendal.orvel.People.svg"),
            QStringLiteral("share/man/man1/orvel.1"),
            QStringLiteral("share/man/man1/orvel-people.1"),
            QStringLiteral("share/bash-completion/completions/orvel"),
            zshDir + QStringLiteral("/_orvel"),
        };
        // The QML application's files come with it only: a build without the QML module leaves
        // them out.
        const QStringList qmlFiles = {
            QStringLiteral("bin/orvel-people-qml"),
            QStringLiteral("share/applications/org.quendal.orvel.PeopleQml.desktop"),
            QStringLiteral("share/metainfo/org.quendal.orvel.PeopleQml.metainfo.xml"),
            QStringLiteral("share/man/man1/orvel-people-qml.1"),
        };
#ifdef ORVEL_TEST_PEOPLE_QML
        const bool qmlBuilt = true;
#else
        const bool qmlBuilt = false;
#endif
        for (const QString &file : files + qmlFiles) {
            const bool exists = QFileInfo::exists(prefix.filePath(file));
            const bool expected = ORVEL_QT_MAJOR == 5 && (qmlBuilt || !qmlFiles.contains(file));
            QVERIFY2(exists == expected, qPrintable(file + (exists ? QLatin1String(" is installed") : QLatin1String(" is missing"))));
        }
    }
};

QTEST_GUILESS_MAIN(DesktopFilesTest)
#include "tst_desktopfiles.moc"
