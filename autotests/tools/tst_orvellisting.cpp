// The listing commands of orvel (persons, show, duplicates) on the sample address book.

#include "orvelprocess.h"

#include <QCollator>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

// Runs the listing commands of orvel and checks their plain and JSON output against the sample
// cards and against each other. Expected values are mostly derived at run time: card counts come
// from scanning the sample directory, and groups of namesakes from the persons listing. Plain
// lines are cut into fields by columns(), JSON goes through parseObject() and strings(), which
// turn bad input into empty values that the size and content checks then reject. Tests that add
// cards or use an empty directory do so in their own sandbox, so the test functions do not depend
// on their order.
class OrvelListingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void personsListsEverySampleCard();
    void personsJsonAgreesWithPlain();
    void showPrintsThePropertiesOfAContact();
    void duplicatesGroupsPersonsOfTheSameName();
    void duplicatesJsonAgreesWithPlain();
    void duplicatesPutsEveryNamesakeInOneGroup();
    void emptyAddressBookListsNothing_data();
    void emptyAddressBookListsNothing();
    void controlCharactersStayOnTheirLine();

private:
    int sampleCardCount() const;
};

// Columns of one person line: URI, name, contact count, e-mail addresses.
static QStringList columns(const QString &line)
{
    // Empty parts are kept, so a person without an address still has four fields: "uri, name, 1"
    // and an empty last one. The tests count on exactly four.
    return line.split(QLatin1Char('\t'));
}

static QJsonObject parseObject(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Broken JSON, and valid JSON whose top level is an array, both end as an empty object.
    // Looking up a key in it gives an undefined value, which converts to an empty array or string,
    // so the caller's comparison fails without a crash.
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

static QStringList strings(const QJsonValue &value)
{
    // A value that is not an array gives an empty list, and an item that is not a string gives an
    // empty string at its place, so the number of items is kept.
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        list.append(item.toString());
    }
    return list;
}

void OrvelListingTest::initTestCase()
{
    // Points QStandardPaths in this process at test locations instead of the user's own. Qt Test
    // calls initTestCase before the first test function.
    QStandardPaths::setTestModeEnabled(true);
}

int OrvelListingTest::sampleCardCount() const
{
    int count = 0;
    // ORVEL_SAMPLE_DIR has to be a string literal supplied by the build, since QStringLiteral is
    // applied to it. Subdirectories are searched too, because the cards are not expected to lie in
    // one flat directory.
    QDirIterator it(QStringLiteral(ORVEL_SAMPLE_DIR), {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            // Counts cards, not files: a .vcf file with three BEGIN:VCARD marks adds 3. A file
            // that cannot be opened adds nothing, which would show up as a mismatch with the
            // listing.
            count += file.readAll().count("BEGIN:VCARD");
        }
    }
    return count;
}

// One line per card of the sample, sorted by name, with the four columns.
void OrvelListingTest::personsListsEverySampleCard()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun run = sandbox.run({QStringLiteral("persons")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());

    const QStringList lines = run.lines();
    // A lower bound on the sample keeps the next comparison from passing with zero cards on one
    // side and zero lines on the other.
    QVERIFY(sampleCardCount() > 40);
    QCOMPARE(lines.size(), sampleCardCount());
    QSet<QString> uris;
    QStringList names;
    for (const QString &line : lines) {
        const QStringList fields = columns(line);
        QCOMPARE(fields.size(), 4);
        QVERIFY2(fields.at(0).startsWith(QLatin1String("vcard://")), qPrintable(line));
        QCOMPARE(fields.at(2), QStringLiteral("1"));
        uris.insert(fields.at(0));
        names.append(fields.at(1));
    }
    // The set drops repeated URIs, so equal sizes prove that no contact is listed twice.
    QCOMPARE(uris.size(), lines.size());

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList sorted = names;
    // The sort has to be stable: names that the collator holds equal, such as the two Mia Schröder
    // entries, keep their listed order. An unstable sort could swap names that differ just in case
    // and report a false mismatch.
    std::stable_sort(sorted.begin(), sorted.end(), collator);
    QCOMPARE(names, sorted);

    // A quoted-printable UTF-8 name from the phone export, and a card with several addresses.
    QVERIFY(lines.contains(QStringLiteral("vcard://personal/sha1-d2c074009a4ccd9fca43dbf5442f2cf1c01f449a\tMia Schröder\t1\tmia.s@oldphone.example")));
    const auto anton = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return columns(line).at(1) == QStringLiteral("Anton Novák");
    });
    QVERIFY(anton != lines.cend());
    // The last column joins addresses with a comma and a blank, so three addresses split into
    // three parts. The iterator is checked against cend() before it is dereferenced.
    QCOMPARE(columns(*anton).at(3).split(QStringLiteral(", ")).size(), 3);
}

// --json lists the same persons, in the same order, with the same values.
void OrvelListingTest::personsJsonAgreesWithPlain()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun plain = sandbox.run({QStringLiteral("persons")});
    const OrvelRun json = sandbox.run({QStringLiteral("persons"), QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.err, QByteArray());

    const QJsonArray persons = parseObject(json.out).value(QStringLiteral("persons")).toArray();
    const QStringList lines = plain.lines();
    // Equal sizes are required before the loop, because it uses the JSON index to read the plain
    // lines as well.
    QCOMPARE(persons.size(), lines.size());
    for (int i = 0; i < persons.size(); ++i) {
        const QJsonObject person = persons.at(i).toObject();
        const QStringList fields = columns(lines.at(i));
        QCOMPARE(person.value(QStringLiteral("uri")).toString(), fields.at(0));
        QCOMPARE(person.value(QStringLiteral("name")).toString(), fields.at(1));
        QCOMPARE(QString::number(person.value(QStringLiteral("contactCount")).toInt()), fields.at(2));
        // Here "contacts" is a list of URI strings, unlike the contact objects that show --json
        // gives. For an unmerged person it holds the person's own URI.
        QCOMPARE(strings(person.value(QStringLiteral("contacts"))), QStringList{fields.at(0)});
        // Joining the JSON addresses with the separator of the plain column compares both their
        // values and their order. No addresses give an empty string, which matches an empty fourth
        // field.
        QCOMPARE(strings(person.value(QStringLiteral("emails"))).join(QStringLiteral(", ")), fields.at(3));
    }
}

// show prints every property once, the photo as its size, and (in JSON) the card itself.
void OrvelListingTest::showPrintsThePropertiesOfAContact()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString uri = QStringLiteral("vcard://personal/sha1-d2c074009a4ccd9fca43dbf5442f2cf1c01f449a");

    const OrvelRun plain = sandbox.run({QStringLiteral("show"), uri});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.err, QByteArray());
    const QStringList lines = plain.lines();
    QCOMPARE(lines.value(0), QStringLiteral("Person ") + uri);
    QVERIFY(lines.contains(QStringLiteral("  Name: Mia Schröder")));
    QVERIFY(lines.contains(QStringLiteral("  E-mail: mia.s@oldphone.example")));
    QVERIFY(lines.contains(QStringLiteral("  Phone: +49 151 555 0142")));
    QVERIFY(lines.contains(QStringLiteral("  Contacts: 1")));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        // The prefix itself has no "x", so the letter must come from the text after it, where the
        // size is expected.
        return line.startsWith(QLatin1String("  Picture: image ")) && line.contains(QLatin1Char('x'));
    }));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("  vCard: "));
    }));
    // filter() looks for the text anywhere in a line, so another label ending in "Name:" would
    // count too and fail the test.
    QCOMPARE(lines.filter(QStringLiteral("Name:")).size(), 1);
    // The preferred address is one of all the addresses: said once.
    QCOMPARE(lines.filter(QStringLiteral("mia.s@oldphone.example")).size(), 1);

    const OrvelRun json = sandbox.run({QStringLiteral("show"), QStringLiteral("--json"), uri});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject object = parseObject(json.out);
    QCOMPARE(object.value(QStringLiteral("uri")).toString(), uri);
    QCOMPARE(object.value(QStringLiteral("name")).toString(), QStringLiteral("Mia Schröder"));
    const QJsonObject properties = object.value(QStringLiteral("properties")).toObject();
    QCOMPARE(strings(properties.value(QStringLiteral("all-email"))), QStringList{QStringLiteral("mia.s@oldphone.example")});
    // A missing picture or width converts to 0 along this chain, so "greater than 0" also proves
    // that the keys exist.
    QVERIFY(properties.value(QStringLiteral("picture")).toObject().value(QStringLiteral("width")).toInt() > 0);
    const QJsonArray contacts = object.value(QStringLiteral("contacts")).toArray();
    QCOMPARE(contacts.size(), 1);
    const QJsonObject contact = contacts.at(0).toObject();
    QCOMPARE(contact.value(QStringLiteral("uri")).toString(), uri);
    // The card text sits one level deeper than the merged view: in the properties of the contact,
    // not in those of the person.
    const QString card = contact.value(QStringLiteral("properties")).toObject().value(QStringLiteral("vcard")).toString();
    QVERIFY2(card.startsWith(QLatin1String("BEGIN:VCARD")), qPrintable(card));
}

// Every name that two persons share makes one group of exactly those persons.
void OrvelListingTest::duplicatesGroupsPersonsOfTheSameName()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QHash<QString, QStringList> urisByName;
    const QStringList persons = sandbox.run({QStringLiteral("persons")}).lines();
    for (const QString &line : persons) {
        // operator[] creates an empty list for a new name, so the first URI and later ones are
        // added the same way. Names are compared exactly, including case and accents.
        urisByName[columns(line).at(1)].append(columns(line).at(0));
    }
    QSet<QString> expected;
    for (auto it = urisByName.cbegin(); it != urisByName.cend(); ++it) {
        if (it.value().size() > 1) {
            expected.insert(it.key());
        }
    }
    QVERIFY(expected.contains(QStringLiteral("Mia Schröder")));

    const OrvelRun run = sandbox.run({QStringLiteral("duplicates")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // Groups are separated by an empty line. Trimming removes the final newline, which would
    // otherwise leave an extra empty line in the last block. Empty output still splits into one
    // empty block, and that fails at the header comparison below.
    const QStringList blocks = QString::fromUtf8(run.out).trimmed().split(QStringLiteral("\n\n"));
    QSet<QString> found;
    for (const QString &block : blocks) {
        const QStringList lines = block.split(QLatin1Char('\n'));
        const QString header = lines.first();
        // The name is the text before the first colon and blank: "Aisha Rahman: 3 persons, matched
        // by Name" gives "Aisha Rahman". The header is then rebuilt from it with the expected
        // count, so a wrong number or wording fails.
        const QString name = header.section(QStringLiteral(": "), 0, 0);
        QCOMPARE(header, QStringLiteral("%1: %2 persons, matched by Name").arg(name).arg(urisByName.value(name).size()));
        QStringList members;
        for (int i = 1; i < lines.size(); ++i) {
            QVERIFY2(lines.at(i).startsWith(QLatin1Char('\t')), qPrintable(lines.at(i)));
            // Member lines are person lines behind one extra tab. mid(1) removes that tab;
            // otherwise the split would give five fields, the first of them empty.
            const QStringList fields = columns(lines.at(i).mid(1));
            QCOMPARE(fields.size(), 4);
            QCOMPARE(fields.at(1), name);
            members.append(fields.at(0));
        }
        QStringList expectedMembers = urisByName.value(name);
        // Both lists are sorted because this test checks who is in the group, not the order in
        // which they appear.
        std::sort(members.begin(), members.end());
        std::sort(expectedMembers.begin(), expectedMembers.end());
        QCOMPARE(members, expectedMembers);
        // A name seen before means that its persons were spread over two groups. The set alone
        // would hide this, as inserting the same name again changes nothing.
        QVERIFY2(!found.contains(name), qPrintable(name));
        found.insert(name);
    }
    QCOMPARE(found, expected);
}

// --json gives the same groups, each with its persons and the matches between them.
void OrvelListingTest::duplicatesJsonAgreesWithPlain()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList blocks = QString::fromUtf8(sandbox.run({QStringLiteral("duplicates")}).out).trimmed().split(QStringLiteral("\n\n"));
    const OrvelRun run = sandbox.run({QStringLiteral("duplicates"), QStringLiteral("--json")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());

    const QJsonArray groups = parseObject(run.out).value(QStringLiteral("groups")).toArray();
    // Empty plain output still counts as one block, so this cannot pass with no groups on both
    // sides.
    QCOMPARE(groups.size(), blocks.size());
    for (int i = 0; i < groups.size(); ++i) {
        const QJsonObject group = groups.at(i).toObject();
        QStringList uris;
        const QJsonArray persons = group.value(QStringLiteral("persons")).toArray();
        for (const QJsonValue &person : persons) {
            uris.append(person.toObject().value(QStringLiteral("uri")).toString());
        }
        QStringList plainUris;
        // mid(1) skips the header line of the block; in the loop, the same call on a line skips
        // its leading tab.
        const QStringList lines = blocks.at(i).split(QLatin1Char('\n')).mid(1);
        for (const QString &line : lines) {
            plainUris.append(columns(line.mid(1)).at(0));
        }
        // Not sorted, unlike in the test above: plain and JSON output must list the members in the
        // same order.
        QCOMPARE(uris, plainUris);

        const QJsonArray matches = group.value(QStringLiteral("matches")).toArray();
        // This count suits a pair: two persons, one match. Three namesakes have three matches, not
        // two, so a third card of the same name in the sample would fail here; that case has its
        // own test below.
        QCOMPARE(matches.size(), uris.size() - 1);
        for (const QJsonValue &value : matches) {
            const QJsonObject match = value.toObject();
            QVERIFY(uris.contains(match.value(QStringLiteral("first")).toString()));
            QVERIFY(uris.contains(match.value(QStringLiteral("second")).toString()));
            // Both ends belong to the group, and this line rules out a person matched with itself.
            QVERIFY(match.value(QStringLiteral("first")) != match.value(QStringLiteral("second")));
            QCOMPARE(strings(match.value(QStringLiteral("reasons"))), QStringList{QStringLiteral("name")});
        }
    }
}

// Three namesakes are one group of three persons (three matches), not one group per match.
void OrvelListingTest::duplicatesPutsEveryNamesakeInOneGroup()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(sandbox.writeCard(QStringLiteral("work/third-aisha.vcf"),
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:third-aisha\r\nFN:Aisha Rahman\r\nEMAIL:aisha@third.example\r\nEND:VCARD\r\n"));

    const OrvelRun run = sandbox.run({QStringLiteral("duplicates"), QStringLiteral("--json")});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray groups = parseObject(run.out).value(QStringLiteral("groups")).toArray();
    int aishaGroups = 0;
    for (const QJsonValue &value : groups) {
        const QJsonArray persons = value.toObject().value(QStringLiteral("persons")).toArray();
        // Groups of other names are passed over. The group counter checked after the loop is what
        // makes the test fail if this name is skipped throughout or turns up in more than one
        // group.
        if (persons.first().toObject().value(QStringLiteral("name")).toString() != QLatin1String("Aisha Rahman")) {
            continue;
        }
        ++aishaGroups;
        QCOMPARE(persons.size(), 3);
        QSet<QString> uris;
        for (const QJsonValue &person : persons) {
            uris.insert(person.toObject().value(QStringLiteral("uri")).toString());
        }
        QCOMPARE(uris.size(), 3);
        QVERIFY(uris.contains(QStringLiteral("vcard://work/third-aisha")));
        // Three persons form three pairs: first with second, first with third, second with third.
        QCOMPARE(value.toObject().value(QStringLiteral("matches")).toArray().size(), 3);
    }
    QCOMPARE(aishaGroups, 1);

    const QString plain = QString::fromUtf8(sandbox.run({QStringLiteral("duplicates")}).out);
    QVERIFY2(plain.contains(QStringLiteral("Aisha Rahman: 3 persons, matched by Name\n")), qPrintable(plain));
}

void OrvelListingTest::emptyAddressBookListsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("persons") << QStringList{QStringLiteral("persons")} << QByteArray();
    QTest::newRow("duplicates") << QStringList{QStringLiteral("duplicates")} << QByteArray();
    // The JSON rows are compared byte for byte, so indentation, the line break inside the empty
    // array and the final newline are all part of the expected format.
    QTest::newRow("persons --json") << QStringList{QStringLiteral("persons"), QStringLiteral("--json")} << QByteArray("{\n    \"persons\": [\n    ]\n}\n");
    QTest::newRow("duplicates --json") << QStringList{QStringLiteral("duplicates"), QStringLiteral("--json")}
                                       << QByteArray("{\n    \"groups\": [\n    ]\n}\n");
}

// An address book without cards lists nothing, and says nothing on standard error.
void OrvelListingTest::emptyAddressBookListsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The directory must exist and hold no cards: the case tested is an empty address book, not a
    // missing one. runBare is given the database and source options here, ahead of the command.
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("empty"))));
    const OrvelRun run = sandbox.runBare(QStringList{QStringLiteral("--db"), sandbox.databasePath(), QStringLiteral("--source-dir"),
                                                     sandbox.path(QStringLiteral("empty"))}
                                         + arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, output);
}

// A crafted name cannot break the columns or send escape sequences to the terminal.
void OrvelListingTest::controlCharactersStayOnTheirLine()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const int before = sandbox.run({QStringLiteral("persons")}).lines().size();
    // The doubled backslash leaves a backslash and "n" in the card, which is how vCard writes a
    // line break in a value. The tab and the escape byte go into the file as they are.
    QVERIFY(sandbox.writeCard(QStringLiteral("work/crafted.vcf"),
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:crafted\r\nFN:Eve\\nMallory\t\x1b[2Jx\r\nEND:VCARD\r\n"));

    const OrvelRun run = sandbox.run({QStringLiteral("persons")});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.lines();
    // One more card must give exactly one more line. A line break printed from the name would give
    // two.
    QCOMPARE(lines.size(), before + 1);
    QVERIFY(!run.out.contains('\x1b'));
    const auto crafted = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("vcard://work/crafted\t"));
    });
    QVERIFY(crafted != lines.cend());
    // A tab let through from the name would make a fifth field here. The next check shows that the
    // line break has become a blank.
    QCOMPARE(columns(*crafted).size(), 4);
    QVERIFY2(columns(*crafted).at(1).startsWith(QLatin1String("Eve Mallory")), qPrintable(*crafted));

    // JSON keeps the name as it is, escaped.
    const QJsonArray persons = parseObject(sandbox.run({QStringLiteral("persons"), QStringLiteral("--json")}).out).value(QStringLiteral("persons")).toArray();
    QVERIFY(std::any_of(persons.cbegin(), persons.cend(), [](const QJsonValue &person) {
        return person.toObject().value(QStringLiteral("name")).toString().startsWith(QLatin1String("Eve\nMallory"));
    }));
}

// As in a console program, main() creates a QCoreApplication and runs the test class, so no window
// system is needed.
QTEST_GUILESS_MAIN(OrvelListingTest)

#include "tst_orvellisting.moc"
