// The field base: properties, the accessor defaults that refuse a
// conversion, text and value plumbing, validation, and the owned field list.
#include "platform/db/Field.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/sys/Currency.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tavix::db {

using tavix::sys::Currency;
using tavix::sys::TBcd;
using tavix::sys::TDateTime;

// Gives the enum's own spelling of a field type by using its ordinal as an index into the table.
// An ordinal outside the table answers "ftUnknown", so the result is never a wild pointer.
const char* FieldTypeEnumName(TFieldType type)
{
    // The names must stand in the order of TFieldType. FieldTypeCount fixes the array's length, so
    // the compiler rejects a surplus name, while a missing one would leave a null pointer at the
    // end.
    static const char* const names[FieldTypeCount] = {
        "ftUnknown",  "ftString",     "ftSmallint",  "ftInteger",     "ftWord",      "ftBoolean",
        "ftFloat",    "ftCurrency",   "ftBCD",       "ftDate",        "ftTime",      "ftDateTime",
        "ftBytes",    "ftVarBytes",   "ftAutoInc",   "ftBlob",        "ftMemo",      "ftGraphic",
        "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",  "ftTypedBinary", "ftCursor",    "ftFixedChar",
        "ftWideString", "ftLargeint", "ftADT",       "ftArray",       "ftReference", "ftDataSet",
        "ftOraBlob",  "ftOraClob",    "ftVariant",   "ftInterface",   "ftIDispatch", "ftGuid",
    };
    int ordinal = static_cast<int>(type);
    return ordinal >= 0 && ordinal < FieldTypeCount ? names[ordinal] : names[0];
}

TField::TField(TFieldType dataType) : dataType_(dataType) {}

TField::~TField() = default;

void TField::SetFieldName(const std::string& name)
{
    // SameText lets a field change just the case of its own name: going from "id" to "ID",
    // FindField would otherwise report this very field as the duplicate. A field without a dataset
    // is not checked here but in TFields::Add.
    if (dataSet_ && !SameText(name, fieldName_) && dataSet_->FindField(name))
        DatabaseErrorFmt(consts::SDuplicateFieldName, {name}, dataSet_->Name());
    fieldName_ = name;
    // Only a dataset's list holds fields, and it gives each its dataset.
    if (dataSet_)
        dataSet_->Fields().Changed();
}

int TField::DisplayWidth() const
{
    // A negative width means none was set, which is the initial state; an explicit 0 is kept.
    return displayWidth_ >= 0 ? displayWidth_ : DefaultDisplayWidth();
}

void TField::SetSize(int size)
{
    if (dataSet_)
        dataSet_->CheckInactive();
    // The base accepts only 0, so a type with a real size has to override AcceptsSize.
    if (!AcceptsSize(size))
        DatabaseError(consts::SInvalidFieldSize);
    size_ = size;
}

int TField::Index() const
{
    // Found by a search through the list on each call, so a loop over many fields should keep the
    // result.
    return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1;
}

void TField::AccessError(const std::string& typeName) const
{
    DatabaseErrorFmt(consts::SFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const
{
    DatabaseErrorFmt(consts::SFieldRangeError, {value, DisplayName(), min, max});
}

// Without a text form of its own a field shows its kind in brackets, in
// capitals when it holds a value: "(Blob)" / "(BLOB)".
std::string TField::GetAsString() const
{
    std::string text = "(" + ClassDesc() + ")";
    // A null field keeps the mixed case of ClassDesc. The lambda takes unsigned char because
    // std::toupper is undefined for negative char values.
    if (!IsNull())
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

void TField::SetAsStringImpl(const std::string&) { AccessError("String"); }
// AccessError is declared noreturn, which is why the getters here need no return statement.
int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerImpl(int32_t) { AccessError("Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError("Largeint"); }
void TField::SetAsLargeIntImpl(int64_t) { AccessError("Largeint"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatImpl(double) { AccessError("Float"); }
// Money goes through the float accessors unless a field knows better.
Currency TField::GetAsCurrency() const { return tavix::sys::FloatToCurr(GetAsFloat()); }
// A descendant that overrides only the float accessors handles money too; one that overrides
// neither raises the error for "Float", not "Currency".
void TField::SetAsCurrencyImpl(Currency value) { SetAsFloatImpl(value.ToDouble()); }
TBcd TField::GetAsBCD() const { AccessError("BCD"); }
void TField::SetAsBCDImpl(const TBcd&) { AccessError("BCD"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanImpl(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeImpl(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

Variant TField::AsVariant() const
{
    return GetAsVariant();
}

void TField::SetAsVariant(const Variant& value)
{
    if (value.IsClear())
        Clear();
    else
        SetVarValue(value);
}

Variant TField::OldValue() const
{
    // The field must already belong to a dataset, since the value comes from there and not from
    // the field.
    return dataSet_->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const
{
    return dataSet_->GetStateFieldValue(TDataSetState::dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value)
{
    dataSet_->SetStateFieldValue(TDataSetState::dsNewValue, this, value);
}

bool TField::IsIndexField() const
{
    return dataSet_ && dataSet_->IsIndexField(this);
}

void TField::GetText(std::string& text, bool) const
{
    // The base ignores the display flag, so showing and editing give the same text until a
    // descendant overrides this.
    text = GetAsString();
}

std::string TField::TextFor(bool displayText) const
{
    std::string text;
    TextInto(text, displayText);
    return text;
}

void TField::TextInto(std::string& text, bool displayText) const
{
    // A handler is given an empty text, as it would be a new one.
    text.clear();
    // The handler replaces GetText entirely: if it leaves the text alone, the result is empty. It
    // may call AsString for the plain value, but Text or DisplayText would enter the handler
    // again.
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, displayText);
    else
        GetText(text, displayText);
}

std::string TField::DisplayText() const
{
    return TextFor(true);
}

std::string TField::Text() const
{
    return TextFor(false);
}

void TField::SetText(const std::string& text)
{
    // With a handler set, nothing is stored unless the handler does it, for example through
    // SetAsString; calling SetText from there would recurse.
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetTextImpl(text);
}

bool TField::IsNull() const
{
    return !GetData(nullptr);
}

bool TField::CanModify() const
{
    if (readOnly_ || !dataSet_)
        return false;
    // Calculated and lookup fields are among the kinds refused here, whatever the dataset allows.
    if (fieldKind_ != TFieldKind::fkData && fieldKind_ != TFieldKind::fkInternalCalc)
        return false;
    return dataSet_->CanModify();
}

void TField::Validate(const void* buffer)
{
    if (!OnValidate)
        return;
    // From here until the handler ends, GetData answers from the pending buffer, so the handler
    // reads the new value through the usual accessors. The separate flag is needed because a null
    // buffer is itself a valid pending value: null.
    validating_ = true;
    validateBuffer_ = buffer;
    try {
        OnValidate(*this);
    } catch (...) {
        // A handler rejects a value by throwing. Without this reset, later reads would still go to
        // the caller's buffer, which may be gone by then.
        validating_ = false;
        validateBuffer_ = nullptr;
        throw;
    }
    validating_ = false;
    validateBuffer_ = nullptr;
}

void TField::FocusControl()
{
    // The field travels as the event's integer argument, so a receiver has to cast it back to
    // TField*.
    if (dataSet_)
        dataSet_->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(this));
}

bool TField::GetData(void* buffer) const
{
    if (validating_) {
        // The caller's buffer must hold DataSize() bytes, such as 4 for a date and 8 for a
        // date-time.
        if (buffer && validateBuffer_)
            std::memcpy(buffer, validateBuffer_, size_t(DataSize()));
        return validateBuffer_ != nullptr;
    }
    if (!dataSet_)
        DatabaseErrorFmt(consts::SDataSetMissing, {DisplayName()});
    return dataSet_->GetFieldData(this, buffer);
}

void TField::SetData(const void* buffer)
{
    if (!dataSet_)
        DatabaseErrorFmt(consts::SDataSetMissing, {DisplayName()});
    // Unlike GetData, this ignores a running validation: a write made inside OnValidate goes to
    // the dataset.
    dataSet_->SetFieldData(this, buffer);
}

TFields::~TFields()
{
    Clear();
}

std::uint64_t TFields::NextVersion()
{
    // One counter serves the lists of the whole process, and being atomic it gives lists on
    // different threads distinct values. The first value handed out is 1, so a reader can use 0
    // for "nothing seen yet".
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

TField* TFields::Add(std::unique_ptr<TField> field)
{
    std::string componentName = dataSet_ ? dataSet_->Name() : std::string();
    // Both checks come before the move into the list, so a refused field leaves the list and its
    // version unchanged and is freed with the parameter.
    if (field->FieldName().empty())
        DatabaseError(consts::SFieldNameMissing, componentName);
    if (FindField(field->FieldName()))
        DatabaseErrorFmt(consts::SDuplicateFieldName, {field->FieldName()}, componentName);
    field->dataSet_ = dataSet_;
    items_.push_back(std::move(field));
    Changed();
    // The pointer stays valid while the list grows, because the vector moves the owning pointers
    // and not the fields.
    return items_.back().get();
}

void TFields::Remove(TField* field)
{
    auto it = std::find_if(items_.begin(), items_.end(), [field](const auto& item) { return item.get() == field; });
    // Erasing destroys the field, so the caller's pointer is dead afterwards. The version moves on
    // even if the field was not in the list, which costs readers only a new lookup.
    if (it != items_.end())
        items_.erase(it);
    Changed();
}

void TFields::Clear()
{
    items_.clear();
    Changed();
}

int TFields::IndexOf(const TField* field) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[i].get() == field)
            return i;
    return -1;
}

TField* TFields::FindField(const std::string& name) const
{
    // Names of another length differ whatever their case; asked here
    // before the call, since writers find each cell's field by its name.
    // A name asked as it is spelled is found by a byte comparison before
    // the one that ignores case.
    for (const auto& field : items_) {
        const std::string& fieldName = field->FieldName();
        // For "Id" asked as "ID" the lengths agree, the bytes differ, and SameText decides.
        if (fieldName.size() == name.size() && (fieldName == name || SameText(fieldName, name)))
            return field.get();
    }
    return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const
{
    TField* field = FindField(name);
    if (!field)
        DatabaseErrorFmt(consts::SFieldNotFound, {name}, dataSet_ ? dataSet_->Name() : std::string());
    return field;
}

TField* TFields::FieldByNumber(int fieldNo) const
{
    // Fields without a cursor column may share a number, 0 by default; asking for it gives the
    // first of them in list order.
    for (const auto& field : items_)
        if (field->FieldNo() == fieldNo)
            return field.get();
    return nullptr;
}

} // namespace tavix::db
