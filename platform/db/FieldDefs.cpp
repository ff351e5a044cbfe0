// Field definitions and the name helpers shared by the framework.
#include "platform/db/FieldDefs.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/NumericFields.h"

namespace tavix::db {

// Keeps the ordered list of field definitions and turns a definition into a field owned by the
// dataset. Update asks the dataset for definitions only while the list is not marked as updated;
// the mark is set by SetUpdated or by the EndUpdate that closes the outermost BeginUpdate. Lookups
// by name all rest on IndexOf, which ignores case.
std::vector<std::string> SplitFieldNames(const std::string& names)
{
    std::vector<std::string> result;
    size_t start = 0;
    // Start may equal the length, which gives one last empty piece. So "a; b;" yields "a", "b" and
    // a blank piece that is dropped, and an empty list yields no names.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        std::string name = names.substr(start, end - start);
        size_t first = name.find_first_not_of(" \t");
        size_t last = name.find_last_not_of(" \t");
        if (first != std::string::npos)
            result.push_back(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return result;
}

TField* TFieldDef::CreateField(TDataSet& dataSet) const
{
    std::unique_ptr<TField> field = CreateFieldOfType(DataType, Name, Size);
    field->SetRequired(Required);
    if (InternalCalcField)
        field->SetFieldKind(TFieldKind::fkInternalCalc);
    if (auto* bcd = dynamic_cast<TBCDField*>(field.get()))
        bcd->SetPrecision(Precision);
    // Ownership passes to the dataset's field list here; the caller gets a plain pointer it must
    // not delete.
    return dataSet.Fields().Add(std::move(field));
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required)
{
    // Both checks come before AddFieldDef, so a refused name leaves no half-filled definition
    // behind.
    if (name.empty())
        DatabaseError(consts::SFieldNameMissing);
    if (IndexOf(name) >= 0)
        DatabaseErrorFmt(consts::SDuplicateFieldName, {name});
    TFieldDef& def = AddFieldDef();
    def.Name = name;
    def.DataType = dataType;
    def.Size = size;
    def.Required = required;
    return def;
}

TFieldDef& TFieldDefs::AddFieldDef()
{
    auto def = std::make_unique<TFieldDef>();
    def->FieldNo = Count() + 1;
    // Definitions are held by pointer, so references handed out earlier stay valid when the vector
    // grows, until Clear.
    items_.push_back(std::move(def));
    return *items_.back();
}

void TFieldDefs::Clear()
{
    items_.clear();
}

int TFieldDefs::IndexOf(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[i]->Name, name))
            return i;
    return -1;
}

TFieldDef* TFieldDefs::FindDef(const std::string& name)
{
    int index = IndexOf(name);
    return index < 0 ? nullptr : items_[index].get();
}

TFieldDef& TFieldDefs::Find(const std::string& name)
{
    TFieldDef* def = FindDef(name);
    if (!def)
        DatabaseErrorFmt(consts::SFieldNotFound, {name});
    return *def;
}

void TFieldDefs::Update()
{
    if (!updated_ && dataSet_)
        dataSet_->InitFieldDefs();
}

void TFieldDefs::EndUpdate()
{
    // With two nested BeginUpdate calls the first EndUpdate only lowers the count to 1 and the
    // second sets the mark. A surplus EndUpdate does nothing.
    if (updateCount_ > 0 && --updateCount_ == 0)
        updated_ = true;
}

} // namespace tavix::db
