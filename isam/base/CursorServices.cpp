// Adapters from the owner-and-node routine form to the cursor's members.
#include "isam/base/CursorServices.h"

namespace tarn {

bool CursorBindFilterColumn(TExpressionOwner* owner, TExpToken& node)
{
    return static_cast<TCursorServices*>(owner)->BindFilterColumn(node);
}

void CursorGetFilterColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node)
{
    static_cast<TCursorServices*>(owner)->GetFilterColumnValue(record, node);
}

void CursorGetComputedColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node)
{
    static_cast<TCursorServices*>(owner)->GetComputedColumnValue(record, node);
}

} // namespace tarn
