// How well the duplicates finder's rules find the persons an address book really holds twice,
// and what they cost beside the exact name rule.
//
// The labelled set is made from a seed: people with names from two pools (no two people alike
// once case and accents are set aside), most with one contact, some with two or three. A
// person's further contacts differ from the first as they do in real books: by letter case,
// by accents, by word order ("Smith, Anna"), by punctuation and spacing, or under another
// spelling of the name with the same e-mail address (in other case) or the same number (written
// nationally). Look-alikes are different people: one family name with other given names,
// "Anna" and "Anne", colleagues at one company domain, and a few small offices whose people
// share one generic address (24 pairs), which the e-mail rule takes for one person. Accents that are no
// marks ("ø" in "Sørensen") are left as they are, so some true duplicates stay unfound.

#include "duplicatequality.h"

#include "benchsource.h"
#include "report.h"

#include <Orvel/duplicatesfinder.h>
#include <Orvel/match.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTextStream>
#include <QVector>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace OrvelBench
{

namespace
{
const int s_contacts = 20000;
const int s_smokeContacts = 2000;
// One seed serves both the benchmark and writeDuplicateDataset(), so at equal size they work on
// the same contacts.
const unsigned s_seed = 20181;
const QString s_uriPrefix = QStringLiteral("bench://labelled/");
// Offices sit at persons 0 and 1, 300 and 301, and so on up to 6900 and 6901. A smoke run makes
// too few persons to reach all of them.
const int s_offices = 24;
const int s_officeSpacing = 300;

const char *const givenNames[] = {
    "Aaron", "Abigail", "Ada", "Adam", "Adele", "Agnes", "Aiden", "Alba", "Alice", "Amelia", "Ana", "Andre", "Andrea", "Anna", "Anna-Lena",
    "Anne", "Arthur", "Astrid", "Beatrice", "Ben", "Bianca", "Bjorn", "Boris", "Carla", "Carlos", "Celine", "Chloe", "Clara", "Daniel",
    "Dario", "David", "Diana", "Edith", "Elena", "Elias", "Eliza", "Emil", "Emma", "Erik", "Eva", "Felix", "Fiona", "Francois", "Frank",
    "Freya", "Gabriel", "Greta", "Hannah", "Helene", "Hugo", "Ida", "Ines", "Isaac", "Ivan", "Jakob", "James", "Jana", "Jean-Luc", "Johanna",
    "John", "Jon", "Jonas", "Jose", "Julia", "Jurgen", "Karl", "Katrin", "Lara", "Laura", "Leo", "Lena", "Liam", "Lina", "Lucas", "Luisa",
    "Maja", "Marco", "Maria", "Marie", "Mario", "Martin", "Mary-Jane", "Mia", "Milan", "Nadia", "Nina", "Noah", "Noel", "Nora", "Olga",
    "Oliver", "Oscar", "Paul", "Paula", "Peter", "Petra", "Quentin", "Rafael", "Renee", "Rosa", "Ruth", "Samuel", "Sara", "Sarah",
    "Simon", "Sofia", "Sophie", "Stefan", "Tanja", "Theo", "Thomas", "Tina", "Ulrich", "Ursula", "Valentin", "Vera", "Viktor",
    "Walter", "Wanda", "Xavier", "Yara", "Yusuf", "Zoe", "Zofia", "Ahmed", "Amir", "Chen", "Hiro", "Kofi", "Lars", "Mateo", "Omar",
};
const char *const familyNames[] = {
    "Adler", "Almeida", "Andersen", "Bauer", "Becker", "Bianchi", "Bjork", "Brandt", "Brown", "Carter", "Celik", "Costa", "Dahl",
    "Dubois", "Dvorak", "Eriksson", "Esposito", "Fischer", "Fontaine", "Garcia", "Gomez", "Graf", "Hansen", "Hartmann", "Hoffmann",
    "Horvath", "Ivanova", "Jansen", "Jensen", "Johansson", "Kaiser", "Keller", "Klein", "Koch", "Kovac", "Kowalski", "Kraus", "Lambert",
    "Lang", "Larsen", "Lehmann", "Lopez", "Lorenz", "Marino", "Martens", "Meier", "Moller", "Moreau", "Muller", "Nagy", "Nielsen",
    "Novak", "Nunez", "Olsen", "Otto", "Peeters", "Perez", "Petersen", "Pohl", "Popescu", "Quinn", "Ricci", "Richter", "Romano",
    "Rossi", "Roth", "Sanchez", "Santos", "Schmid", "Schmidt", "Schneider", "Schroder", "Schulz", "Silva", "Simon", "Smith", "Sorensen",
    "Stein", "Svensson", "Taylor", "Thomas", "Vogel", "Wagner", "Walter", "Weber", "Wilson", "Winter", "Wolf", "Young", "Zimmermann",
    "Zeller", "Nowak", "Horn", "Berg", "Lund", "Frank", "Engel", "Sauer", "Seidel", "Franke", "Kuhn", "Busch", "Voigt", "Haas", "Jung",
    "Ernst", "Okafor", "Mensah", "Tanaka", "Sato", "Kim", "Park", "Nguyen", "Tran", "Singh", "Patel", "Khan", "Ali", "Haddad", "Cohen",
    "Levi", "Murphy", "Kelly", "Walsh", "Byrne", "Ryan", "Doyle", "Evans", "Hughes", "Price", "Morgan", "Lewis", "Baker", "Hill",
    "Wright", "Green", "Hall", "Wood", "Clarke", "Turner", "Moore", "Jackson", "White", "Harris",
};

// The spelling with accents of some names; "ø" is a letter of its own, not an "o" with a mark.
const QHash<QString, QString> &accented()
{
    // Keys are the plain spellings of the two pools; a name without an entry has no accented form,
    // and spelled() then returns it unchanged.
    static const QHash<QString, QString> forms{
        {"Andre", "André"},       {"Bjorn", "Björn"},     {"Celine", "Céline"},     {"Chloe", "Chloé"},     {"Francois", "François"},
        {"Helene", "Hélène"},     {"Ines", "Inês"},       {"Jose", "José"},         {"Jurgen", "Jürgen"},   {"Noel", "Noël"},
        {"Renee", "Renée"},       {"Zoe", "Zoë"},         {"Bjork", "Björk"},       {"Celik", "Çelik"},     {"Dvorak", "Dvořák"},
        {"Garcia", "García"},     {"Gomez", "Gómez"},     {"Horvath", "Horváth"},   {"Kovac", "Kovač"},     {"Lopez", "López"},
        {"Moller", "Møller"},     {"Muller", "Müller"},   {"Novak", "Novák"},       {"Nunez", "Núñez"},     {"Perez", "Pérez"},
        {"Schroder", "Schröder"}, {"Sorensen", "Sørensen"}, {"Sanchez", "Sánchez"},
    };
    return forms;
}

// One card of the set together with its answer. score() compares person to judge a match, while
// kind goes only into the truth file.
struct LabelledContact {
    QString uid;
    int person = 0;
    QString kind; // how it differs from the person's first contact
    QString name;
    QStringList emails;
    QStringList phones;
};

// Draws everything from one engine, so the order of the draws is part of the data set: adding,
// removing or moving a call to below() or chance() changes all contacts made after it. A second
// make() on the same object would go on from where the engine stopped and give another set.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    {
    }

    // Lists every pair of given and family name, shuffles them and gives each person the next
    // pair, so the person number is a position in that list and no pair is used twice. It ends at
    // contactCount contacts, or with fewer if the names run out.
    QVector<LabelledContact> make(int contactCount)
    {
        QVector<QPair<int, int>> names;
        for (int g = 0; g < int(std::size(givenNames)); ++g) {
            for (int f = 0; f < int(std::size(familyNames)); ++f) {
                names.append({g, f});
            }
        }
        std::shuffle(names.begin(), names.end(), m_random);
        QVector<LabelledContact> contacts;
        for (int person = 0; contacts.size() < contactCount && person < names.size(); ++person) {
            addPerson(person, names.at(person).first, names.at(person).second, contactCount, &contacts);
        }
        return contacts;
    }

private:
    // Uniform over 0 to n - 1; n must be at least 1.
    int below(int n)
    {
        return std::uniform_int_distribution<int>(0, n - 1)(m_random);
    }

    // chance(30) is true for the draws 0 to 29, that is 30 times in 100.
    bool chance(int percent)
    {
        return below(100) < percent;
    }

    QString spelled(const QString &plain, bool withAccents)
    {
        return withAccents ? accented().value(plain, plain) : plain;
    }

    // Appends the person's first contact, which carries the full data, and then up to two further
    // ones. A further contact gets only the fields its kind needs, so that "case", "accents",
    // "word order" and "punctuation" can be recognized by the name alone.
    void addPerson(int person, int given, int family, int contactCount, QVector<LabelledContact> *contacts)
    {
        const QString plainGiven = QString::fromLatin1(givenNames[given]);
        const QString plainFamily = QString::fromLatin1(familyNames[family]);
        const bool accents = chance(50);
        const QString first = spelled(plainGiven, accents);
        const QString last = spelled(plainFamily, accents);
        // Built from the plain spellings, so addresses stay ASCII whether or not the name has
        // accents.
        const QString local = (plainGiven + QLatin1Char('.') + plainFamily).toLower();
        // The person number makes this address unique: Anna Smith as person 42 gets the local part
        // anna.smith.42. The "address" kind below relies on it to point at one person only.
        const QString personal = local + QStringLiteral(".%1@mailbox.example").arg(person);
        // Seven digits for any person number this set can reach, and different for each person.
        // Person 42 gets 1000042.
        const QString number = QString::number(1000000 + person);
        const bool hamburg = chance(30);
        const QString international = (hamburg ? QStringLiteral("+49 40 ") : QStringLiteral("+49 30 ")) + number;
        // The same number as a local caller would write it. With the first area code, "+49 40
        // 1000042" becomes "040 1000042" or "(040) 100-0042"; matching the two forms needs the
        // phone region that quality() sets.
        const QString national = chance(50) ? (hamburg ? QStringLiteral("040 ") : QStringLiteral("030 ")) + number
                                            : (hamburg ? QStringLiteral("(040) ") : QStringLiteral("(030) ")) + number.left(3) + QLatin1Char('-') + number.mid(3);

        LabelledContact original;
        original.person = person;
        original.kind = QStringLiteral("first");
        original.name = first + QLatin1Char(' ') + last;
        original.emails << personal;
        if (chance(50)) {
            // Colleagues share one of 40 domains but not the whole address, since the local part
            // holds a name pair that no other person has.
            original.emails << local + QStringLiteral("@company%1.example").arg(below(40));
        }
        // Small offices: two people behind one generic address, which the e-mail rule takes
        // for one person.
        if (person % s_officeSpacing < 2 && person / s_officeSpacing < s_offices) {
            // Goes in last, so a further contact of the "same name" kind, which copies the last
            // address, carries the shared office address too.
            original.emails << QStringLiteral("office@shop%1.example").arg(person / s_officeSpacing);
        }
        original.phones << international;
        append(original, contactCount, contacts);

        // 70 persons in 100 keep one contact, 22 get a second and 8 a third, about 1.38 contacts
        // each. The full set of 20000 thus takes roughly 14500 persons.
        const int roll = below(100);
        const int further = roll < 70 ? 0 : roll < 92 ? 1 : 2;
        for (int n = 0; n < further; ++n) {
            LabelledContact copy;
            copy.person = person;
            // Drawn for each further contact, although only the last two kinds use it. Moving it
            // into those cases would shift the random sequence and so change the set.
            const QString initial = QString(QChar(QLatin1Char('A' + below(26)))) + QStringLiteral(". ");
            switch (below(7)) {
            case 0:
                copy.kind = QStringLiteral("same name");
                copy.name = original.name;
                // The last address is the office one if there is one, else the company one, else
                // the personal one.
                copy.emails << original.emails.last();
                break;
            case 1:
                copy.kind = QStringLiteral("case");
                copy.name = chance(50) ? original.name.toLower() : original.name.toUpper();
                break;
            case 2:
                copy.kind = QStringLiteral("accents");
                // Flips the first contact's choice: "José García" is matched by "Jose Garcia", or
                // the other way round. A name with no accented form comes out identical to the
                // first contact's.
                copy.name = spelled(plainGiven, !accents) + QLatin1Char(' ') + spelled(plainFamily, !accents);
                break;
            case 3:
                copy.kind = QStringLiteral("word order");
                copy.name = last + QStringLiteral(", ") + first;
                break;
            case 4:
                copy.kind = QStringLiteral("punctuation");
                // A hyphen becomes a space, the gap is doubled and a dot is added: "Jean-Luc
                // Moreau" turns into "Jean Luc  Moreau.".
                copy.name = QString(first).replace(QLatin1Char('-'), QLatin1Char(' ')) + QStringLiteral("  ") + last + QLatin1Char('.');
                break;
            case 5:
                copy.kind = QStringLiteral("address");
                // The middle initial makes the name differ, which leaves the address as the link
                // to the first contact.
                copy.name = first + QLatin1Char(' ') + initial + last;
                // A leading space plus either all capitals or one capital at the start, so only a
                // comparison that trims and ignores case finds the address equal.
                copy.emails << QLatin1Char(' ') + (chance(50) ? personal.toUpper() : QString(personal).replace(0, 1, personal.at(0).toUpper()));
                break;
            default:
                copy.kind = QStringLiteral("number");
                copy.name = first + QLatin1Char(' ') + initial + last;
                // No address is given here, so the number is what ties this contact to the person.
                copy.phones << national;
                break;
            }
            append(copy, contactCount, contacts);
        }
    }

    // Takes its contact by value in order to fill in the uid, which is the position in the set,
    // such as labelled-000042. Once the set is full the contact is dropped, so the last person may
    // lose further contacts but the size is never exceeded.
    void append(LabelledContact contact, int contactCount, QVector<LabelledContact> *contacts)
    {
        if (contacts->size() < contactCount) {
            contact.uid = QStringLiteral("labelled-%1").arg(contacts->size(), 6, 10, QLatin1Char('0'));
            contacts->append(contact);
        }
    }

    std::mt19937 m_random;
};

// Serves a labelled contact through the property interface that the data source's contacts have.
// The person number and kind are not offered under any key, so the finder cannot see the answer.
class LabelledBenchContact : public Orvel::AbstractContact
{
public:
    explicit LabelledBenchContact(const LabelledContact &contact)
        : m_contact(contact)
    {
    }

    QVariant customProperty(const QString &key) const override
    {
        if (key == NameProperty) {
            return m_contact.name;
        }
        if (key == EmailProperty) {
            // The single-value keys give the first list entry, or an empty string when the list is
            // empty; a key not handled here gives an invalid QVariant.
            return m_contact.emails.value(0);
        }
        if (key == AllEmailsProperty) {
            return m_contact.emails;
        }
        if (key == PhoneNumberProperty) {
            return m_contact.phones.value(0);
        }
        if (key == AllPhoneNumbersProperty) {
            return m_contact.phones;
        }
        return QVariant();
    }

private:
    LabelledContact m_contact;
};

struct RuleSet {
    const char *name;
    Orvel::DuplicatesFinder::Rules rules;
};

const std::vector<RuleSet> &ruleSets()
{
    using F = Orvel::DuplicatesFinder;
    // The exact rule first: it is every other set's time baseline. All rules next, so that its
    // first search parses every number, as a program's first search does.
    static const std::vector<RuleSet> sets{
        {"exact", F::ExactName},       {"all", F::AllRules},         {"similar-name", F::SimilarName},
        {"email", F::SharedEmail},     {"phone", F::SharedPhone},    {"exact+similar-name", F::ExactName | F::SimilarName},
    };
    return sets;
}

// Pairs of contacts of one person, found or not; as the finder reports them, and as merging
// every suggested group would join them (through chains of matches).
struct Scores {
    double truePairs = 0;
    double reported = 0;
    double reportedRight = 0;
    double joined = 0;
    double joinedRight = 0;
};

// A union-find over contact positions: each contact starts as its own root, and joined ones end up
// under a common root. This is how chains of matches become one group: after join(0, 1) and
// join(1, 2), find() returns the same root for 0, 1 and 2.
class Persons
{
public:
    explicit Persons(int count)
        : m_parent(count)
    {
        std::iota(m_parent.begin(), m_parent.end(), 0);
    }

    int find(int i)
    {
        while (m_parent[i] != i) {
            // Points each visited node at its grandparent, which shortens the path for later calls
            // without changing the root.
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }

    void join(int a, int b)
    {
        m_parent[find(a)] = find(b);
    }

private:
    std::vector<int> m_parent;
};

// One contact makes no pair, two make one and three make three. Doubles match the Scores fields
// and the benchmark counters.
double pairsOf(double n)
{
    return n * (n - 1) / 2;
}

// Counts the same matches in two ways. Say contacts 0 and 1 are one person and 2 is another, and
// the finder names (0, 1) and (1, 2): 2 pairs are reported with 1 right, but joining puts all
// three in one group, which is 3 pairs with 1 right. A wrong match therefore weighs more in the
// joined figures, as it pulls whole groups together.
Scores score(const QList<Orvel::Match> &matches, const QVector<LabelledContact> &contacts, const QHash<QString, int> &contactOfUri)
{
    Scores scores;
    QHash<int, int> contactsOfPerson;
    for (const LabelledContact &contact : contacts) {
        ++contactsOfPerson[contact.person];
    }
    for (int count : qAsConst(contactsOfPerson)) {
        scores.truePairs += pairsOf(count);
    }

    Persons joined(contacts.size());
    for (const Orvel::Match &match : matches) {
        // The map is keyed by contact URI, so a match counts only when both rows report such a URI
        // as their person URI. Any other match is skipped and affects no figure.
        const int a = contactOfUri.value(match.firstIndex.data(Orvel::PersonsModel::PersonUriRole).toString(), -1);
        const int b = contactOfUri.value(match.secondIndex.data(Orvel::PersonsModel::PersonUriRole).toString(), -1);
        if (a < 0 || b < 0) {
            continue;
        }
        scores.reported += 1;
        scores.reportedRight += contacts.at(a).person == contacts.at(b).person ? 1 : 0;
        // Wrong matches are joined too, since the groups have to show what accepting each
        // suggestion would do.
        joined.join(a, b);
    }
    std::map<int, std::map<int, int>> groups; // group -> person -> contacts
    for (int i = 0; i < contacts.size(); ++i) {
        // Contacts without a match form groups of one and add no pairs.
        ++groups[joined.find(i)][contacts.at(i).person];
    }
    for (const auto &group : groups) {
        int size = 0;
        for (const auto &person : group.second) {
            size += person.second;
            // Within a group only pairs of the same person are right: a group with two contacts of
            // one person and one of another adds 1 here and 3 to joined.
            scores.joinedRight += pairsOf(person.second);
        }
        scores.joined += pairsOf(size);
    }
    return scores;
}

// An empty whole gives 1, so a rule set that reports nothing has full precision, and its recall
// shows the loss.
double ratio(double part, double whole)
{
    return whole > 0 ? part / whole : 1;
}

struct QualityRun {
    std::string rules;
    int contacts = 0;
};

// Filled at registration and read when the table is printed, so the table's rows follow the order
// of ruleSets().
std::vector<QualityRun> &qualityRuns()
{
    static std::vector<QualityRun> runs;
    return runs;
}

// Registration and the table both build the name here, because the table looks its results up by
// it; for example "quality/all/20000".
std::string resultName(const std::string &rules, int contacts)
{
    return "quality/" + rules + "/" + std::to_string(contacts);
}

// Runs one search to its end in a local event loop. The signal is connected before the start, and
// the clock covers everything from start() until the loop has handled result().
double searchSeconds(Orvel::DuplicatesFinder *finder)
{
    QEventLoop loop;
    QObject::connect(finder, &Orvel::Job::result, &loop, &QEventLoop::quit);
    const auto start = std::chrono::steady_clock::now();
    finder->start();
    loop.exec();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Works on its own copy, which it cuts and sorts. The first time is dropped only if others remain:
// {9, 2, 4, 3} gives 3, {9, 2, 4} gives (2 + 4) / 2 = 3, and a single time is returned as it is.
double medianAfterFirst(std::vector<double> times)
{
    if (times.size() > 1) {
        times.erase(times.begin());
    }
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    return (times[(times.size() - 1) / 2] + times[times.size() / 2]) / 2;
}

// Measures one rule set: loads the labelled contacts into the bench source, builds a model over
// them, times the searches and scores the result. The set is made anew from the same seed on each
// call, so all rule sets of a run face the same contacts.
void quality(benchmark::State &state, const RuleSet &set, int contactCount, const std::function<void()> &releaseModels)
{
    releaseModels();
    auto *source = qobject_cast<BenchSource *>(Orvel::PersonPluginManager::dataSource(QStringLiteral("bench")));
    if (!source) {
        state.SkipWithError("the bench data source is missing");
        return;
    }
    const QVector<LabelledContact> contacts = Generator(s_seed).make(contactCount);
    ContactMap map;
    QHash<QString, int> contactOfUri;
    for (int i = 0; i < contacts.size(); ++i) {
        const QString uri = s_uriPrefix + contacts.at(i).uid;
        map.insert(uri, Orvel::AbstractContact::Ptr(new LabelledBenchContact(contacts.at(i))));
        contactOfUri.insert(uri, i);
    }
    source->setContacts(map);
    // Built after the source has its contacts and before the timed loop, so model construction is
    // no part of the figures.
    auto model = std::make_unique<Orvel::PersonsModel>();

    Orvel::DuplicatesFinder finder(model.get());
    // The finder lives on the stack and is started once per iteration, so the job must not delete
    // itself when it finishes.
    finder.setAutoDelete(false);
    finder.setRules(set.rules);
    // National numbers of the set are German ones, whatever the machine's locale.
    finder.setPhoneRegion(QStringLiteral("DE"));
    // The baseline runs beside every search, in turn with it, so that both see the same load
    // of a shared machine.
    Orvel::DuplicatesFinder exact(model.get());
    exact.setAutoDelete(false);
    std::vector<double> times;
    std::vector<double> exactTimes;
    for (auto _ : state) {
        const double seconds = searchSeconds(&finder);
        // Only this search counts as the iteration's time; the baseline search after it goes into
        // its own counter.
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        exactTimes.push_back(searchSeconds(&exact));
    }
    // The first search of the process also reads the phone-number metadata and parses every
    // number; it is shown on its own, and the medians are those of the searches after it.
    state.counters["first_seconds"] = times.empty() ? 0 : times.front();
    state.counters["median_seconds"] = medianAfterFirst(times);
    state.counters["exact_median_seconds"] = medianAfterFirst(exactTimes);
    // Scores the results of the last search. It has to run while the model is alive, as each match
    // is read through model indexes.
    const Scores scores = score(finder.results(), contacts, contactOfUri);
    // The first search of the process also reads the phone-number metadata and parses every
    // number; it is shown on its own, and the median is that of the searches after it.
    state.counters["first_seconds"] = times.empty() ? 0 : times.front();
    if (times.size() > 1) {
        times.erase(times.begin());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_seconds"] = times.empty() ? 0 : (times[(times.size() - 1) / 2] + times[times.size() / 2]) / 2;
    state.counters["matches"] = scores.reported;
    // Precision and recall come from the joined groups, the two pair counters from the matches as
    // reported. The recalls share truePairs as their whole.
    state.counters["precision"] = ratio(scores.joinedRight, scores.joined);
    state.counters["recall"] = ratio(scores.joinedRight, scores.truePairs);
    state.counters["pair_precision"] = ratio(scores.reportedRight, scores.reported);
    state.counters["pair_recall"] = ratio(scores.reportedRight, scores.truePairs);
    state.counters["true_pairs"] = scores.truePairs;
    // The model goes before the source is emptied, so it does not have to follow the removal of
    // all contacts. The next benchmark then finds none of these contacts in the source.
    model.reset();
    source->setContacts(ContactMap());
}

// Prints the fraction itself with three decimals, so 0.98765 gives "0.988" and no percent sign.
std::string percent(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    return text;
}

// A counter the result lacks reads as 0.
double counter(const Result *result, const char *name)
{
    const auto it = result->counters.find(name);
    return it == result->counters.end() ? 0 : it->second;
}

// Backslashes are escaped first; done later, that step would double the ones added for commas and
// semicolons. "Smith, Anna" becomes "Smith\, Anna".
QString vcardText(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char(','), QLatin1String("\\,")).replace(QLatin1Char(';'), QLatin1String("\\;"));
    return escaped;
}
}

void registerDuplicateQuality(bool full, const std::function<void()> &releaseModels)
{
    const int contacts = full ? s_contacts : s_smokeContacts;
    for (const RuleSet &set : ruleSets()) {
        // Noted for each registered run, whether or not it is executed later;
        // printDuplicateQuality() drops the ones without a usable result.
        qualityRuns().push_back({set.name, contacts});
        // The lambda captures by value because it runs after this function has returned. The
        // iteration count is fixed at 31 or 3, which leaves 30 or 2 searches for the medians once
        // the first is dropped.
        benchmark::RegisterBenchmark(resultName(set.name, contacts).c_str(), [set, contacts, releaseModels](benchmark::State &state) {
            quality(state, set, contacts, releaseModels);
        })
            ->Iterations(full ? 31 : 3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

void printDuplicateQuality(const Collector &collector)
{
    std::vector<std::pair<const QualityRun *, const Result *>> rows;
    for (const QualityRun &run : qualityRuns()) {
        const Result *result = collector.find(resultName(run.rules, run.contacts));
        if (result && !result->failed) {
            rows.emplace_back(&run, result);
        }
    }
    if (rows.empty()) {
        return;
    }
    // The first row can speak for the whole table: the rule sets run on the same contacts, so the
    // number of true pairs is equal in all of them.
    std::printf("\nDuplicates on a labelled set of %d contacts (%.0f true pairs), seed %u\n\n", rows.front().first->contacts,
                counter(rows.front().second, "true_pairs"), s_seed);
    std::printf("| Rules | Matches | Precision | Recall | Pairs: precision | Pairs: recall | Time (median) | First search | Exact, beside it | x exact | Targets met |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &row : rows) {
        const Result *result = row.second;
        const double median = counter(result, "median_seconds");
        const double baseline = counter(result, "exact_median_seconds");
        const double times = baseline > 0 ? median / baseline : 0;
        std::string met;
        // The targets apply to all rules together at full size; in other rows the column stays
        // empty.
        if (row.first->rules == "all" && row.first->contacts == s_contacts) {
            const bool ok = counter(result, "precision") >= 0.98 && counter(result, "recall") >= 0.95 && times <= 3;
            met = std::string(ok ? "yes" : "NO") + " (>= 0.98, >= 0.95, <= 3x)";
        }
        char ratioText[32];
        std::snprintf(ratioText, sizeof ratioText, "%.2f", times);
        std::printf("| %s | %.0f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.first->rules.c_str(), counter(result, "matches"),
                    percent(counter(result, "precision")).c_str(), percent(counter(result, "recall")).c_str(),
                    percent(counter(result, "pair_precision")).c_str(), percent(counter(result, "pair_recall")).c_str(), milliseconds(median).c_str(),
                    milliseconds(counter(result, "first_seconds")).c_str(), milliseconds(baseline).c_str(), ratioText, met.c_str());
    }
    std::printf("\nPrecision and recall over pairs of contacts as merging every suggested group would join them;\n"
                "\"Pairs\" counts only the pairs the finder names itself. Times: the search alone, model built; each\n"
                "search is followed by one under the exact name rule, the baseline, and the medians leave out the\n"
                "first search of the process.\n");
}

// Writes the full labelled set as one vCard file per contact, plus a tab-separated table that
// gives the person and kind for each uid. Returns 0 on success and 1 on the first failure, with
// files already written left in place.
int writeDuplicateDataset(const QString &folder)
{
    const QString cards = folder + QStringLiteral("/addressbook");
    if (!QDir().mkpath(cards)) {
        std::fprintf(stderr, "orvel-bench: cannot create %s\n", qPrintable(cards));
        return 1;
    }
    QFile truth(folder + QStringLiteral("/truth.tsv"));
    if (!truth.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "orvel-bench: cannot write %s\n", qPrintable(truth.fileName()));
        return 1;
    }
    QTextStream truthOut(&truth);
    truthOut.setCodec("UTF-8");
    truthOut << "# uid\tperson\tkind\n";
    const QVector<LabelledContact> contacts = Generator(s_seed).make(s_contacts);
    for (const LabelledContact &contact : contacts) {
        // Both values go into one arg() call, which replaces the markers in a single pass, so a
        // percent sign within a name could not be taken for a marker.
        QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%2\r\n").arg(contact.uid, vcardText(contact.name));
        for (const QString &email : contact.emails) {
            card += QStringLiteral("EMAIL;TYPE=INTERNET:%1\r\n").arg(vcardText(email));
        }
        for (const QString &phone : contact.phones) {
            card += QStringLiteral("TEL;TYPE=VOICE:%1\r\n").arg(vcardText(phone));
        }
        card += QStringLiteral("END:VCARD\r\n");
        QFile file(cards + QLatin1Char('/') + contact.uid + QStringLiteral(".vcf"));
        const QByteArray data = card.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            std::fprintf(stderr, "orvel-bench: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        truthOut << contact.uid << '\t' << contact.person << '\t' << contact.kind << '\n';
    }
    // The stream buffers its text, so it is flushed before the file's error state is read;
    // otherwise a write that fails late, as on a full disk, would go unnoticed.
    truthOut.flush();
    // Persons are numbered from 0 without gaps and in order of appearance, so the last contact's
    // number plus one is their count.
    std::printf("%d contacts of %d persons in %s, truth in %s\n", int(contacts.size()), contacts.isEmpty() ? 0 : contacts.last().person + 1,
                qPrintable(cards), qPrintable(truth.fileName()));
    return truth.error() == QFile::NoError ? 0 : 1;
}

}
