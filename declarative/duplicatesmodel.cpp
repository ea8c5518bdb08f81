/*
 * Turns the matches of a DuplicatesFinder into rows, one per group of persons joined by matches,
 * and lets a user merge a group or keep it apart. A search passes through startSearch(),
 * takeMatches(), describeNextGroups() and takeResults(); until that last step the rows shown are
 * untouched. The event loop runs between the slices of describeNextGroups(), so cancelSearch()
 * advances a search number that makes slices still queued for an older search do nothing. merge()
 * and keepApart() work on the rows shown and remove a row only when the store or the merger
 * reports success.
 */
#include "duplicatesmodel.h"

#include "duplicategroups_p.h"
#include "orveli18n.h"
#include "personlookup.h"
#include "personmerger.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/duplicatesfinder.h>
#include <Orvel/match.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace Orvel
{

namespace
{
// One row: persons joined by a chain of matches.
struct Group {
    // Person URIs as they were when the search grouped them; names has one entry for each, at the
    // same position.
    QStringList persons;
    QStringList names;
    QStringList emails;
    QStringList sources;
    QList<Match::MatchReason> reasons;
    // Just the pairs the finder matched, not every combination: a chain A-B, B-C gives (A, B) and
    // (B, C) but not (A, C). keepApart() records exactly these.
    QList<QPair<QString, QString>> matchedPairs;
};

// Takes its own copy of the list so that it can sort it: the texts then follow the order of the
// enum values, whatever order the matches came in.
QStringList reasonTexts(QList<Match::MatchReason> reasons)
{
    std::sort(reasons.begin(), reasons.end());
    QStringList texts;
    for (Match::MatchReason reason : qAsConst(reasons)) {
        texts.append(reasonText(reason));
    }
    return texts;
}

// Keeps the order of first appearance and skips empty strings, so a value shared by several
// persons of a group is listed once, where it was first met.
void appendNew(QStringList &list, const QStringList &values)
{
    for (const QString &value : values) {
        if (!value.isEmpty() && !list.contains(value)) {
            list.append(value);
        }
    }
}
}

class DuplicatesModelPrivate
{
public:
    explicit DuplicatesModelPrivate(DuplicatesModel *q)
        : q(q)
    {
    }

    void setRunning(bool running);
    void setProgress(qreal progress);
    void startSearch();
    void cancelSearch();
    void takeMatches(const QList<Match> &matches);
    void describeNextGroups(quint64 search);
    void takeResults();
    QList<Group> groupsOf(const QList<Match> &matches) const;
    void describe(Group &group) const;
    QString accessibleText(const Group &group) const;
    void removeGroup(int row);
    QStringList currentPersons(int row) const;

    DuplicatesModel *const q;
    // The three pointers are QPointers, so each turns null when its object is destroyed elsewhere;
    // code that runs later tests them before use.
    QPointer<PersonsModel> model;
    QPointer<PersonMerger> merger;
    QPointer<DuplicatesFinder> finder;
    int rules = DuplicatesModel::AllRules;
    bool running = false;
    // Has to change together with groupOfPerson, which stores row numbers into this list.
    QList<Group> groups;
    // Which group each person of `groups` is in, for reasonsForPerson().
    QHash<QString, int> groupOfPerson;
    // The groups of a search that are being described, a slice at a time; the rows shown
    // stay those of the last search until all of them are.
    QList<Group> pending;
    // Index in pending of the first group not described yet; it carries the position from one
    // slice to the next.
    int nextPending = 0;
    qreal progress = -1;
    // Rows that come or go while the groups are described make the search stale.
    QVector<QMetaObject::Connection> modelConnections;
    // Each search has its own number; a slice of an older one is dropped.
    quint64 search = 0;
};

namespace
{
// Describing a group asks the store for the contacts of each of its persons: over thousands of
// groups that adds up, so it runs in slices that let the event loop paint and take input in
// between. The group limit keeps a slice short even where the clock is coarse.
constexpr qint64 DescribeSliceMs = 8;
constexpr int DescribeSliceGroups = 32;
}

void DuplicatesModelPrivate::setRunning(bool isRunning)
{
    if (running != isRunning) {
        running = isRunning;
        Q_EMIT q->runningChanged();
    }
}

void DuplicatesModelPrivate::setProgress(qreal value)
{
    // qFuzzyCompare() is of no use when one side is 0. Progress runs from -1 to 1, so adding 2
    // moves both sides into 1 to 3, where the comparison is meaningful.
    if (!qFuzzyCompare(progress + 2, value + 2)) {
        progress = value;
        Q_EMIT q->progressChanged();
    }
}

// Brings the search state back to idle but leaves groups, running and progress to the caller. It
// is harmless when no search runs, and startSearch(), takeResults() and the destructor all rely on
// it.
void DuplicatesModelPrivate::cancelSearch()
{
    if (finder) {
        // Its result must not reach this model; a finder deletes itself only once done.
        finder->disconnect(q);
        finder->deleteLater();
        finder = nullptr;
    }
    for (const QMetaObject::Connection &connection : qAsConst(modelConnections)) {
        QObject::disconnect(connection);
    }
    modelConnections.clear();
    pending.clear();
    nextPending = 0;
    // A slice may already be queued with the old number; it finds a different one when it runs and
    // returns.
    ++search;
}

void DuplicatesModelPrivate::startSearch()
{
    cancelSearch();
    // With the model gone the search ends here, and the rows of the last search stay.
    if (!model) {
        setProgress(-1);
        setRunning(false);
        return;
    }
    finder = new DuplicatesFinder(model, q);
    finder->setRules(DuplicatesFinder::Rules(rules));
    // Connected before start(), so that the result cannot be missed. The results are read inside
    // the handler, while the job still exists.
    QObject::connect(finder, &Job::result, q, [this](Job *job) {
        // The finder deletes itself later.
        finder = nullptr;
        takeMatches(static_cast<DuplicatesFinder *>(job)->results());
    });
    setProgress(-1);
    // On a restart running is already true, so no signal is sent and QML sees one uninterrupted
    // search.
    setRunning(true);
    finder->start();
}

void DuplicatesModelPrivate::takeMatches(const QList<Match> &matches)
{
    // From here on the groups hold plain URI strings, which stay usable when rows of the model
    // move or vanish.
    pending = groupsOf(matches);
    nextPending = 0;
    if (model) {
        auto changed = [this]() {
            startSearch();
        };
        // The handles are kept so that cancelSearch() can cut them; a connection left over would
        // start a new search on every later change of the model.
        modelConnections = {
            QObject::connect(model, &QAbstractItemModel::rowsInserted, q, changed),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, q, changed),
            QObject::connect(model, &QAbstractItemModel::rowsMoved, q, changed),
            QObject::connect(model, &QAbstractItemModel::modelReset, q, changed),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, q, changed),
        };
    }
    setProgress(0);
    describeNextGroups(search);
}

// Describes groups from nextPending on, then either queues itself for the rest or hands over to
// takeResults(). With 100 groups and a quick store the slices take 32, 32, 32 and 4 groups, and
// progress goes 0, 0.32, 0.64, 0.96 before it returns to -1.
void DuplicatesModelPrivate::describeNextGroups(quint64 current)
{
    if (current != search) {
        return;
    }
    if (!model) {
        // The groups would name persons of a model that is gone.
        pending.clear();
    }
    QElapsedTimer slice;
    slice.start();
    for (int described = 0; nextPending < pending.size(); ++nextPending, ++described) {
        // The clock counts only after the first group of a slice, so even a group that takes
        // longer than the whole time limit is finished and the search moves on.
        if (described == DescribeSliceGroups || (described > 0 && slice.elapsed() >= DescribeSliceMs)) {
            setProgress(qreal(nextPending) / pending.size());
            // A zero timer returns to the event loop first. With q as its context the call is
            // dropped if the model is destroyed meanwhile.
            QTimer::singleShot(0, q, [this, current]() {
                describeNextGroups(current);
            });
            return;
        }
        describe(pending[nextPending]);
    }
    takeResults();
}

void DuplicatesModelPrivate::takeResults()
{
    // Copied before cancelSearch(), which empties pending.
    const QList<Group> found = pending;
    cancelSearch();
    const int oldCount = groups.size();
    q->beginResetModel();
    groups = found;
    groupOfPerson.clear();
    for (int row = 0; row < groups.size(); ++row) {
        for (const QString &person : qAsConst(groups.at(row).persons)) {
            groupOfPerson.insert(person, row);
        }
    }
    q->endResetModel();
    if (groups.size() != oldCount) {
        Q_EMIT q->countChanged();
    }
    setProgress(-1);
    // Last, so that whoever reacts to runningChanged already finds the new rows, count and
    // progress.
    setRunning(false);
}

// One row per group a merge would make.
QList<Group> DuplicatesModelPrivate::groupsOf(const QList<Match> &matches) const
{
    QList<Group> found;
    const QList<DuplicateGroup> components = groupDuplicates(matches);
    for (const DuplicateGroup &component : components) {
        Group group;
        for (const QPersistentModelIndex &person : component.persons) {
            group.persons.append(person.data(PersonsModel::PersonUriRole).toString());
        }
        group.reasons = distinctReasons(component.matches);
        for (const Match &match : component.matches) {
            group.matchedPairs.append({match.firstIndex.data(PersonsModel::PersonUriRole).toString(),
                                       match.secondIndex.data(PersonsModel::PersonUriRole).toString()});
        }
        found.append(group);
    }
    return found;
}

// Fills in what the user sees. Names and sources come from lookups per person and per contact,
// which is the cost the slices spread out.
void DuplicatesModelPrivate::describe(Group &group) const
{
    for (const QString &person : qAsConst(group.persons)) {
        const QModelIndex index = model ? model->indexForPersonUri(person) : QModelIndex();
        const QString name = index.data(PersonsModel::FormattedNameRole).toString();
        // The URI stands in for a missing name, so that names keeps the same length and order as
        // persons.
        group.names.append(name.isEmpty() ? person : name);
        appendNew(group.emails, model ? model->contactCustomProperty(index, AbstractContact::AllEmailsProperty).toStringList() : QStringList());
        const QStringList contacts = contactsOfPerson(person);
        for (const QString &contact : contacts) {
            appendNew(group.sources, {sourceLabel(contact)});
        }
    }
}

QString DuplicatesModelPrivate::accessibleText(const Group &group) const
{
    return i18nc("@info:accessible a group of duplicates: first name, number of persons, why",
                 "%1, %2 persons, %3",
                 group.names.value(0),
                 group.persons.size(),
                 reasonTexts(group.reasons).join(i18nc("@info between reasons", ", ")));
}

void DuplicatesModelPrivate::removeGroup(int row)
{
    q->beginRemoveRows(QModelIndex(), row, row);
    // Rows below the removed one move up by one, so the row numbers in groupOfPerson are rebuilt:
    // with row 1 of three gone, the persons of row 2 must now point to 1.
    groups.removeAt(row);
    groupOfPerson.clear();
    for (int other = 0; other < groups.size(); ++other) {
        for (const QString &person : qAsConst(groups.at(other).persons)) {
            groupOfPerson.insert(person, other);
        }
    }
    q->endRemoveRows();
    Q_EMIT q->countChanged();
}

// A contact of the group may have been merged into a person since the search: the group then
// names that person, once.
QStringList DuplicatesModelPrivate::currentPersons(int row) const
{
    QStringList current;
    const QStringList persons = groups.at(row).persons;
    for (const QString &person : persons) {
        // Person URIs are taken as they are; only contact URIs are looked up again. Two contacts
        // that have since joined one person both give that person's URI, and the second is
        // skipped.
        const QString now = person.startsWith(QLatin1String("orvel://")) ? person : currentPersonUri({person});
        if (!current.contains(now)) {
            current.append(now);
        }
    }
    return current;
}

DuplicatesModel::DuplicatesModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(new DuplicatesModelPrivate(this))
{
}

DuplicatesModel::~DuplicatesModel()
{
    // The finder is a child of this object and would be deleted only after d is gone, so its
    // handler, which uses d, is cut off first.
    d->cancelSearch();
}

int DuplicatesModel::rowCount(const QModelIndex &parent) const
{
    Q_ASSERT(!parent.isValid() || parent.model() == this);
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : d->groups.size();
}

QVariant DuplicatesModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(!index.isValid() || index.model() == this);
    if (!index.isValid() || index.column() != 0 || index.row() >= d->groups.size()) {
        return QVariant();
    }
    const Group &group = d->groups.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return group.names.value(0);
    case PersonsRole:
        return group.persons;
    case NamesRole:
        return group.names;
    case EmailsRole:
        return group.emails;
    case SourcesRole:
        return group.sources;
    case ReasonsRole:
        return reasonTexts(group.reasons);
    case CountRole:
        return group.persons.size();
    case AccessibleTextRole:
        return d->accessibleText(group);
    }
    return QVariant();
}

QHash<int, QByteArray> DuplicatesModel::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles.insert(PersonsRole, "persons");
    roles.insert(NamesRole, "names");
    roles.insert(EmailsRole, "emails");
    roles.insert(SourcesRole, "sources");
    roles.insert(ReasonsRole, "reasons");
    roles.insert(CountRole, "count");
    roles.insert(AccessibleTextRole, "accessibleText");
    return roles;
}

PersonsModel *DuplicatesModel::model() const
{
    return d->model;
}

void DuplicatesModel::setModel(PersonsModel *model)
{
    if (d->model == model) {
        return;
    }
    const bool wasRunning = d->running;
    d->model = model;
    // An idle model keeps its old rows until refresh(). Setting null during a search ends it,
    // since startSearch() stops without a model.
    if (wasRunning) {
        // What was being searched is not this model.
        d->startSearch();
    }
    Q_EMIT modelChanged();
}

int DuplicatesModel::rules() const
{
    return d->rules;
}

void DuplicatesModel::setRules(int rules)
{
    if (d->rules == rules) {
        return;
    }
    // Read when a search starts; one already comparing persons keeps the rules it was given.
    d->rules = rules;
    Q_EMIT rulesChanged();
}

bool DuplicatesModel::isRunning() const
{
    return d->running;
}

PersonMerger *DuplicatesModel::merger() const
{
    return d->merger;
}

void DuplicatesModel::setMerger(PersonMerger *merger)
{
    if (d->merger == merger) {
        return;
    }
    d->merger = merger;
    Q_EMIT mergerChanged();
}

void DuplicatesModel::refresh()
{
    if (!d->model) {
        return;
    }
    // A search under way may have passed what changed since it began: it starts again.
    d->startSearch();
}

qreal DuplicatesModel::progress() const
{
    return d->progress;
}

QStringList DuplicatesModel::reasonsForPerson(const QString &personUri) const
{
    const int row = d->groupOfPerson.value(personUri, -1);
    return row < 0 ? QStringList() : reasonTexts(d->groups.at(row).reasons);
}

QVariant DuplicatesModel::get(int row, const QString &roleName) const
{
    // An unknown role name becomes role -1 and a row outside the list an invalid index; data()
    // answers both with an invalid QVariant.
    return data(index(row, 0), roleNames().key(roleName.toUtf8(), -1));
}

QString DuplicatesModel::merge(int row)
{
    if (row < 0 || row >= d->groups.size()) {
        return QString();
    }
    const QStringList persons = d->currentPersons(row);
    const QString merged = d->merger ? d->merger->merge(persons) : PersonManager::instance()->mergeContacts(persons);
    // After a failure the row stays, so the user can try again.
    if (!merged.isEmpty()) {
        d->removeGroup(row);
    }
    return merged;
}

bool DuplicatesModel::keepApart(int row)
{
    if (row < 0 || row >= d->groups.size()) {
        return false;
    }
    const QList<QPair<QString, QString>> pairs = d->groups.at(row).matchedPairs;
    bool kept = true;
    if (d->merger) {
        // All pairs go in one call, so a single undo takes back the decision for the whole group.
        kept = d->merger->keepApart(pairs);
    } else {
        for (const auto &pair : pairs) {
            // The call stands before "&& kept" so that the remaining pairs are still recorded
            // after one fails; the result is true only if all succeeded.
            kept = PersonManager::instance()->keepApart(pair.first, pair.second) && kept;
        }
    }
    if (kept) {
        d->removeGroup(row);
    }
    return kept;
}

}
