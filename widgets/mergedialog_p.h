#ifndef ORVEL_MERGEDIALOG_P_H
#define ORVEL_MERGEDIALOG_P_H

//
// Not public API: shared by the merge dialog and its delegate, and may change at any time.
//

#include <Qt>

namespace Orvel
{
// The Match of a child row (one duplicate) of the merge dialog's item model.
enum MergeDialogRole {
    ItemMatchRole = Qt::UserRole + 3,
};
}

#endif
