// Not public API: shared by Match and DuplicatesFinder, may change at any time.
#ifndef ORVEL_MATCH_P_H
#define ORVEL_MATCH_P_H

#include <Orvel/match.h>

namespace Orvel
{
namespace MatchRule
{
// The comparison of Match::matchAt on names already read, so that a search reads each name once.
inline bool namesMatch(const QVariant &name, const QVariant &otherName)
{
    return name.isValid() && name == otherName;
}
}
}

#endif
