// The table mask kept by the window itself.
#include "app/datasources/MaskedChild.h"

namespace tavix::app {

QString TfrmDBMaskedChild::GetTableMask()
{
    return FTableMask;
}

void TfrmDBMaskedChild::SetTableMask(const QString& Mask)
{
    if (Mask == FTableMask)
        return;
    FTableMask = Mask;
    TfrmDBChild::SetTableMask(Mask);
}

} // namespace tavix::app
