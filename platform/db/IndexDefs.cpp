// Index definitions and the index search by leading fields.
#include "platform/db/IndexDefs.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/FieldDefs.h"

namespace tavix::db {

// Keeps a dataset's index definitions and picks one that can serve a given list of fields. The
// search by fields first calls Update, which has the dataset supply its definitions if they are
// not up to date; lookups by name work on the list as it stands. Names are compared without regard
// to case.
TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options)
{
    if (IndexOf(name) >= 0)
        DatabaseErrorFmt(consts::SDuplicateIndexName, {name});
    auto def = std::make_unique<TIndexDef>();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    items_.push_back(std::move(def));
    return *items_.back();
}

void TIndexDefs::Clear()
{
    items_.clear();
}

int TIndexDefs::IndexOf(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[i]->Name, name))
            return i;
    return -1;
}

TIndexDef& TIndexDefs::Find(const std::string& name)
{
    int index = IndexOf(name);
    if (index < 0)
        DatabaseErrorFmt(consts::SIndexNotFound, {name});
    return *items_[index];
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive)
{
    Update();
    // First an index on exactly these fields, then one that merely starts with them.
    for (bool exact : {true, false}) {
        for (auto& def : items_) {
            // A descending index runs the wrong way for this search, and the Fields of an
            // expression index hold an expression, not names to compare.
            if (def->Options.Contains(TIndexOption::ixDescending) ||
                def->Options.Contains(TIndexOption::ixExpression))
                continue;
            // The filter works one way: a case-sensitive search still accepts a case-insensitive
            // index.
            if (caseInsensitive && !def->Options.Contains(TIndexOption::ixCaseInsensitive))
                continue;
            if (exact) {
                // The lists are compared as text, so the order of the names and any blanks count:
                // "a;b" does not match "b;a".
                if (SameText(fields, def->Fields))
                    return def.get();
            } else if (def->Fields.size() > fields.size() &&
                       SameText(fields, def->Fields.substr(0, fields.size())) &&
                       def->Fields[fields.size()] == ';') {
                // The separator check keeps the match on whole names: "Name" fits "Name;City" but
                // not "NameExt;City".
                return def.get();
            }
        }
    }
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(const std::string& fields)
{
    TIndexDef* def = GetIndexForFields(fields, false);
    if (!def)
        DatabaseErrorFmt(consts::SNoIndexForFields, {fields});
    return *def;
}

void TIndexDefs::Update()
{
    if (!updated_ && dataSet_) {
        dataSet_->UpdateIndexDefs();
        // Set only after the dataset has answered, so if that call raises, the next Update asks
        // again.
        updated_ = true;
    }
}

} // namespace tavix::db
