// Index definitions of a dataset, and the search for an index whose leading
// fields are given ones (used to pick an index for Locate and for links).
#pragma once

#include "platform/db/DBTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::db {

class TDataSet;

enum class TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef {
public:
    std::string Name;
    // Field names separated by ";" (the expression for ixExpression).
    std::string Fields;
    TIndexOptions Options;
    std::string Expression;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}

    int Count() const { return int(items_.size()); }
    TIndexDef& operator[](int index) { return *items_.at(index); }
    const TIndexDef& operator[](int index) const { return *items_.at(index); }

    // Raises "Duplicate index name '%s'" for a name already there.
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    void Clear();
    int IndexOf(const std::string& name) const;
    // Raises "Index '%s' not found".
    TIndexDef& Find(const std::string& name);

    // An ascending, field-based index on exactly these fields, else one whose
    // leading fields are these; with caseInsensitive only case-insensitive
    // indexes count. Nullptr when none.
    TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
    // As GetIndexForFields, raising "No index for fields '%s'" when none.
    TIndexDef& FindIndexForFields(const std::string& fields);

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // Asks the dataset for its definitions when they are not up to date.
    void Update();

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
    bool updated_ = false;
};

} // namespace tavix::db
