/*
 * Runs the built applications as child processes and checks which texts they put on screen. For
 * every data row the test creates a temporary home, builds an environment that asks for German and
 * loads a text dump plugin, and starts the program on the sample contacts. The program has to end
 * by itself with exit code 0. Only then is the dump file read, one text per line, and searched for
 * the expected German texts and for English ones that must be absent.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

namespace
{
// Whether the system has the German locale: then the applications run in it, as a German
// user's do; without it LANGUAGE alone chooses the catalog.
bool hasGermanLocale()
{
    // A null second argument only asks for the current locale. The returned string belongs to the
    // C library and a later setlocale() may overwrite it, so it is copied before the next call.
    const char *before = std::setlocale(LC_ALL, nullptr);
    const QByteArray saved(before ? before : "C");
    const bool has = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // setlocale() acts on the whole process, so the probe has to be undone or the test itself
    // would go on in German.
    std::setlocale(LC_ALL, saved.constData());
    return has;
}
}

// Each application, started from the build tree by a German user (no ORVEL_LOCALE_DIR), shows
// its menus and window in German.
class GermanAppsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void speaksGerman_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("german");
        QTest::addColumn<QStringList>("english");

        // The ampersands mark keyboard shortcuts and are part of the text compared.
        QTest::newRow("People") << QStringLiteral(ORVEL_PEOPLE_EXE)
                                << QStringList{QStringLiteral("&Personen"), QStringLiteral("&Bearbeiten"), QStringLiteral("&Einstellungen"),
                                               QStringLiteral("Duplikate suchen…"), QStringLiteral("Ordner wählen…"), QStringLiteral("Beenden"),
                                               QStringLiteral("Name, E-Mail, Telefon suchen")}
                                << QStringList{QStringLiteral("&Edit"), QStringLiteral("&Settings"), QStringLiteral("Find duplicates…"),
                                               QStringLiteral("Quit"), QStringLiteral("Search name, e-mail, phone")};
#ifdef ORVEL_PEOPLE_QML_EXE
        QTest::newRow("People QML") << QStringLiteral(ORVEL_PEOPLE_QML_EXE)
                                    << QStringList{QStringLiteral("Name, E-Mail, Telefon suchen"), QStringLiteral("Ausgewählte zusammenführen"),
                                                   QStringLiteral("Erneut suchen"),
                                                   QStringLiteral("Rückgängig")}
                                    << QStringList{QStringLiteral("Search name, e-mail, phone"), QStringLiteral("Merge selected"),
                                                   QStringLiteral("Search again"),
                                                   QStringLiteral("Undo")};
#endif
    }

    void speaksGerman()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, german);
        QFETCH(QStringList, english);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(runtime));
        // A runtime directory must belong to its user alone (mode 0700); Qt complains about one
        // with wider permissions.
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString dump = dir.filePath(QStringLiteral("texts"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ORVEL_LOCALE_DIR"));
        env.remove(QStringLiteral("ORVEL_VCARD_PATH"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
        // LC_ALL outranks LANG and the other LC_ variables, so whatever the developer's machine
        // sets there has no effect.
        env.insert(QStringLiteral("LC_ALL"), hasGermanLocale() ? QStringLiteral("de_DE.UTF-8") : QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ORVEL_TEXT_DUMP_PLUGIN_DIR));
        // QGuiApplication loads the plugins named here when it starts, so the program needs no
        // code of its own for the dump.
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("orveltextdump"));
        env.insert(QStringLiteral("ORVEL_TEXT_DUMP"), dump);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(program, {QStringLiteral("--db"), dir.filePath(QStringLiteral("persondb")),
                                QStringLiteral("--source-dir"), QStringLiteral(ORVEL_SAMPLE_DIR "/personal"),
                                QStringLiteral("--source-dir"), QStringLiteral(ORVEL_SAMPLE_DIR "/work")});
        // This also fails when the program could not be started at all; the error string tells
        // that apart from the two-minute limit.
        QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        // An exit code means something only after a normal exit, so the status is checked first.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(errors));

        QFile file(dump);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        // Each line is compared as a whole: "Quit" matches a line "Quit" but not a longer text
        // that contains the word.
        const QStringList texts = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &text : qAsConst(german)) {
            QVERIFY2(texts.contains(text), qPrintable(QStringLiteral("\"%1\" not shown; shown:\n%2").arg(text, texts.join(QLatin1Char('\n')))));
        }
        for (const QString &text : qAsConst(english)) {
            QVERIFY2(!texts.contains(text), qPrintable(QStringLiteral("\"%1\" shown in English").arg(text)));
        }
    }
};

// The windows live in the child processes, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(GermanAppsTest)

#include "tst_germanapps.moc"
