#ifndef ORVEL_DUPLICATESFINDER_H
#define ORVEL_DUPLICATESFINDER_H

#include "orvelcore_export.h"

#include "job.h"
#include "match.h"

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
