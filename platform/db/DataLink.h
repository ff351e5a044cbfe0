// The data link: a control's window onto the dataset's buffer ring. It asks
// for BufferCount records, knows which ring slots it shows (FirstRecord ..
// FirstRecord + BufferCount - 1) and turns data events into its virtual
// hooks, which controls override.
#pragma once

#include "platform/db/DBTypes.h"

namespace tavix::db {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    // A read-only link never starts editing through Edit.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }

    // The active record's row within this link's window.
    int ActiveRecord() const;
    // Makes another row of the window the dataset's active buffer without
    // moving the cursor or firing events (set it back afterwards).
    void SetActiveRecord(int value);
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int value);
    // Rows of the window that hold records.
    int RecordCount() const;
    // Ring slot of the window's first row.
    int FirstRecord() const { return firstRecord_; }

    // Asks the data source to edit (AutoEdit decides); answers Editing.
    bool Edit();
    // Runs UpdateData; field changes it causes are not echoed to RecordChanged.
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    virtual void FocusControl(TField* /*field*/) {}

private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void UpdateRange();
    void SetActive(bool value);
    void SetEditing(bool value);

    TDataSource* dataSource_ = nullptr;
    int bufferCount_ = 1;
    int firstRecord_ = 0;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
};

} // namespace tavix::db
