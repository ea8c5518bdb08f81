/*
 * Turns a list of matches into merges in the person store, in one pass run from the event loop.
 * Matches are first joined into groups, then the groups become lists of URIs, and last the store
 * merges them one list at a time.
 */
#include <Orvel/matchessolver.h>

#include "duplicategroups_p.h"
#include "orvelcore_debug.h"
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include <QSet>
#include <QVector>

namespace Orvel
{

class MatchesSolverPrivate
{
public:
    QList<Match> matches;
    PersonsModel *model = nullptr;
};

MatchesSolver::MatchesSolver(const QList<Match> &matches, PersonsModel *model, QObject *parent)
    : Job(parent)
    , d(new MatchesSolverPrivate)
{
    d->matches = matches;
    d->model = model;
}

MatchesSolver::~MatchesSolver() = default;

void MatchesSolver::start()
{
    // The slot is looked up by name at run time, so renaming startMatching() compiles but breaks
    // this call.
    QMetaObject::invokeMethod(this, "startMatching", Qt::QueuedConnection);
}

void MatchesSolver::startMatching()
{
    // All URIs are read before the first merge, which moves rows in the models.
    QVector<QStringList> groups;
    const QList<DuplicateGroup> components = groupDuplicates(d->matches);
    for (const DuplicateGroup &component : components) {
        QStringList uris;
        for (const QPersistentModelIndex &person : component.persons) {
            uris.append(person.data(PersonsModel::PersonUriRole).toString());
        }
        groups.append(uris);
    }

    PersonManager *store = PersonManager::instance();
    for (const QStringList &group : groups) {
        // An empty answer means failure; the loop goes on, and the job still reports its result.
        if (store->mergeContacts(group).isEmpty()) {
            qCWarning(ORVEL_CORE_LOG) << "error: failing to merge contacts: " << QSet<QString>(group.cbegin(), group.cend());
        }
    }
    emitResult();
}

}
