// TfrmDBMaskedChild: the datasource window base of the layers that keep
// their own table mask (ADO, ODBC, Oracle). The mask is the window's; a
// different one lists the items again.
#pragma once

#include "app/datasources/ChildDS.h"

namespace tavix::app {

class TfrmDBMaskedChild : public TfrmDBChild {
    Q_OBJECT
public:
    using TfrmDBChild::TfrmDBChild;

    QString GetTableMask() override;
    void SetTableMask(const QString& Mask) override;

protected:
    QString FTableMask;
};

} // namespace tavix::app
