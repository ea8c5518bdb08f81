#ifndef ORVEL_DUPLICATESFINDER_H
#define ORVEL_DUPLICATESFINDER_H

#include <Orvel/orvelcore_export.h>

#include <Orvel/job.h>
#include <Orvel/match.h>

#include <QList>
#include <QString>

#include <memory>

namespace Orvel
{
class PersonsModel;
class DuplicatesFinderPrivate;

/**
 * A job that looks through a PersonsModel for persons that look like the same human.
 *
 * It compares every person with every other one, or, after setSpecificPerson(), that one
 * person with all others, using Match::matchAt. start() queues the search; read results() from
 * a slot connected to result(). Whole-model results are ordered by the later row of each pair,
 * then by the earlier one. The model must live on the finder's thread.
 *
 * Lifetime: like every Job, a finder deletes itself (deleteLater()) once it has reported its
 * result. Create it with new, read results() in the slot connected to result(), and do not
 * touch it after that slot returns. To keep a finder for several searches, call
 * setAutoDelete(false) before the first start() and delete it yourself. Never create a finder
 * on the stack or as a member without setAutoDelete(false): its deferred self-deletion would
 * delete it a second time.
 */
class ORVELCORE_EXPORT DuplicatesFinder : public Job
{
    Q_OBJECT
public:
    /** Searches @p model, which it does not own. */
    explicit DuplicatesFinder(PersonsModel *model, QObject *parent = nullptr);
    ~DuplicatesFinder() override;

    /** Compares only @p personUri with the others from the next start(); empty for all pairs. */
    void setSpecificPerson(const QString &personUri);

    /** The matches of the last search; empty before a search has run. */
    QList<Match> results() const;

public Q_SLOTS:
    /** Queues the search and returns at once. */
    void start() override;

private Q_SLOTS:
    void doSearch();
    void doSpecificSearch();

private:
    const std::unique_ptr<DuplicatesFinderPrivate> d;
    Q_DISABLE_COPY(DuplicatesFinder)
};

}

#endif
