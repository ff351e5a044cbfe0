// The driver-pack window's components and item kinds.
#include "app/datasources/ChildZeos.h"

#include <QComboBox>

namespace tavix::app {

TfrmDBZeos::TfrmDBZeos(QWidget* parent) : TfrmDBChild(parent)
{
    setObjectName("frmDBZeos");
    cbTypeDBI->clear();
    cbTypeDBI->addItems({"Procedures", "ProcedureColumns", "Tables", "Schemas", "Catalogs", "TableTypes", "Columns",
        "ColumnPrivileges", "TablePrivileges", "BestRowIdentifier", "VersionColumns", "PrimaryKeys", "ImportedKeys",
        "ExportedKeys", "CrossReference", "TypeInfo", "IndexInfo", "UserDefinedTypes"});
    cbTypeDBI->setCurrentIndex(0);
    ZSQLMetadata1.Connection = &zcDatabase;
    for (auto* query : {&zqData, &zqSQL})
        query->SetConnection(&zcDatabase);
    zqData.SetName("zqData");
    zqSQL.SetName("zqSQL");
    dSrcSysInfo.SetDataSet(&zqData);
    dSrcSQL.SetDataSet(&zqSQL);
}

TfrmDBZeos::~TfrmDBZeos()
{
    // The base outlives these members: nothing may reach them once gone.
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    zcDatabase.Disconnect();
}

} // namespace tavix::app
