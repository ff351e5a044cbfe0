// The column model's operations, the two cell-kind mappings and the base
// record source's default steps.
#include "export/KVEEngine.h"

#include "platform/sys/Exception.h"

#include <QApplication>

namespace tavix::exporter {

// Asks for the application font at each call instead of keeping it, so a column, title or band
// created after that font changes starts with the new one.
TFont DefaultExportFont()
{
    return TFont(QApplication::font(), Qt::black);
}

void TKVEColumn::GetDisplayText(TKVEFieldDisplayFormat format, std::string& text) const
{
    switch (format) {
    case TKVEFieldDisplayFormat::dfFull:
        // Field CODE titled Item gives "CODE  :  Item"; when name and caption are equal the text
        // appears once.
        text = FieldName == Title.Caption ? FieldName : FieldName + "  :  " + Title.Caption;
        break;
    case TKVEFieldDisplayFormat::dfFieldCaption:
        text = Title.Caption;
        break;
    case TKVEFieldDisplayFormat::dfFieldName:
        text = FieldName;
        break;
    }
}

// When several columns share a field name, the lowest index is returned.
int TKVEColumns::IndexOfField(const std::string& fieldName) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i).FieldName == fieldName)
            return i;
    return -1;
}

// A hidden column ends the span just as a column of another band does. With visible columns of
// bands 0, 0, 1, 0, band 0 spans 2 from index 0 and 1 from index 1; hiding the second column cuts
// the first span to 1. A start index out of range gives 0 instead of the list-index error.
int TKVEColumns::BandSpan(int bandIndex, int startIndex) const
{
    int span = 0;
    for (int i = startIndex; i >= 0 && i < Count(); ++i) {
        const TKVEColumn& column = Items(i);
        if (!column.Visible || column.BandIndex != bandIndex)
            break;
        ++span;
    }
    return span;
}

TCellType FieldTypeToCellType(TFieldType fieldType, const Variant& value, bool checkValue)
{
    using tavix::db::TFieldType;
    // With checkValue on, plain is not used: a cleared value or a zero gives ctBlank, and anything
    // else, such as an integer 5, gives ctString. The cleared test comes first, so such a value
    // never reaches the comparison.
    auto checked = [&](TCellType plain) {
        if (!checkValue)
            return plain;
        if (value.IsClear())
            return TCellType::ctBlank;
        // The platform's variant comparison converts the text for the comparison;
        // a value it cannot compare with "0" is not zero.
        try {
            if (value == Variant("0"))
                return TCellType::ctBlank;
        } catch (const tavix::sys::Exception&) {
        }
        return TCellType::ctString;
    };
    switch (fieldType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return checked(TCellType::ctInteger);
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        return checked(TCellType::ctDouble);
    case TFieldType::ftCurrency:
        return checked(TCellType::ctCurrency);
    case TFieldType::ftDate:
        return checked(TCellType::ctDate);
    case TFieldType::ftTime:
        return checked(TCellType::ctTime);
    case TFieldType::ftDateTime:
        return checked(TCellType::ctDateTime);
    // From here on checkValue has no effect: a false boolean stays ctBoolean and is not blanked.
    case TFieldType::ftBoolean:
        return TCellType::ctBoolean;
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
        return TCellType::ctMEMO;
    case TFieldType::ftGraphic:
        return TCellType::ctGraphic;
    // Takes in every field type not listed above, so a newly added one becomes text until it gets
    // its own case.
    default:
        return TCellType::ctString;
    }
}

// A raw value of 0x81 masks to 1, which is ctInteger, and gives ftInteger. ctBlank and ctString
// have no case and reach the default. The mapping does not restore the original field type: ftWord
// becomes ctInteger, which comes back as ftInteger.
TFieldType CellTypeToFieldType(int rawCellType)
{
    switch (rawCellType & 0x7F) {
    case int(TCellType::ctInteger): return TFieldType::ftInteger;
    case int(TCellType::ctDouble): return TFieldType::ftFloat;
    case int(TCellType::ctDateTime): return TFieldType::ftDateTime;
    case int(TCellType::ctDate): return TFieldType::ftDate;
    case int(TCellType::ctCurrency): return TFieldType::ftCurrency;
    case int(TCellType::ctTime): return TFieldType::ftTime;
    case int(TCellType::ctMEMO): return TFieldType::ftMemo;
    case int(TCellType::ctGraphic): return TFieldType::ftGraphic;
    case int(TCellType::ctBoolean): return TFieldType::ftBoolean;
    default: return TFieldType::ftString;
    }
}

// The index is the field type's own number, so the enumeration has to run from 0 to FieldTypeCount
// - 1 for PlainCellType to stay within the array. The null variant only fills the parameter, since
// it is not examined when checkValue is false.
const std::array<TCellType, tavix::db::FieldTypeCount> PlainCellTypes = [] {
    std::array<TCellType, tavix::db::FieldTypeCount> result{};
    const Variant none;
    for (int type = 0; type < tavix::db::FieldTypeCount; ++type)
        result[std::size_t(type)] = FieldTypeToCellType(TFieldType(type), none, false);
    return result;
}();

// The cast to int selects the other overload; without it the function would call itself.
TFieldType CellTypeToFieldType(TCellType cellType)
{
    return CellTypeToFieldType(int(cellType));
}

TKVECustomDataEngine::TKVECustomDataEngine(QObject* parent) : QObject(parent) {}
TKVECustomDataEngine::~TKVECustomDataEngine() = default;

bool TKVECustomDataEngine::SupportsSelection() { return false; }
void TKVECustomDataEngine::EnableControls() {}
void TKVECustomDataEngine::DisableControls() {}

// An override that does not call this base step keeps OnBeforeExecute from firing; the same holds
// for AfterExecute and its event.
void TKVECustomDataEngine::BeforeExecute()
{
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
}

void TKVECustomDataEngine::AfterExecute()
{
    if (OnAfterExecute)
        OnAfterExecute(*this);
}

// Fires no event, so OnAfterExecute handlers are not told of a failed run by this step.
void TKVECustomDataEngine::AbandonExecute() {}

// The handler starts from empty columns and receives neither the bands nor the right-to-left flag,
// so it has to settle the column order itself. Without a handler both collections end empty.
void TKVECustomDataEngine::FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool)
{
    columns.Clear();
    bands.Clear();
    if (OnFillColumns)
        OnFillColumns(columns);
}

bool TKVECustomDataEngine::IsDataRow(int) { return true; }
bool TKVECustomDataEngine::Eof() { return true; }

void TKVECustomDataEngine::First()
{
    if (OnFirst)
        OnFirst(*this);
}

void TKVECustomDataEngine::Next()
{
    // The handler gets the member itself, so what it sets lasts beyond the call; this step neither
    // resets nor tests it.
    if (OnNext)
        OnNext(*this, abort_);
}

// Writes Null instead of leaving the argument alone, so a variant reused from cell to cell does
// not carry the previous cell's value.
void TKVECustomDataEngine::GetValue(const TKVEColumn&, Variant& value) { value = Variant::Null(); }
void TKVECustomDataEngine::GetCellStyle(int, int, TColor&, TFont&, TAlignment&) {}

int TKVECustomDataEngine::GetRecordCount()
{
    // Stays 0 when there is no handler or the handler does not set it.
    int count = 0;
    if (OnCount)
        OnCount(*this, count);
    return count;
}

// Derived from the column's cell kind, not from a dataset field: a column left at its initial
// ctString reports ftString.
TFieldType TKVECustomDataEngine::GetFieldType(const TKVEColumn& column)
{
    return CellTypeToFieldType(column.DataType);
}

bool TKVECustomDataEngine::IsRequired(const TKVEColumn&) { return false; }
bool TKVECustomDataEngine::IsReadOnly(const TKVEColumn&) { return false; }
tavix::db::TField* TKVECustomDataEngine::FindField(const TKVEColumn&) { return nullptr; }

} // namespace tavix::exporter
