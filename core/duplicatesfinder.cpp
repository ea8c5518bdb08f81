#include <Orvel/duplicatesfinder.h>
#include "duplicaterules_p.h"
#include "match_p.h"

#include "orvelcore_debug.h"
#include <Orvel/personsmodel.h>

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QVector>

#include <memory>

namespace Orvel
{

namespace
{
struct Row {
    int row;
    QVariant name;
};

// The earlier rows of one string name, oldest first: a chain through DuplicatesFinder's
// next-row table, so that a name costs one hash entry and no list of its own.
struct NameRows {
    int first = -1;
    int last = -1;
};

AbstractContact::Ptr contactAt(const QModelIndex &index)
{
    return index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
}

// How long a whole-model search holds the thread before it lets the event loop run: a
// window stays responsive while a large address book is searched.
constexpr qint64 SliceMs = 8;
constexpr int MaxRestarts = 3;
}

// What a whole-model search has seen so far; it goes on from row `next` in the next slice.
struct WholeSearch {
    WholeSearch(DuplicatesFinder::Rules rules, const QString &phoneRegion, PersonsModel *model)
        : rowCount(model->rowCount())
        , exact(rules & DuplicatesFinder::ExactName)
        , ruleSearch(rules, phoneRegion, rowCount)
        , sameTextByRules(exact && ruleSearch.findsSameText())
        , nextOfName(rowCount, -1)
        , keptApart(model)
    {
        seen.reserve(rowCount);
        if (exact && !sameTextByRules) {
            rowsByName.reserve(rowCount);
        }
    }

    int next = 0;
    const int rowCount;
    const bool exact;
    DuplicateRules::RuleSearch ruleSearch;
    const bool sameTextByRules;
    QVector<Row> seen; // every earlier row with a contact, in row order
    QVector<Row> others; // earlier rows whose name is valid but not a string, in row order
    QHash<QString, NameRows> rowsByName; // earlier rows by string name
    QVector<int> nextOfName; // the next row of the same string name
    QVector<int> found;
    QVector<DuplicateRules::RowReasons> ruleMatches;
    const DuplicateRules::KeptApartRows keptApart;
};

class DuplicatesFinderPrivate
{
public:
    void beginWholeSearch(DuplicatesFinder *q);
    void continueWholeSearch(DuplicatesFinder *q);
    void endWholeSearch();

    // Not owned: a model deleted before the queued search runs leaves nothing to search.
    QPointer<PersonsModel> model;
    QList<Match> matches;
    QString specificPersonUri;
    DuplicatesFinder::Rules rules = DuplicatesFinder::ExactName;
    QString phoneRegion = DuplicateRules::regionOfLocale(QLocale::system());
    std::unique_ptr<WholeSearch> search;
    // Rows that come, go or move between slices make the rows seen so far meaningless.
    bool modelChanged = false;
    // A model that keeps changing would start the search again and again: after a few times
    // it runs to its end at once.
    int restarts = 0;
    QVector<QMetaObject::Connection> modelConnections;
    // Each start() begins a search of its own; a slice of an older one is dropped.
    quint64 generation = 0;
};

DuplicatesFinder::DuplicatesFinder(PersonsModel *model, QObject *parent)
    : Job(parent)
    , d(new DuplicatesFinderPrivate)
{
    d->model = model;
}

DuplicatesFinder::~DuplicatesFinder() = default;

void DuplicatesFinder::setSpecificPerson(const QString &personUri)
{
    d->specificPersonUri = personUri;
}

QList<Match> DuplicatesFinder::results() const
{
    return d->matches;
}

void DuplicatesFinder::setRules(Rules rules)
{
    d->rules = rules;
}

DuplicatesFinder::Rules DuplicatesFinder::rules() const
{
    return d->rules;
}

void DuplicatesFinder::setPhoneRegion(const QString &regionCode)
{
    d->phoneRegion = regionCode.toUpper();
}

QString DuplicatesFinder::phoneRegion() const
{
    return d->phoneRegion;
}

QList<Match::MatchReason> DuplicatesFinder::reasonsFor(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other) const
{
    return DuplicateRules::RuleSearch(d->rules, d->phoneRegion).reasonsFor(contact, other);
}

void DuplicatesFinder::start()
{
    const char *search = d->specificPersonUri.isEmpty() ? "doSearch" : "doSpecificSearch";
    QMetaObject::invokeMethod(this, search, Qt::QueuedConnection);
}

// Gives exactly the matches of comparing every row with every earlier row through
// Match::matchAt, in the same order, without doing so. Two strings are equal as QVariants only
// when their texts are, so string names are looked up by text. QVariant equality may convert
// between other types (5 == "5"; under Qt 5 also true == "x"), and not symmetrically, so every
// row whose name is valid but not a string is compared directly, in both roles. A string never
// equals an invalid QVariant, so rows without a name only take part against rows of the direct
// kind. The further rules find their rows through keys of their own (RuleSearch), and give what
// reasonsFor() gives for every pair; with the similar-name rule on, the rows of the same text
// come through its keys too. Pairs of persons kept apart are left out.
// The search runs in slices of a few milliseconds; rows inserted, removed or moved in between
// start it again from the first row.
void DuplicatesFinder::doSearch()
{
    d->restarts = 0;
    d->beginWholeSearch(this);
}

void DuplicatesFinderPrivate::beginWholeSearch(DuplicatesFinder *q)
{
    endWholeSearch();
    matches.clear();
    ++generation;
    PersonsModel *searched = model;
    if (!searched || searched->rowCount() == 0) {
        qCWarning(ORVEL_CORE_LOG) << "finding duplicates on empty model!";
        q->emitResult();
        return;
    }
    auto changed = [this]() {
        modelChanged = true;
    };
    modelConnections = {
        QObject::connect(searched, &QAbstractItemModel::rowsInserted, q, changed),
        QObject::connect(searched, &QAbstractItemModel::rowsRemoved, q, changed),
        QObject::connect(searched, &QAbstractItemModel::rowsMoved, q, changed),
        QObject::connect(searched, &QAbstractItemModel::modelReset, q, changed),
        QObject::connect(searched, &QAbstractItemModel::layoutChanged, q, changed),
    };
    modelChanged = false;
    search = std::make_unique<WholeSearch>(rules, phoneRegion, searched);
    continueWholeSearch(q);
}

void DuplicatesFinderPrivate::endWholeSearch()
{
    for (const QMetaObject::Connection &connection : qAsConst(modelConnections)) {
        QObject::disconnect(connection);
    }
    modelConnections.clear();
    search.reset();
}

void DuplicatesFinderPrivate::continueWholeSearch(DuplicatesFinder *q)
{
    PersonsModel *searched = model;
    if (!searched) {
        // The model went away between slices: what was found names rows that are gone.
        endWholeSearch();
        matches.clear();
        q->emitResult();
        return;
    }
    if (modelChanged) {
        ++restarts;
        beginWholeSearch(q);
        return;
    }
    WholeSearch &s = *search;
    const QList<Match::MatchReason> nameMatch{Match::NameMatch};
    QElapsedTimer slice;
    slice.start();
    for (; s.next < s.rowCount; ++s.next) {
        // The clock is read every few rows only: a row costs microseconds.
        if ((s.next & 63) == 0 && s.next > 0 && restarts < MaxRestarts && slice.elapsed() >= SliceMs) {
            const quint64 current = generation;
            QMetaObject::invokeMethod(
                q,
                [this, q, current]() {
                    if (current == generation && search) {
                        continueWholeSearch(q);
                    }
                },
                Qt::QueuedConnection);
            return;
        }
        const int i = s.next;
        const QModelIndex index = searched->index(i, 0);
        const AbstractContact::Ptr contact = contactAt(index);
        if (!contact) {
            continue;
        }
        QVariant name = contact->customProperty(AbstractContact::NameProperty);
        const bool isString = name.userType() == QMetaType::QString;

        s.found.clear();
        if (!s.exact) {
            // no exact names to look up
        } else if (isString && s.sameTextByRules) {
            for (const Row &other : qAsConst(s.others)) {
                if (MatchRule::namesMatch(name, other.name)) {
                    s.found.append(other.row);
                }
            }
        } else if (isString) {
            NameRows &sameText = s.rowsByName[name.toString()];
            // Both lists are in row order: merge them.
            int next = sameText.first;
            for (const Row &other : qAsConst(s.others)) {
                if (!MatchRule::namesMatch(name, other.name)) {
                    continue;
                }
                for (; next >= 0 && next < other.row; next = s.nextOfName.at(next)) {
                    s.found.append(next);
                }
                s.found.append(other.row);
            }
            for (; next >= 0; next = s.nextOfName.at(next)) {
                s.found.append(next);
            }
            if (sameText.last >= 0) {
                s.nextOfName[sameText.last] = i;
            } else {
                sameText.first = i;
            }
            sameText.last = i;
        } else if (name.isValid()) {
            for (const Row &other : qAsConst(s.seen)) {
                if (MatchRule::namesMatch(name, other.name)) {
                    s.found.append(other.row);
                }
            }
            s.others.append(Row{i, name});
        }
        if (s.ruleSearch.hasKeyRules()) {
            s.ruleMatches.clear();
            s.ruleSearch.matchRow(i, contact, name, s.found, &s.ruleMatches);
            // One persistent index for all matches of the row: each costs a lookup in the model.
            const QPersistentModelIndex persistentIndex = s.ruleMatches.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(index);
            for (const DuplicateRules::RowReasons &match : qAsConst(s.ruleMatches)) {
                if (!s.keptApart.contains(i, match.row)) {
                    matches.append(Match(match.reasons, persistentIndex, searched->index(match.row, 0)));
                }
            }
        } else {
            for (int j : qAsConst(s.found)) {
                if (!s.keptApart.contains(i, j)) {
                    matches.append(Match(nameMatch, index, searched->index(j, 0)));
                }
            }
        }
        if (s.exact) {
            s.seen.append(Row{i, std::move(name)});
        }
    }
    endWholeSearch();
    q->emitResult();
}

void DuplicatesFinder::doSpecificSearch()
{
    // A whole-model search still under way gives way to this one.
    d->endWholeSearch();
    ++d->generation;
    d->matches.clear();
    PersonsModel *model = d->model;
    const QModelIndex personIndex = model ? model->indexForPersonUri(d->specificPersonUri) : QModelIndex();
    const AbstractContact::Ptr person = personIndex.isValid() ? contactAt(personIndex) : AbstractContact::Ptr();
    if (person) {
        const DuplicateRules::RuleSearch ruleSearch(d->rules, d->phoneRegion);
        const DuplicateRules::ContactKeys personKeys = ruleSearch.keysOf(person);
        const DuplicateRules::KeptApartRows keptApart(model);
        const QVariant personUri(d->specificPersonUri);
        const QPersistentModelIndex first(personIndex);
        const int rowCount = model->rowCount();
        for (int i = 0; i < rowCount; ++i) {
            const QModelIndex index = model->index(i, 0);
            if (index.data(PersonsModel::PersonUriRole) == personUri) {
                continue;
            }
            const AbstractContact::Ptr contact = contactAt(index);
            if (!contact) {
                continue;
            }
            const QList<Match::MatchReason> reasons = ruleSearch.reasonsFor(person, personKeys, contact);
            if (!reasons.isEmpty() && !keptApart.contains(personIndex.row(), i)) {
                d->matches.append(Match(reasons, first, index));
            }
        }
    }
    emitResult();
}

}
