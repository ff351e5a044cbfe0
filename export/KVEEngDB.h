// Record sources over a dataset and over the system's data grid: the dataset
// walks its records (or the grid's selected bookmarks) and the column model
// is filled from the fields or from the grid's column layout.
#pragma once

#include "export/KVEEngine.h"
#include "platform/ui/CustomDBGrid.h"

#include <QPointer>
#ifndef Q_MOC_RUN
#include "platform/db/DataSource.h"
#endif

namespace tavix::db {
class TDataSet;
}

namespace tavix::exporter {

// The base of the dataset sources. A run latches the dataset in BeforeExecute;
// from then on a dataset that was freed or closed (say by a handler running
// while the progress window pumps events) fails the step with a clear error
// instead of being read.
class TKVECustomDBDataEngine : public TKVECustomDataEngine {
    Q_OBJECT
public:
    explicit TKVECustomDBDataEngine(QObject* parent = nullptr);
    ~TKVECustomDBDataEngine() override;

    virtual tavix::db::TDataSet* GetDataset();

    void EnableControls() override;
    void DisableControls() override;
    void BeforeExecute() override;
    void AfterExecute() override;
    void AbandonExecute() override;
    void FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft) override;
    bool Eof() override;
    void First() override;
    void Next() override;
    void GetValue(const TKVEColumn& column, Variant& value) override;
    int GetRecordCount() override;
    bool IsRequired(const TKVEColumn& column) override;
    bool IsReadOnly(const TKVEColumn& column) override;
    tavix::db::TField* FindField(const TKVEColumn& column) override;

protected:
    // The dataset of a running walk; raises when it went away or was closed.
    tavix::db::TDataSet& RunningDataset();
    // The dataset's field of the column's name; nullptr without a dataset
    // or such a field. Within a run the field found for a column is used
    // again while the dataset's field list is unchanged.
    tavix::db::TField* FieldOfColumn(tavix::db::TDataSet* dataSet, const TKVEColumn& column) const;
    // Adds one column per field.
    void AddFieldColumns(tavix::db::TDataSet& dataSet, TKVEColumns& columns, bool rightToLeft);

private:
    // Watches the latched dataset: the source forgets a dataset that is
    // destroyed. It is disabled, as the Dataset property's source is: a
    // disabled source is still told of the dataset's end, but the data event
    // of every step of the walk stops at it instead of going down to links.
    tavix::db::TDataSource watch_;
    bool running_ = false;
    // How many DisableControls calls are still to be undone.
    int controlsDisabled_ = 0;
    tavix::db::TBookmark bookmark_;
    int recordCount_ = 0;
    // The running walk's own number, unique in the process; 0 between runs.
    std::uint64_t run_ = 0;
};

class TKVEDatasetDataEngine : public TKVECustomDBDataEngine {
    Q_OBJECT
public:
    explicit TKVEDatasetDataEngine(QObject* parent = nullptr);
    ~TKVEDatasetDataEngine() override;

    tavix::db::TDataSet* Dataset() const { return source_.DataSet(); }
    void SetDataset(tavix::db::TDataSet* value) { source_.SetDataSet(value); }
    tavix::db::TDataSet* GetDataset() override { return Dataset(); }
    // Asked for every cell: the dataset is the property's, without a call.
    tavix::db::TField* FindField(const TKVEColumn& column) override { return FieldOfColumn(Dataset(), column); }

private:
    // Freeing the dataset clears the property (the source forgets it); the
    // source is disabled, like the run's watch.
    tavix::db::TDataSource source_;
};

class TKVEDBGridDataEngine : public TKVECustomDBDataEngine {
    Q_OBJECT
public:
    explicit TKVEDBGridDataEngine(QObject* parent = nullptr);
    ~TKVEDBGridDataEngine() override;

    tavix::ui::TCustomDBGrid* DBGrid() const { return grid_; }
    void SetDBGrid(tavix::ui::TCustomDBGrid* value) { grid_ = value; }
    tavix::db::TDataSet* GetDataset() override;

    bool SupportsSelection() override;
    bool Eof() override;
    void First() override;
    void Next() override;
    int GetRecordCount() override;
    void FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft) override;

private:
    tavix::ui::TCustomDBGrid& RunningGrid();
    void GotoSelected();

    QPointer<tavix::ui::TCustomDBGrid> grid_;
    bool hadGrid_ = false;
    int index_ = 0;
};

// The precision of a float field as the column keeps it (15, the default, is 0); 0 for other fields.
int FieldPrecision(const tavix::db::TField* field);

} // namespace tavix::exporter
