// How a desktop table's fields appear in a framework dataset: the field type
// each file type maps to, a file's cell text as a dataset value and back.
// Shared by the table dataset and the live query result.
#pragma once

#include "platform/access/bde/TableFile.h"
#include "platform/db/Field.h"
#include "platform/sys/Variant.h"

#include <string>
#include <vector>

namespace tavix::access::bde {

struct TFileFieldDef {
    std::string Name;
    tavix::db::TFieldType Type = tavix::db::TFieldType::ftUnknown;   // ftUnknown: shown as text, not edited
    int Size = 1;
};

// The open table's fields (a Visual FoxPro table's null flags left out).
std::vector<TFileFieldDef> FileFieldDefs(TTableFile& file);
// A cell's text as the value of a field of the given type.
tavix::sys::Variant ValueOf(const TDbfValue& text, tavix::db::TFieldType type);
// The file's text of a field's current value; nullopt for NULL.
TDbfValue FileText(const tavix::db::TField& field);
// A cell's text as FileText gives it back for a field of the type, so that
// a value the user left alone compares equal ("100000.000" and "100000").
TDbfValue ComparableText(const TDbfValue& text, tavix::db::TFieldType type);

} // namespace tavix::access::bde
