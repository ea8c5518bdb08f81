/*
 * Checks how texts are looked up by domain and context, how placeholders are filled, and which
 * folder the catalogs are read from. The first two are tested inside this process, which needs its
 * language and catalogs set before it starts. For the third, otherProcesses() starts this same
 * program again with a prepared environment, and main() sends that run to printTranslations()
 * instead of the tests. The helper reports translations on standard output and the path of the
 * loaded library on standard error, and the parent checks both.
 */
#include "orveli18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <dlfcn.h>

// The program runs as its own helper with "--translate": the catalog folder is bound once per
// process, so every other folder needs a process of its own.
namespace
{
const char helperFlag[] = "--translate";

// Which translation library the helper runs with: the build tree's, or a copy elsewhere.
enum LibraryCopy { BuildTree, Copied, CopiedWithCatalogs };

// Prints one text per line, in the order of the lists in otherProcesses_data(). One lookup has no
// context and the other has one, so a helper run covers both kinds.
int printTranslations()
{
    QTextStream out(stdout);
    out << Orvel::i18n("Duplicates Manager") << '\n' << Orvel::i18nc("@title:column", "E-mail") << '\n';
    // Where the library came from, so that the test knows a copy was used.
    Dl_info info;
    // dladdr() finds the shared object that contains an address, here that of a library function.
    // The path goes to standard error to keep it out of the compared lines.
    if (dladdr(reinterpret_cast<void *>(&Orvel::i18nd), &info) != 0 && info.dli_fname) {
        QTextStream(stderr) << "loaded from " << QFile::decodeName(info.dli_fname) << '\n';
    }
    return 0;
}
}

// QTest stores table values by their meta type, so the enum must be declared before
// addColumn<LibraryCopy>() can use it. The macro has to stand at global scope.
Q_DECLARE_METATYPE(LibraryCopy)

class I18nTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Makes QStandardPaths answer with separate test folders, away from the user's own files.
        // Helper runs don't get here, as main() returns earlier.
        QStandardPaths::setTestModeEnabled(true);
    }

    // The test runs with LC_ALL=C.UTF-8, LANGUAGE=de and the build tree's catalogs.
    void translate_data()
    {
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");

        const QByteArray orvel("orvel5");
        QTest::newRow("translated") << orvel << QByteArray() << QByteArray("Duplicates Manager") << QStringLiteral("Duplikatverwaltung");
        QTest::newRow("translated, non-ASCII") << orvel << QByteArray() << QByteArray("Select contacts to be merged")
                                               << QStringLiteral("Zusammenzuführende Kontakte auswählen");
        QTest::newRow("with context") << orvel << QByteArray("@title:column") << QByteArray("E-mail") << QStringLiteral("E-Mail");
        QTest::newRow("other context") << orvel << QByteArray("E-mail field label") << QByteArray("E-mail") << QStringLiteral("E-Mail");
        // The catalog's text differs from the source only in one capital letter: "E-Mail" is
        // translated, "E-mail" is the source handed back.
        QTest::newRow("context only in the catalog") << orvel << QByteArray() << QByteArray("E-mail") << QStringLiteral("E-mail");
        // gettext joins context and text into one key. On a miss only the text may come back,
        // without the context.
        QTest::newRow("unknown context") << orvel << QByteArray("no such context") << QByteArray("Name") << QStringLiteral("Name");
        QTest::newRow("untranslated") << orvel << QByteArray() << QByteArray("Not in any catalog") << QStringLiteral("Not in any catalog");
        QTest::newRow("untranslated, non-ASCII") << orvel << QByteArray("ctx") << QByteArray("Grüße") << QStringLiteral("Grüße");
        // The empty msgid would answer the catalog header.
        QTest::newRow("empty text") << orvel << QByteArray() << QByteArray("") << QString();
        QTest::newRow("empty text with context") << orvel << QByteArray("@title:column") << QByteArray("") << QString();
        QTest::newRow("other domain") << QByteArray("orvel-no-such-domain") << QByteArray() << QByteArray("Duplicates Manager")
                                      << QStringLiteral("Duplicates Manager");
    }

    void translate()
    {
        QFETCH(QByteArray, domain);
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        // A null context selects the function without a context. In gettext an empty context is a
        // different key from none.
        const QString translated = context.isNull() ? Orvel::i18nd(domain.constData(), text.constData())
                                                    : Orvel::i18ndc(domain.constData(), context.constData(), text.constData());
        QCOMPARE(translated, expected);
        // The short forms take no domain, so they can be compared only in rows that name the
        // library's own one.
        if (domain == "orvel5") {
            QCOMPARE(context.isNull() ? Orvel::i18n(text.constData()) : Orvel::i18nc(context.constData(), text.constData()), expected);
        }
    }

    // Placeholders are filled by number, all at once.
    void placeholders_data()
    {
        // The texts are already formatted while the table is built, because the calls differ in
        // the number and types of their arguments and a column holds one type.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("translated with context") << Orvel::i18nc("name: merge reasons", "%1: %2", QStringLiteral("Ann"), "Name, E-Mail")
                                                 << QStringLiteral("Ann: Name, E-Mail");
        QTest::newRow("translated error text") << Orvel::i18n("PluginFactory could not create a %1 instance from %2", "A::B", QStringLiteral("/p/x.so"))
                                               << QStringLiteral("PluginFactory konnte keine Instanz von A::B aus /p/x.so erzeugen");
        QTest::newRow("by number, not by position") << Orvel::i18n("%2 before %1", "a", "b") << QStringLiteral("b before a");
        // Filling one placeholder after the other would give "%2 and %2" first and then "x and x".
        QTest::newRow("argument holding a placeholder") << Orvel::i18n("%1 and %2", "%2", "x") << QStringLiteral("%2 and x");
        QTest::newRow("repeated placeholder") << Orvel::i18n("%1, %1!", "hey") << QStringLiteral("hey, hey!");
        QTest::newRow("numbers") << Orvel::i18n("%1 of %2 at %3", 3, 10u, 2.5) << QStringLiteral("3 of 10 at 2.5");
        // The second number doesn't fit into 32 bits, so a narrowed argument would show.
        QTest::newRow("negative and long") << Orvel::i18n("%1 %2", -7, 12345678901LL) << QStringLiteral("-7 12345678901");
        QTest::newRow("missing argument stays") << Orvel::i18n("%1 %2", "a") << QStringLiteral("a %2");
        QTest::newRow("no arguments") << Orvel::i18n("100% %1") << QStringLiteral("100% %1");
        // Only a percent sign followed by the number of a given argument is replaced; %0, %a and
        // "50% " stay.
        QTest::newRow("percent signs") << Orvel::i18n("%0 %a 50% %1", "x") << QStringLiteral("%0 %a 50% x");
        // With ten arguments, %10 means the tenth and not %1 followed by a zero.
        QTest::newRow("two-digit placeholder") << Orvel::i18n("%10 %1", 1, 2, 3, 4, 5, 6, 7, 8, 9, "ten") << QStringLiteral("ten 1");
        // With a single argument the same %10 is read as %1 and a literal 0, which gives "one0".
        QTest::newRow("digit after a placeholder") << Orvel::i18n("%10", "one") << QStringLiteral("one0");
    }

    void placeholders()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // A process whose catalog folder lacks the catalog, or whose language has none, gets the
    // texts back. Without ORVEL_LOCALE_DIR the build tree's library reads the build tree's
    // catalogs, and a copy of it elsewhere (as installed) those below its own folder only.
    void otherProcesses_data()
    {
        QTest::addColumn<QString>("localeDir");
        QTest::addColumn<QString>("language");
        QTest::addColumn<LibraryCopy>("library");
        QTest::addColumn<QStringList>("expected");
        // Null and empty differ in this table: null removes ORVEL_LOCALE_DIR from the helper's
        // environment, empty points it at the scratch folder, which has no catalogs.
        const QString unset;
        const QString empty = QStringLiteral("");
        const QStringList german{QStringLiteral("Duplikatverwaltung"), QStringLiteral("E-Mail")};
        const QStringList english{QStringLiteral("Duplicates Manager"), QStringLiteral("E-mail")};
        const QString de = QStringLiteral("de");
        QTest::newRow("build catalogs") << QStringLiteral(ORVEL_TEST_LOCALE_DIR) << de << BuildTree << german;
        QTest::newRow("folder without catalogs") << empty << de << BuildTree << english;
        QTest::newRow("language without catalog") << QStringLiteral(ORVEL_TEST_LOCALE_DIR) << QStringLiteral("fr") << BuildTree << english;
        QTest::newRow("build tree, no folder given") << unset << de << BuildTree << german;
        QTest::newRow("build tree, no folder given, other language") << unset << QStringLiteral("fr") << BuildTree << english;
        QTest::newRow("copied library") << unset << de << Copied << english;
        QTest::newRow("copied library with its catalogs") << unset << de << CopiedWithCatalogs << german;
        // A folder given by the variable counts for a copied library too, although nothing lies
        // below its own folder.
        QTest::newRow("copied library, folder given") << QStringLiteral(ORVEL_TEST_LOCALE_DIR) << de << Copied << german;
    }

    void otherProcesses()
    {
        QFETCH(QString, localeDir);
        QFETCH(QString, language);
        QFETCH(LibraryCopy, library);
        QFETCH(QStringList, expected);

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test process may itself run with the variable set, so leaving it out of the map
        // takes an explicit removal.
        if (localeDir.isNull()) {
            environment.remove(QStringLiteral("ORVEL_LOCALE_DIR"));
        } else {
            environment.insert(QStringLiteral("ORVEL_LOCALE_DIR"), localeDir.isEmpty() ? scratch.path() : localeDir);
        }
        environment.insert(QStringLiteral("LANGUAGE"), language);
        // LC_ALL outranks LANG and the other LC_ variables, so the machine's locale doesn't
        // influence the helper.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

        if (library != BuildTree) {
            // Deep enough that the catalogs' folder, relative to the library's, stays inside.
            const QString libraryDir = scratch.filePath(QStringLiteral("a/b/c/lib"));
            QVERIFY(QDir().mkpath(libraryDir));
            // The dynamic linker searches for the soname recorded in the program, so the copy must
            // have exactly that file name.
            QVERIFY(QFile::copy(QStringLiteral(ORVEL_TEST_PLATFORM_LIBRARY), libraryDir + QLatin1String("/" ORVEL_TEST_PLATFORM_SONAME)));
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryDir);
            if (library == CopiedWithCatalogs) {
                const QString catalogs = QDir::cleanPath(libraryDir + QLatin1String("/" ORVEL_TEST_LOCALE_FROM_LIBDIR "/de/LC_MESSAGES"));
                // cleanPath() has folded any ".." parts, so this tests the real target. From
                // a/b/c/lib four steps up still end in the scratch folder; a fifth would leave it
                // and fail here, before anything is written.
                QVERIFY(catalogs.startsWith(scratch.path()));
                QVERIFY(QDir().mkpath(catalogs));
                QVERIFY(QFile::copy(QStringLiteral(ORVEL_TEST_LOCALE_DIR "/de/LC_MESSAGES/orvel5.mo"), catalogs + QLatin1String("/orvel5.mo")));
            }
        }

        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.start(QCoreApplication::applicationFilePath(), {QLatin1String(helperFlag)});
        // Also false when the helper could not be started. The limit is two minutes.
        QVERIFY(helper.waitForFinished(120000));
        // printTranslations() returns 0, so another code means that the helper didn't get that
        // far, for instance because a library was not found.
        QCOMPARE(helper.exitCode(), 0);
        const QString output = QString::fromUtf8(helper.readAllStandardOutput());
        // The output ends with a newline, which would otherwise add an empty third part to the
        // list.
        QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        if (library != BuildTree) {
            // Two of the rows with a copy expect German, which the build tree's library would
            // print as well. Only the reported path proves that LD_LIBRARY_PATH took effect.
            QVERIFY2(helper.readAllStandardError().contains("loaded from " + scratch.path().toUtf8()), "the helper did not use the copy");
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before qExec(), which would reject the flag as an unknown option.
    if (argc == 2 && qstrcmp(argv[1], helperFlag) == 0) {
        return printTranslations();
    }
    I18nTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_i18n.moc"
