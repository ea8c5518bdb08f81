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
 * person with all others, using Match::matchAt, or the further rules of setRules(). A pair of
 * persons that holds two contacts kept apart (PersonManager::keepApart()) is never reported. start() queues the search; read results() from
 * a slot connected to result(). A whole-model search runs in slices of a few milliseconds
 * and lets the event loop run in between, so that a window stays responsive while a large
 * model is searched; rows inserted, removed or moved in the meantime start it again. Whole-model results are ordered by the later row of each pair,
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
    /**
     * What makes two persons look like one human. The default, ExactName, is the name compared
     * exactly; the others are opt-in. Every rule finds its candidates through keys, so a search
     * under any rules costs about as much as one under ExactName.
     */
    enum Rule {
        ExactName = 0x1, ///< the same name, exactly (Match::NameMatch)
        SimilarName = 0x2, ///< the same name but for marks, case, punctuation, spacing and word order (Match::SimilarNameMatch)
        SharedEmail = 0x4, ///< an e-mail address in common, ignoring case and surrounding blanks (Match::EmailMatch)
        SharedPhone = 0x8, ///< a phone number in common, in any notation (Match::PhoneMatch)
        AllRules = ExactName | SimilarName | SharedEmail | SharedPhone, ///< every rule above
    };
    Q_DECLARE_FLAGS(Rules, Rule)
    Q_FLAG(Rules)

    /** Searches @p model, which it does not own. */
    explicit DuplicatesFinder(PersonsModel *model, QObject *parent = nullptr);
    ~DuplicatesFinder() override;

    /** Compares only @p personUri with the others from the next start(); empty for all pairs. */
    void setSpecificPerson(const QString &personUri);

    /** The matches of the last search; empty before a search has run. */
    QList<Match> results() const;

    /** The rules of the next start(); ExactName unless set. No rule finds nothing. */
    void setRules(Rules rules);
    /** The rules of the next start(). */
    Rules rules() const;

    /**
     * The country (a two-letter code such as "DE") whose national numbers SharedPhone reads;
     * by default the country of the system locale. An empty code reads international numbers
     * only.
     */
    void setPhoneRegion(const QString &regionCode);
    /** The country whose national numbers SharedPhone reads. */
    QString phoneRegion() const;

    /**
     * The reasons for which @p contact matches @p other under rules(), in the order of
     * Match::MatchReason (SimilarNameMatch only when the names are not exactly the same under
     * ExactName); empty when they do not match. With ExactName alone it is Match::matchAt().
     * A search gives, for each pair of rows, what this gives, except for pairs kept apart.
     */
    QList<Match::MatchReason> reasonsFor(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other) const;

public Q_SLOTS:
    /** Queues the search and returns at once. */
    void start() override;

private Q_SLOTS:
    void doSearch();
    void doSpecificSearch();

private:
    friend class DuplicatesFinderPrivate; // its search slices report the result
    const std::unique_ptr<DuplicatesFinderPrivate> d;
    Q_DISABLE_COPY(DuplicatesFinder)
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Orvel::DuplicatesFinder::Rules)

#endif
