#ifndef ORVEL_MATCH_H
#define ORVEL_MATCH_H

#include <Orvel/orvelcore_export.h>

#include <Orvel/abstractcontact.h>

#include <QList>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QStringList>

namespace Orvel
{

/**
 * Two persons of a PersonsModel that look like the same human, and why.
 *
 * The indexes are persistent top-level indexes of the model, so a match follows its persons
 * while rows move; an index whose person disappears becomes invalid. firstIndex is never
 * greater than secondIndex. A QVariant can hold a match (meta-type "Orvel::Match").
 */
class ORVELCORE_EXPORT Match
{
    Q_GADGET
public:
    /** Why two persons match. */
    enum MatchReason : int {
        NameMatch = 0, ///< the two persons have the same name
        EmailMatch = 1, ///< the two persons share an e-mail address (DuplicatesFinder::SharedEmail)
        SimilarNameMatch = 2, ///< the names differ in spelling only (DuplicatesFinder::SimilarName)
        PhoneMatch = 3, ///< the two persons share a phone number (DuplicatesFinder::SharedPhone)
    };
    Q_ENUM(MatchReason)

    /** A match with no reasons and two invalid indexes. */
    Match();
    /** Stores @p a and @p b in order: the lesser index becomes firstIndex. */
    Match(const QList<MatchReason> &reasons, const QPersistentModelIndex &a, const QPersistentModelIndex &b);

    /** Same reasons in the same order, and the same two indexes. */
    bool operator==(const Match &other) const;
    /** Not operator==(). */
    bool operator!=(const Match &other) const;
    /** Orders by firstIndex, then secondIndex; the reasons play no part. */
    bool operator<(const Match &other) const;

    /** One translated title per reason, in order; values outside MatchReason are skipped. */
    QStringList matchReasons() const;

    /**
     * The value that @p reason compares, read from @p contact, as a string: the name for the
     * name reasons, the phone number for PhoneMatch, the e-mail address otherwise.
     */
    static QString matchValue(MatchReason reason, const AbstractContact::Ptr &contact);

    /**
     * The reasons for which the two contacts match; empty when they do not.
     *
     * Names are compared with QVariant equality, exactly as given (no case folding). A first
     * contact without a name matches nothing; e-mail addresses are not compared. The further
     * rules of DuplicatesFinder::reasonsFor() are not applied here.
     */
    static QList<MatchReason> matchAt(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other);

    /** Why the two persons match, in the order found. */
    QList<MatchReason> reasons;
    /** The top-level row of the first person: never greater than secondIndex. */
    QPersistentModelIndex firstIndex;
    /** The top-level row of the second person. */
    QPersistentModelIndex secondIndex;
};

}

Q_DECLARE_METATYPE(Orvel::Match)

#endif
