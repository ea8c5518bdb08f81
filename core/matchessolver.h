#ifndef ORVEL_MATCHESSOLVER_H
#define ORVEL_MATCHESSOLVER_H

#include <Orvel/orvelcore_export.h>

#include <Orvel/job.h>
#include <Orvel/match.h>

#include <QList>

#include <memory>

namespace Orvel
{
class PersonsModel;
class MatchesSolverPrivate;

/**
 * A job that merges the persons of accepted matches through the person store.
 *
 * Persons joined by a chain of matches end in one person: each such group is merged with one
 * PersonManager::mergeContacts() call, groups in the order in which the match list first names
 * them, and each group's persons in that order too (so the first merged person named survives).
 * A group that the store refuses is logged and skipped. The persons models follow the merges
 * through the store's signals. start() queues the work.
 *
 * Lifetime: like every Job, a solver deletes itself (deleteLater()) once it has finished.
 * Create it with new and do not touch it after the slot connected to finished() returns. To
 * keep a solver (to run the same merges again), call setAutoDelete(false) before start() and
 * delete it yourself. Never create a solver on the stack or as a member without
 * setAutoDelete(false): its deferred self-deletion would delete it a second time.
 */
class ORVELCORE_EXPORT MatchesSolver : public Job
{
    Q_OBJECT
public:
    /** Copies @p matches; @p model is the model they come from, kept but not owned. */
    explicit MatchesSolver(const QList<Match> &matches, PersonsModel *model, QObject *parent = nullptr);
    ~MatchesSolver() override;

    /** Queues the merges and returns at once. */
    void start() override;

private Q_SLOTS:
    void startMatching();

private:
    const std::unique_ptr<MatchesSolverPrivate> d;
    Q_DISABLE_COPY(MatchesSolver)
};

}

#endif
