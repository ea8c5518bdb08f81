#include "dataset.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <random>

namespace OrvelBench
{

namespace
{
const char *const firstNames[] = {
    "Aaron",  "Abigail", "Adam",    "Adele",   "Aiden",   "Alice",   "Amelia",  "Andrea",  "Anna",    "Arthur",
    "Beatrice", "Ben",   "Bianca",  "Boris",   "Carla",   "Carlos",  "Chloe",   "Clara",   "Daniel",  "Dario",
    "David",  "Diana",   "Edith",   "Elena",   "Elias",   "Emil",    "Emma",    "Erik",    "Eva",     "Felix",
    "Fiona",  "Frank",   "Freya",   "Gabriel", "Greta",   "Hannah",  "Hugo",    "Ida",     "Ines",    "Isaac",
    "Ivan",   "Jakob",   "James",   "Jana",    "Johanna", "Jonas",   "Julia",   "Karl",    "Katrin",  "Lara",
    "Laura",  "Leo",     "Lena",    "Liam",    "Lina",    "Lucas",   "Luisa",   "Maja",    "Marco",   "Maria",
    "Martin", "Mia",     "Milan",   "Nadia",   "Nina",    "Noah",    "Nora",    "Olga",    "Oliver",  "Oscar",
    "Paul",   "Paula",   "Peter",   "Petra",   "Quentin", "Rafael",  "Rosa",    "Ruth",    "Samuel",  "Sara",
    "Simon",  "Sofia",   "Stefan",  "Tanja",   "Theo",    "Thomas",  "Tina",    "Ulrich",  "Ursula",  "Valentin",
    "Vera",   "Viktor",  "Walter",  "Wanda",   "Xavier",  "Yara",    "Yusuf",   "Zoe",     "Zofia",   "Ahmed",
};
const char *const lastNames[] = {
    "Adler",    "Almeida",  "Andersen", "Bauer",    "Becker",   "Bianchi",  "Brandt",   "Brown",    "Carter",   "Costa",
    "Dahl",     "Dubois",   "Eriksson", "Esposito", "Fischer",  "Fontaine", "Garcia",   "Gomez",    "Graf",     "Hansen",
    "Hartmann", "Hoffmann", "Horvat",   "Ivanova",  "Jansen",   "Jensen",   "Johansson", "Kaiser",  "Keller",   "Klein",
    "Koch",     "Kowalski", "Kraus",    "Lambert",  "Lang",     "Larsen",   "Lehmann",  "Lopez",    "Lorenz",   "Marino",
    "Martens",  "Meier",    "Moreau",   "Muller",   "Nagy",     "Nielsen",  "Novak",    "Olsen",    "Otto",     "Peeters",
    "Perez",    "Petersen", "Pohl",     "Popescu",  "Quinn",    "Ricci",    "Richter",  "Romano",   "Rossi",    "Roth",
    "Sanchez",  "Santos",   "Schmid",   "Schmidt",  "Schneider", "Schulz", "Silva",    "Simon",    "Smith",    "Sorensen",
    "Stein",    "Svensson", "Taylor",   "Thomas",   "Vogel",    "Wagner",   "Walter",   "Weber",    "Wilson",   "Winter",
    "Wolf",     "Young",    "Zimmermann", "Zeller", "Nowak",    "Horn",     "Berg",     "Lund",     "Frank",    "Engel",
    "Sauer",    "Seidel",   "Franke",   "Kuhn",     "Busch",    "Voigt",    "Haas",     "Jung",     "Moller",   "Ernst",
};
constexpr int firstCount = int(sizeof(firstNames) / sizeof(*firstNames));
constexpr int lastCount = int(sizeof(lastNames) / sizeof(*lastNames));
// 100 first names, 26 initials and 100 last names give 260000 names. makeDataset() stays below
// this count, so that each index has a name of its own.
constexpr int nameSpace = firstCount * 26 * lastCount;
// Coprime with nameSpace, so that i * step walks every name once.
constexpr int nameStep = 104729;

// Splits one number into three indexes, the first name changing fastest and the last name slowest.
// For i = 0, n is 12345: first is 45, middle is 123 % 26 = 19 and last is 12345 / 2600 = 4, which
// gives "Jonas T. Becker".
QString uniqueName(int i)
{
    // The product is taken in 64 bits because it leaves the range of int from i = 20506 on.
    const int n = int((qint64(i) * nameStep + 12345) % nameSpace);
    const int first = n % firstCount;
    const int middle = (n / firstCount) % 26;
    const int last = n / (firstCount * 26);
    return QString::fromLatin1(firstNames[first]) + QLatin1Char(' ') + QChar(QLatin1Char('A').unicode() + middle)
        + QStringLiteral(". ") + QString::fromLatin1(lastNames[last]);
}

// Linked contacts per dataset: one in ten, in persons of two and three in turn.
QVector<int> groupSizes(int contactCount)
{
    const int linked = contactCount / 10;
    QVector<int> sizes;
    int used = 0;
    // 5 - size flips between 2 and 3. For 100 contacts linked is 10 and the sizes are 2, 3, 2, 3;
    // for 98 it is 9, the sizes stop at 2, 3, 2 and the two left over stay unlinked.
    for (int size = 2; used + size <= linked; size = 5 - size) {
        sizes.append(size);
        used += size;
    }
    return sizes;
}

// A group counts as one person and an unlinked contact as one too, so 100 contacts give 100 - 10 +
// 4 = 94. makeDataset() must arrive at the same number, because contactCountForPersons() searches
// with this one.
int personCountFor(int contactCount)
{
    const QVector<int> sizes = groupSizes(contactCount);
    int linked = 0;
    for (int size : sizes) {
        linked += size;
    }
    return contactCount - linked + sizes.size();
}
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

QString contactUri(int number)
{
    // Zero padding to seven digits makes text order equal number order, which keeps Dataset::uris
    // ascending.
    return QStringLiteral("bench://addressbook/%1").arg(number, 7, 10, QLatin1Char('0'));
}

Dataset makeDataset(int contactCount)
{
    Q_ASSERT(contactCount < nameSpace);
    Dataset data;
    data.contactCount = contactCount;
    // Seeded from the size alone, so with one standard library a given size yields the same names,
    // links and persons on each run.
    std::mt19937 random(20240601u + quint32(contactCount));

    data.names.reserve(contactCount);
    for (int i = 0; i < contactCount; ++i) {
        data.names.append(uniqueName(i));
    }
    // One contact in twenty takes the name of another, so about one in ten shares its name.
    std::uniform_int_distribution<int> anyContact(0, std::max(0, contactCount - 1));
    for (int copies = contactCount / 20; copies > 0; --copies) {
        const int to = anyContact(random);
        const int from = anyContact(random);
        data.names[to] = data.names.at(from);
    }

    // Read once the names exist, so heapBytes leaves the name list out; whatever is allocated and
    // kept between here and the second reading counts.
    const qint64 heapBefore = heapInUse();
    data.uris.reserve(contactCount);
    data.contacts.reserve(contactCount);
    for (int i = 0; i < contactCount; ++i) {
        const QString uri = contactUri(i);
        const QString &name = data.names.at(i);
        QString email = name.toLower();
        // The dot and space after the initial become one dot first, or the next step would leave
        // two. "Jonas T. Becker" at index 0 ends as jonas.t.becker.0 before the domain, and the
        // index keeps addresses distinct where names repeat.
        email.replace(QStringLiteral(". "), QStringLiteral("."));
        email.replace(QLatin1Char(' '), QLatin1Char('.'));
        email += QLatin1Char('.') + QString::number(i) + QStringLiteral("@example.org");
        const QString phone = QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'));
        QExplicitlySharedDataPointer<BenchContact> contact(new BenchContact(name, email, phone));
        data.uris.append(uri);
        data.contacts.append(contact);
        data.map.insert(uri, Orvel::AbstractContact::Ptr(contact.data()));
    }
    data.heapBytes = heapInUse() - heapBefore;

    QVector<int> order(contactCount);
    for (int i = 0; i < contactCount; ++i) {
        order[i] = i;
    }
    // Walking a shuffled permutation scatters the linked contacts over the book and takes each at
    // most once, so none belongs to two persons. Afterwards next is the number of linked contacts.
    std::shuffle(order.begin(), order.end(), random);
    QVector<bool> linked(contactCount, false);
    const QVector<int> sizes = groupSizes(contactCount);
    int next = 0;
    for (int g = 0; g < sizes.size(); ++g) {
        const int personId = g + 1;
        for (int k = 0; k < sizes.at(g); ++k) {
            const int contact = order.at(next++);
            linked[contact] = true;
            data.links.append(qMakePair(data.uris.at(contact), personId));
        }
        data.mergedPersonUris.append(QStringLiteral("orvel://") + QString::number(personId));
    }
    for (int i = 0; i < contactCount; ++i) {
        if (!linked.at(i)) {
            data.unlinkedUris.append(data.uris.at(i));
        }
    }
    data.personCount = contactCount - next + sizes.size();
    return data;
}

int contactCountForPersons(int personCount)
{
    // There are never more persons than contacts, so the search can start here. One more contact
    // adds at most one person, so the first count to reach the target meets it exactly: for 94
    // persons the loop stops at 98 contacts, although 100 give 94 as well.
    int contacts = personCount;
    while (personCountFor(contacts) < personCount) {
        ++contacts;
    }
    return contacts;
}

// Stops at the dataset's size when count asks for more. Returns -1 at the first file that cannot
// be opened or written, and leaves the files before it in place.
qint64 writeVCardFolder(const QString &folder, const Dataset &dataset, int count)
{
    QDir().mkpath(folder);
    qint64 bytes = 0;
    for (int i = 0; i < count && i < dataset.contactCount; ++i) {
        const QString &name = dataset.names.at(i);
        const QStringList parts = name.split(QLatin1Char(' '));
        const QString uid = QStringLiteral("bench-%1").arg(i, 7, 10, QLatin1Char('0'));
        const QVariant email = dataset.contacts.at(i)->customProperty(Orvel::AbstractContact::EmailProperty);
        const QVariant phone = dataset.contacts.at(i)->customProperty(Orvel::AbstractContact::PhoneNumberProperty);
        QByteArray card;
        card += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        card += "UID:" + uid.toUtf8() + "\r\n";
        card += "FN:" + name.toUtf8() + "\r\n";
        // Takes apart the form uniqueName() builds: "Jonas T. Becker" becomes Becker;Jonas;T.;;
        // with the family name first.
        card += "N:" + parts.value(2).toUtf8() + ';' + parts.value(0).toUtf8() + ';' + parts.value(1).toUtf8() + ";;\r\n";
        card += "EMAIL;TYPE=INTERNET,HOME:" + email.toString().toUtf8() + "\r\n";
        card += "TEL;TYPE=CELL:" + phone.toString().toUtf8() + "\r\n";
        card += "CATEGORIES:Friends,Work\r\n";
        card += "NOTE:Met at the conference in 2019\\, talked about gardening.\r\n";
        card += "END:VCARD\r\n";
        QFile file(folder + QLatin1Char('/') + uid + QStringLiteral(".vcf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(card) != card.size()) {
            return -1;
        }
        bytes += card.size();
    }
    return bytes;
}

LinkTable::LinkTable(const QString &path)
{
    // Without the create flag a missing file fails to open instead of becoming an empty database.
    // SQLite can hand back a handle even on failure, so it is closed here, and isOpen() then sees
    // null.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, 5000);
}

LinkTable::~LinkTable()
{
    // The kept statement goes first, since sqlite3_close() refuses while a statement is not
    // finalized. Both calls accept null.
    sqlite3_finalize(m_lookup);
    sqlite3_close(m_db);
}

bool LinkTable::isOpen() const
{
    return m_db;
}

bool LinkTable::replaceLinks(const Dataset &dataset)
{
    if (!m_db || sqlite3_exec(m_db, "BEGIN IMMEDIATE; DELETE FROM persons;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt *insert = nullptr;
    bool ok = sqlite3_prepare_v2(m_db, "INSERT INTO persons VALUES (?, ?)", -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < dataset.links.size(); ++i) {
        const QByteArray uri = dataset.links.at(i).first.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because uri dies with this iteration while
        // the binding stays.
        sqlite3_bind_text(insert, 1, uri.constData(), uri.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, dataset.links.at(i).second);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The trailing ok keeps a successful ROLLBACK from being returned as success.
    return sqlite3_exec(m_db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

int LinkTable::rowCount() const
{
    sqlite3_stmt *count = nullptr;
    // -1 stands for a closed connection or a failed query, so that 0 can only mean an empty table.
    int rows = -1;
    if (m_db && sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM persons", -1, &count, nullptr) == SQLITE_OK
        && sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
    return rows;
}

namespace
{
QString personUriFromRow(sqlite3_stmt *statement)
{
    if (sqlite3_step(statement) != SQLITE_ROW) {
        return QString();
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    return QStringLiteral("orvel://") + QString::fromUtf8(text, sqlite3_column_bytes(statement, 0));
}
}

QString LinkTable::personUriForContact(const QByteArray &contactUri) const
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT personId FROM persons WHERE contactId = ?", -1, &statement, nullptr) != SQLITE_OK) {
        return QString();
    }
    // SQLITE_STATIC saves a copy: contactUri outlives the statement, which is finalized before the
    // return.
    sqlite3_bind_text(statement, 1, contactUri.constData(), contactUri.size(), SQLITE_STATIC);
    const QString personUri = personUriFromRow(statement);
    sqlite3_finalize(statement);
    return personUri;
}

QString LinkTable::personUriForContactReused(const QByteArray &contactUri)
{
    if (!m_lookup && sqlite3_prepare_v2(m_db, "SELECT personId FROM persons WHERE contactId = ?", -1, &m_lookup, nullptr) != SQLITE_OK) {
        return QString();
    }
    sqlite3_bind_text(m_lookup, 1, contactUri.constData(), contactUri.size(), SQLITE_STATIC);
    const QString personUri = personUriFromRow(m_lookup);
    // The reset ends the read and makes the statement bindable again; without it the next
    // sqlite3_bind_text() would be refused.
    sqlite3_reset(m_lookup);
    return personUri;
}

// The write lock is taken before MAX is read, so no other connection can claim the same id in
// between. If either insert fails, the rollback removes both.
bool LinkTable::mergeContacts(const QByteArray &first, const QByteArray &second)
{
    if (!m_db || sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt *nextId = nullptr;
    bool ok = sqlite3_prepare_v2(m_db, "SELECT MAX(personID) FROM persons", -1, &nextId, nullptr) == SQLITE_OK
        && sqlite3_step(nextId) == SQLITE_ROW;
    // On an empty table MAX yields one row holding NULL, which reads as 0, so the first id is 1.
    // With 4 as the highest id the new person is 5.
    const sqlite3_int64 personId = ok ? sqlite3_column_int64(nextId, 0) + 1 : 0;
    sqlite3_finalize(nextId);
    for (const QByteArray *contactUri : {&first, &second}) {
        sqlite3_stmt *insert = nullptr;
        ok = ok && sqlite3_prepare_v2(m_db, "INSERT INTO persons VALUES (?, ?)", -1, &insert, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(insert, 1, contactUri->constData(), contactUri->size(), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, personId);
            ok = sqlite3_step(insert) == SQLITE_DONE;
        }
        sqlite3_finalize(insert);
    }
    return sqlite3_exec(m_db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

}
