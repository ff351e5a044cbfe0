// The destination's records by their key values, for the key-matching
// import modes: built in one pass at the start of a run and kept up to date
// as the run adds, changes and deletes records, so each source record finds
// its destination record without scanning the destination (Locate without
// an index reads every record, which made such an import quadratic).
// It answers exactly what Locate without options answers: the first record
// in dataset order whose key fields equal the values, text compared as text,
// other fields by value, a Null value matching a Null field only.
#pragma once

#include "platform/db/DataSet.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavix::importer {

class TKVIKeyIndex {
public:
    // Builds the index when it can serve the destination: an in-memory
    // dataset in its own order (no index order, no filter, no master), whose
    // key fields are text, integers, floats, dates or Booleans. Otherwise
    // Active stays false and the caller locates as before. Memory: one entry
    // per record, its key values and its bookmark (about 100 bytes plus the
    // key text).
    void Build(db::TDataSet& dataSet, const std::string& keyFields);
    bool Active() const { return active_; }
    void Clear();

    // Answers whether the values have a record, moving the dataset to it;
    // false as well (with found unset) when these values' types need the
    // dataset's own Locate.
    bool TryLocate(const db::TVariantArray& values, bool& found);
    // The current record is about to be edited, was posted (added or
    // changed), is about to be deleted, was deleted.
    void Editing();
    void Posted(bool added);
    void Deleting();
    void Deleted();

private:
    // Where a field's values are compared: by text, as integers, as floats,
    // as dates or as Booleans.
    enum class TKeyKind : uint8_t { kText, kIntegral, kFloating, kDate, kBoolean, kOther };
    static TKeyKind KindOfField(const db::TField& field);
    static TKeyKind KindOfValue(const sys::Variant& value);
    // The hash key of values, or false when a value's type is not the
    // field's and only a comparison by the dataset can say.
    bool KeyOfValues(const db::TVariantArray& values, std::string& key) const;
    bool KeyOfRecord(std::string& key) const;
    bool Matches(const db::TVariantArray& values) const;
    void Insert(const std::string& key, db::TBookmark bookmark);
    void Erase(const std::string& key, const db::TBookmark& bookmark);

    db::TDataSet* dataSet_ = nullptr;
    std::vector<db::TField*> fields_;
    std::vector<TKeyKind> kinds_;
    // Bookmarks in dataset order (appends go last in a dataset without an
    // index order).
    std::unordered_map<std::string, std::vector<db::TBookmark>> records_;
    // The key of the record being edited, taken before its fields change,
    // and of the record being deleted with its bookmark.
    std::string editedKey_;
    std::string deletedKey_;
    db::TBookmark deletedBookmark_;
    bool active_ = false;
};

} // namespace tavix::importer
