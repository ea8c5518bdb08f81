#ifndef ORVEL_MATCHESSOLVER_H
#define ORVEL_MATCHESSOLVER_H

#include "orvelcore_export.h"

#include "job.h"
#include "match.h"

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
