#ifndef ORVEL_MERGEDIALOG_P_H
#define ORVEL_MERGEDIALOG_P_H

//
// Not public API: shared by the merge dialog and its delegate, and may change at any time.
//

#include <Qt>

namespace Orvel
{
// The Match of a child row (one duplicate) of the merge dialog's list model.
enum MergeDialogRole {
    ItemMatchRole = Qt::UserRole + 3,
    // At group rows: every Match of the group, as a QVariantList.
    GroupMatchesRole,
    // At group rows: the group's number, the same in the list and in the review tree.
    GroupNumberRole,
};
}

#endif
