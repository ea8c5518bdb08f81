// Runs a sequence of person-store operations decoded from the input against a fresh in-memory
// database and checks every step against a plain map of the links: the results, the signals
// (in order) and afterwards the whole table.

#include <Orvel/personmanager.h>

#include <QCoreApplication>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace
{
const QString prefix = QStringLiteral("orvel://");

// A few contacts and persons, with the spellings that must not be taken for one another.
const QStringList &universe()
{
    // Input bytes select entries by position, so adding, removing or reordering entries changes
    // what a saved input replays. The empty and the null string are both listed because QString
    // compares them equal, and only isNull() tells them apart.
    static const QStringList ids = {
        QStringLiteral("a://1"),
        QStringLiteral("a://2"),
        QStringLiteral("a://3"),
        QStringLiteral("b://1"),
        QStringLiteral("b://x y"),
        QStringLiteral("c://\u00e9\u4e2d"),
        QStringLiteral(""),
        QString(),
        QStringLiteral("Orvel://1"),
        QStringLiteral("orvel:/1"),
        QStringLiteral("a://1 "),
        QStringLiteral("'; DROP TABLE persons; --"),
        QStringLiteral("orvel://1"),
        QStringLiteral("orvel://2"),
        QStringLiteral("orvel://3"),
        QStringLiteral("orvel://4"),
        QStringLiteral("orvel://0"),
        QStringLiteral("orvel://-1"),
        QStringLiteral("orvel://9223372036854775807"),
        QStringLiteral("orvel://01"),
        QStringLiteral("orvel://abc"),
        QStringLiteral("orvel://"),
        QStringLiteral("orvel://99999999999999999999"),
        QStringLiteral("orvel://1.0"),
        QStringLiteral("orvel://+2"),
        QStringLiteral("orvel:// 2"),
        QString(QStringLiteral("a://") + QChar(0xd800)),
        QString(QStringLiteral("a://") + QChar(0xfffd)),
        QString(QStringLiteral("a://") + QChar(0xd83d) + QChar(0xde00)),
    };
    return ids;
}

[[noreturn]] void mismatch(const char *what, const QString &detail)
{
    fprintf(stderr, "store mismatch: %s: %s\n", what, qPrintable(detail));
    abort();
}

// Callers build the detail text before the call, so it is paid for even when the check passes.
void check(bool ok, const char *what, const QString &detail = QString())
{
    if (!ok) {
        mismatch(what, detail);
    }
}

// The id a merge accepts: decimal, as the store writes it.
std::optional<qlonglong> canonicalId(const QString &personUri)
{
    // Expects a URI that starts with the prefix: mid() cuts eight characters without looking at
    // them.
    const QString text = personUri.mid(prefix.size());
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok);
    // Printing the number again rejects other spellings: "01" parses as 1 but prints as "1", and
    // "+2" prints as "2". "0" and "-1" pass, but new ids start at 1, so no row ever holds them.
    if (!ok || QString::number(id) != text) {
        return std::nullopt;
    }
    return id;
}

// Text that UTF-8 can hold: no lone surrogate.
bool isValidUnicode(const QString &text)
{
    // A high surrogate followed by a low one is stepped over as a pair, so 0xd83d 0xde00 passes. A
    // 0xd800 at the end of the text fails, and 0xfffd is an ordinary character.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (text.at(i).isSurrogate()) {
            return false;
        }
    }
    return true;
}

QString uriOf(qlonglong id)
{
    return prefix + QString::number(id);
}

QString describe(const QStringList &ids)
{
    QStringList quoted;
    for (const QString &id : ids) {
        quoted << (id.isNull() ? QStringLiteral("<null>") : QLatin1Char('"') + id + QLatin1Char('"'));
    }
    return quoted.join(QLatin1Char(' '));
}

// What the store signalled during one step, in the order it arrived.
struct Emitted {
    QStringList added; // "contact -> person"
    QStringList removed;
};

// The model the store is compared with. A person has no record of its own: it exists only while
// some link carries its id, so dropping the last link ends it. Each operation must be applied to
// the oracle and the store alike, or later steps compare different histories.
class Oracle
{
public:
    // Contact to person id, so one contact can't belong to two persons. A null key would land on
    // the entry for "", which is why the methods test for null before they touch the map.
    std::map<QString, qlonglong> links;
    // The highest id a merge ever went to: it is never handed out again.
    qlonglong handedOut = 0;

    QStringList contactsOf(qlonglong id) const
    {
        QStringList contacts;
        for (const auto &link : links) {
            if (link.second == id) {
                contacts << link.first;
            }
        }
        return contacts;
    }

    // The merge, with the signals it must emit; the first `moved` of them in any order.
    QString merge(const QStringList &ids, QStringList *added, int *moved)
    {
        *moved = 0;
        // Repeats count here: the same existing person given twice passes, and the merge returns
        // that person without any signal.
        if (ids.size() < 2) {
            return QString();
        }
        QStringList persons;
        QStringList contacts;
        for (const QString &id : ids) {
            (id.startsWith(prefix) ? persons : contacts) << id;
        }
        // Both validation loops finish before the first write, so a refused merge leaves links and
        // handedOut as they were.
        for (const QString &person : qAsConst(persons)) {
            // A person is its contacts: one that has none no longer exists, and a merge into
            // it would hand its id out again.
            if (!canonicalId(person) || contactsOf(*canonicalId(person)).isEmpty()) {
                return QString();
            }
        }
        // One bad contact refuses the whole merge, even one already linked to the person being
        // merged into. indexOf() gives -1 when there is no later copy, so the last test holds only
        // for a repeat within the list.
        for (int i = 0; i < contacts.size(); ++i) {
            // No row can hold a missing contact; a contact takes at most one row.
            if (contacts.at(i).isNull() || !isValidUnicode(contacts.at(i)) || links.count(contacts.at(i))
                || contacts.indexOf(contacts.at(i), i + 1) > i) {
                return QString();
            }
        }
        qlonglong target;
        if (persons.isEmpty()) {
            // An empty table counts as highest id 0.
            qlonglong highest = links.empty() ? 0 : links.begin()->second;
            for (const auto &link : links) {
                highest = std::max(highest, link.second);
            }
            highest = std::max(highest, handedOut);
            // LLONG_MAX + 1 would be signed overflow, which is undefined, so the highest id takes
            // the other branch.
            if (highest < LLONG_MAX) {
                target = highest + 1;
            } else {
                // No id left above it: the lowest positive one no row holds.
                target = 1;
                while (!contactsOf(target).isEmpty()) {
                    ++target;
                }
            }
        } else {
            target = *canonicalId(persons.first());
        }
        QStringList absorbed;
        for (const QString &person : qAsConst(persons)) {
            const qlonglong id = *canonicalId(person);
            if (id != target && !absorbed.contains(person)) {
                absorbed << person;
                // contactsOf() returns a separate list, so the links can be rewritten while it is
                // walked.
                for (const QString &contact : contactsOf(id)) {
                    links[contact] = target;
                    *added << contact + QStringLiteral(" -> ") + uriOf(target);
                    ++*moved;
                }
            }
        }
        // New contacts follow all the moved ones, in the order given, which lets the caller
        // compare this part of the signals exactly.
        for (const QString &contact : qAsConst(contacts)) {
            links[contact] = target;
            *added << contact + QStringLiteral(" -> ") + uriOf(target);
        }
        handedOut = std::max(handedOut, target);
        return uriOf(target);
    }

    QStringList unmerge(const QString &id)
    {
        // The contact is returned, and so its signal expected, whether or not a row was there to
        // erase.
        if (!id.startsWith(prefix)) {
            // A null id is bound as NULL, which matches no row (QString would take it for "").
            if (!id.isNull() && isValidUnicode(id)) {
                links.erase(id);
            }
            return {id};
        }
        const std::optional<qlonglong> person = canonicalId(id);
        if (!person) {
            return {};
        }
        // The contacts are collected first because they are also the expected signals, and erasing
        // while walking the map would invalidate the iterator. handedOut stays, so the id isn't
        // reused for the next new person.
        const QStringList contacts = contactsOf(*person);
        for (const QString &contact : contacts) {
            links.erase(contact);
        }
        return contacts;
    }

    QStringList lookupPerson(const QString &personUri) const
    {
        if (!personUri.startsWith(prefix)) {
            return {};
        }
        const std::optional<qlonglong> person = canonicalId(personUri);
        return person ? contactsOf(*person) : QStringList();
    }

    QString lookupContact(const QString &contactUri) const
    {
        const auto link = contactUri.isNull() || !isValidUnicode(contactUri) ? links.end() : links.find(contactUri);
        return link == links.end() ? QString() : uriOf(link->second);
    }

    QStringList table() const
    {
        QStringList rows;
        for (const auto &link : links) {
            rows << uriOf(link.second) + QLatin1Char(' ') + link.first;
        }
        // The map is ordered by contact but each row begins with the person, so the rows need
        // sorting to line up with those read from the store.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Writes rows in the same "person contact" form as Oracle::table(), so the two lists compare
// directly. Sorting is needed because a hash has no fixed order.
QStringList table(const PersonManager &store)
{
    QStringList rows;
    const QMultiHash<QString, QString> persons = store.allPersons();
    for (auto it = persons.cbegin(); it != persons.cend(); ++it) {
        rows << it.key() + QLatin1Char(' ') + it.value();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug output of failed statements is expected; anything louder is a finding.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        fprintf(stderr, "unexpected message: %s\n", qPrintable(message));
        abort();
    }
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The SQL driver is a plugin, which needs an application object; it lives until exit.
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app)
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QStringList &ids = universe();
    // The range includes both ends. Once the input runs out, the provider returns the lower end,
    // so later picks in that step give the first id.
    auto pick = [&input, &ids]() {
        return ids.at(input.ConsumeIntegralInRange<int>(0, ids.size() - 1));
    };

    PersonManager store(QStringLiteral(":memory:"));
    Oracle oracle;
    Emitted emitted;
    // Connected without a context object, the lambdas run directly inside the emitting call, so
    // the lists are complete when a store operation returns.
    QObject::connect(&store, &PersonManager::contactAddedToPerson, [&emitted](const QString &contact, const QString &person) {
        emitted.added << contact + QStringLiteral(" -> ") + person;
    });
    QObject::connect(&store, &PersonManager::contactRemovedFromPerson, [&emitted](const QString &contact) {
        emitted.removed << contact;
    });

    // ORVEL_FUZZ_TRACE=1 prints the steps, for replaying a saved input.
    static const bool trace = qEnvironmentVariableIsSet("ORVEL_FUZZ_TRACE");
    int steps = 0;
    // Each step compares the whole table, so the cap bounds the time a long input can take.
    while (input.remaining_bytes() > 0 && steps++ < 64) {
        // Cleared in place because the lambdas hold a reference to this object.
        emitted = Emitted();
        const int kind = input.ConsumeIntegralInRange<int>(0, 3);
        switch (kind) {
        case 0: {
            QStringList merged;
            const int count = input.ConsumeIntegralInRange<int>(0, 4);
            for (int i = 0; i < count; ++i) {
                merged << pick();
            }
            if (trace) {
                fprintf(stderr, "merge %s\n", qPrintable(describe(merged)));
            }
            QStringList expectedSignals;
            int moved = 0;
            const QString expected = oracle.merge(merged, &expectedSignals, &moved);
            const QString result = store.mergeContacts(merged);
            const QString step = QStringLiteral("merge ") + describe(merged);
            // A refused merge must return a null string, and == alone would accept an empty one.
            check(result == expected && result.isNull() == expected.isNull(), "merge result", step + QStringLiteral(" gave ") + result + QStringLiteral(", expected ") + expected);
            check(emitted.removed.isEmpty(), "merge removed contacts", step);
            check(emitted.added.size() == expectedSignals.size(), "merge signal count", step + QStringLiteral(": ") + emitted.added.join(QStringLiteral(", ")));
            // With two moved contacts and one new, the first two signals are compared as a set and
            // the third by position.
            check(sorted(emitted.added.mid(0, moved)) == sorted(expectedSignals.mid(0, moved)), "merge moved contacts", step);
            check(emitted.added.mid(moved) == expectedSignals.mid(moved), "merge added contacts", step + QStringLiteral(": ") + emitted.added.join(QStringLiteral(", ")));
            break;
        }
        case 1: {
            const QString id = pick();
            if (trace) {
                fprintf(stderr, "unmerge %s\n", qPrintable(describe({id})));
            }
            const QStringList expected = oracle.unmerge(id);
            // Unmerging must report success even for an id that matches nothing.
            check(store.unmergeContact(id), "unmerge failed", id);
            check(emitted.added.isEmpty(), "unmerge added contacts", id);
            check(sorted(emitted.removed) == sorted(expected), "unmerge signals",
                  describe({id}) + QStringLiteral(": ") + describe(emitted.removed) + QStringLiteral(", expected ") + describe(expected));
            break;
        }
        case 2: {
            const QString id = pick();
            const QString result = store.personUriForContact(id);
            const QString expected = oracle.lookupContact(id);
            check(result == expected && result.isNull() == expected.isNull(), "personUriForContact", describe({id}) + QStringLiteral(" gave ") + result);
            break;
        }
        case 3: {
            const QString id = pick();
            check(sorted(store.contactsForPersonUri(id)) == sorted(oracle.lookupPerson(id)), "contactsForPersonUri", describe({id}));
            break;
        }
        }
        // Runs after lookups as well, so a lookup that altered the table would be caught in its
        // own step.
        const QStringList rows = table(store);
        check(rows == oracle.table(), "table", rows.join(QStringLiteral(", ")) + QStringLiteral(" / expected ") + oracle.table().join(QStringLiteral(", ")));
    }
    return 0;
}
