// Field definitions: what a dataset's cursor offers (name, type, size), from
// which the default fields are made. A dataset fills them in its
// InternalInitFieldDefs step.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/TextRoutines.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::db {

class TDataSet;
class TField;

class TFieldDef {
public:
    std::string Name;
    int FieldNo = 0;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
    bool InternalCalcField = false;

    // Makes the field object this definition describes, owned by the dataset.
    TField* CreateField(TDataSet& dataSet) const;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}

    int Count() const { return int(items_.size()); }
    TFieldDef& operator[](int index) { return *items_.at(index); }
    const TFieldDef& operator[](int index) const { return *items_.at(index); }

    // Field numbers count from 1 in the order of adding.
    TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
    TFieldDef& AddFieldDef();
    void Clear();
    // Case-insensitive; -1 when absent.
    int IndexOf(const std::string& name) const;
    TFieldDef* FindDef(const std::string& name);
    // Raises "Field '%s' not found".
    TFieldDef& Find(const std::string& name);

    // Definitions are read from the dataset on the next Update once not updated.
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    void Update();
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
    bool updated_ = false;
    int updateCount_ = 0;
};

// Splits a "name;name" list; blanks around the names are dropped.
std::vector<std::string> SplitFieldNames(const std::string& names);
using sys::SameText;

} // namespace tavix::db
