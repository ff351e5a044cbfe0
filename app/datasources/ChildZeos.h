// TfrmDBZeos: the datasource window of a driver-pack connection. It places
// the pack's components and overrides none of the base window's operations,
// so it connects but lists no items.
#pragma once

#include "app/datasources/ChildDS.h"
#include "platform/access/driverpack/ZConnection.h"

namespace tavix::app {

class TfrmDBZeos : public TfrmDBChild {
    Q_OBJECT
public:
    explicit TfrmDBZeos(QWidget* parent = nullptr);
    ~TfrmDBZeos() override;

    access::driverpack::TZConnection zcDatabase;
    access::driverpack::TZSQLMetadata ZSQLMetadata1;
    access::driverpack::TZQuery zqData;
    access::driverpack::TZQuery zqSQL;
};

} // namespace tavix::app
