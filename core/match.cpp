/*
 * Builds, orders and describes pairs of matching persons. The constructor puts the two indexes in
 * order, and the comparison operators rely on that to treat a pair alike whichever way it was
 * given. matchAt() finds the reasons, which matchReasons() turns into titles and matchValue() into
 * the compared text.
 */
#include <Orvel/match.h>
#include "match_p.h"

#include "orveli18n.h"

namespace Orvel
{

// Runs when the library is loaded, so the type name is known before a match is first used by name.
static void registerMatchMetaType()
{
    qRegisterMetaType<Match>("Orvel::Match");
}
Q_CONSTRUCTOR_FUNCTION(registerMatchMetaType)

Match::Match() = default;

Match::Match(const QList<MatchReason> &reasons, const QPersistentModelIndex &a, const QPersistentModelIndex &b)
    : reasons(reasons)
    , firstIndex(a)
    , secondIndex(b)
{
    // Rows 5 and 2 become first 2, second 5. The parameters are unchanged, so the members can be
    // assigned from them without a temporary.
    if (b < a) {
        firstIndex = b;
        secondIndex = a;
    }
}

bool Match::operator==(const Match &other) const
{
    return reasons == other.reasons && firstIndex == other.firstIndex && secondIndex == other.secondIndex;
}

bool Match::operator!=(const Match &other) const
{
    return !(*this == other);
}

// Two matches on the same indexes with different reasons are unequal, yet neither is less than the
// other.
bool Match::operator<(const Match &other) const
{
    if (firstIndex == other.firstIndex) {
        return secondIndex < other.secondIndex;
    }
    return firstIndex < other.firstIndex;
}

QStringList Match::matchReasons() const
{
    QStringList titles;
    for (MatchReason reason : reasons) {
        // There is no default branch, so a value outside the enum adds no title and the result can
        // be shorter than reasons.
        switch (reason) {
        case NameMatch:
            titles.append(i18nc("@title:column", "Name"));
            break;
        case EmailMatch:
            titles.append(i18nc("@title:column", "E-mail"));
            break;
        case SimilarNameMatch:
            titles.append(i18nc("@title:column", "Similar name"));
            break;
        case PhoneMatch:
            titles.append(i18nc("@title:column", "Phone"));
            break;
        }
    }
    return titles;
}

QString Match::matchValue(MatchReason reason, const AbstractContact::Ptr &contact)
{
    if (!contact) {
        return QString();
    }
    const QString &key = reason == NameMatch || reason == SimilarNameMatch ? AbstractContact::NameProperty
        : reason == PhoneMatch                                          ? AbstractContact::PhoneNumberProperty
                                                                        : AbstractContact::EmailProperty;
    return contact->customProperty(key).toString();
}

QList<Match::MatchReason> Match::matchAt(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other)
{
    QList<MatchReason> result;
    if (!contact || !other) {
        return result;
    }
    // The test is shared through namesMatch(), so code that has already read the names gets the
    // same answer as this method.
    if (MatchRule::namesMatch(contact->customProperty(AbstractContact::NameProperty), other->customProperty(AbstractContact::NameProperty))) {
        result.append(NameMatch);
    }
    return result;
}

}
