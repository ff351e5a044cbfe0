// The grid probes and the record sources of the two foreign grid families.
// Foreign controls are known only by their Qt properties (the published
// properties of the contract): "DataSource" (a tavix::db::TDataSource*),
// "Columns" or "Fields" (a collection: a QObject whose children are the
// items, in order) and "Selected" (a QStringList of exported fields).
#pragma once

#include "export/KVEEngDB.h"

#include <QMetaType>
#include <QStringList>

Q_DECLARE_METATYPE(tavix::db::TDataSource*)

namespace tavix::exporter {

// The dataset behind a control's DataSource property; nullptr when it has none.
tavix::db::TDataSet* GridDataSource(QObject* control);
// False for an unsupported control; otherwise the family through the flags.
bool ProbeGridKind(QObject* control, bool& isWWGrid, bool& isAdvGrid);
// The Selected list when the control publishes DataSource and Selected.
std::optional<QStringList> GridSelectedRows(QObject* control);
// The Columns (or Fields) collection when the control publishes it and DataSource.
QObject* GridColumns(QObject* control);

// Reads the foreign grid's dataset through its DataSource property, each time.
class TKVEForeignGridDataEngine : public TKVECustomDBDataEngine {
    Q_OBJECT
public:
    using TKVECustomDBDataEngine::TKVECustomDBDataEngine;
    QObject* DBGrid() const { return grid_; }
    tavix::db::TDataSet* GetDataset() override { return GridDataSource(grid_); }

protected:
    // Refuses a control the probe does not report as of this family.
    void Bind(QObject* value, bool wantWW);
    QPointer<QObject> grid_;
};

class TKVEwwDBGridDataEngine : public TKVEForeignGridDataEngine {
    Q_OBJECT
public:
    using TKVEForeignGridDataEngine::TKVEForeignGridDataEngine;
    void SetDBGrid(QObject* value) { Bind(value, true); }
    bool ExportFooters = false;

    bool SupportsSelection() override { return true; }
    bool IsDataRow(int index) override;
    void FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft) override;
};

class TKVEDBAdvStringGridDataEngine : public TKVEForeignGridDataEngine {
    Q_OBJECT
public:
    using TKVEForeignGridDataEngine::TKVEForeignGridDataEngine;
    void SetDBGrid(QObject* value) { Bind(value, false); }
    void FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft) override;
};

} // namespace tavix::exporter
