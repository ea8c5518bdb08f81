#include <Orvel/duplicatesfinder.h>
#include "duplicaterules_p.h"
#include "match_p.h"

#include "orvelcore_debug.h"
#include <Orvel/personsmodel.h>

#include <QHash>
#include <QPointer>
#include <QVector>

namespace Orvel
{

class DuplicatesFinderPrivate
{
public:
    // Not owned: a model deleted before the queued search runs leaves nothing to search.
    QPointer<PersonsModel> model;
    QList<Match> matches;
    QString specificPersonUri;
    DuplicatesFinder::Rules rules = DuplicatesFinder::ExactName;
    QString phoneRegion = DuplicateRules::regionOfLocale(QLocale::system());
};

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
}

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
void DuplicatesFinder::doSearch()
{
    d->matches.clear();
    PersonsModel *model = d->model;
    const int rowCount = model ? model->rowCount() : 0;
    if (rowCount == 0) {
        qCWarning(ORVEL_CORE_LOG) << "finding duplicates on empty model!";
    }

    const QList<Match::MatchReason> nameMatch{Match::NameMatch};
    QVector<Row> seen; // every earlier row with a contact, in row order
    QVector<Row> others; // earlier rows whose name is valid but not a string, in row order
    QHash<QString, NameRows> rowsByName; // earlier rows by string name
    QVector<int> nextOfName(rowCount, -1); // the next row of the same string name
    QVector<int> found;
    seen.reserve(rowCount);
    const bool exact = d->rules & ExactName;
    DuplicateRules::RuleSearch ruleSearch(d->rules, d->phoneRegion, rowCount);
    const bool sameTextByRules = exact && ruleSearch.findsSameText();
    if (exact && !sameTextByRules) {
        rowsByName.reserve(rowCount);
    }
    QVector<DuplicateRules::RowReasons> ruleMatches;
    const DuplicateRules::KeptApartRows keptApart(model);

    for (int i = 0; i < rowCount; ++i) {
        const QModelIndex index = model->index(i, 0);
        const AbstractContact::Ptr contact = contactAt(index);
        if (!contact) {
            continue;
        }
        QVariant name = contact->customProperty(AbstractContact::NameProperty);
        const bool isString = name.userType() == QMetaType::QString;

        found.clear();
        if (!exact) {
            // no exact names to look up
        } else if (isString && sameTextByRules) {
            for (const Row &other : qAsConst(others)) {
                if (MatchRule::namesMatch(name, other.name)) {
                    found.append(other.row);
                }
            }
        } else if (isString) {
            NameRows &sameText = rowsByName[name.toString()];
            // Both lists are in row order: merge them.
            int next = sameText.first;
            for (const Row &other : qAsConst(others)) {
                if (!MatchRule::namesMatch(name, other.name)) {
                    continue;
                }
                for (; next >= 0 && next < other.row; next = nextOfName.at(next)) {
                    found.append(next);
                }
                found.append(other.row);
            }
            for (; next >= 0; next = nextOfName.at(next)) {
                found.append(next);
            }
            if (sameText.last >= 0) {
                nextOfName[sameText.last] = i;
            } else {
                sameText.first = i;
            }
            sameText.last = i;
        } else if (name.isValid()) {
            for (const Row &other : qAsConst(seen)) {
                if (MatchRule::namesMatch(name, other.name)) {
                    found.append(other.row);
                }
            }
            others.append(Row{i, name});
        }
        if (ruleSearch.hasKeyRules()) {
            ruleMatches.clear();
            ruleSearch.matchRow(i, contact, name, found, &ruleMatches);
            // One persistent index for all matches of the row: each costs a lookup in the model.
            const QPersistentModelIndex persistentIndex = ruleMatches.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(index);
            for (const DuplicateRules::RowReasons &match : qAsConst(ruleMatches)) {
                if (!keptApart.contains(i, match.row)) {
                    d->matches.append(Match(match.reasons, persistentIndex, model->index(match.row, 0)));
                }
            }
        } else {
            for (int j : qAsConst(found)) {
                if (!keptApart.contains(i, j)) {
                    d->matches.append(Match(nameMatch, index, model->index(j, 0)));
                }
            }
        }
        if (exact) {
            seen.append(Row{i, std::move(name)});
        }
    }
    emitResult();
}

void DuplicatesFinder::doSpecificSearch()
{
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
