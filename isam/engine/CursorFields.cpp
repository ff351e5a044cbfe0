// Field values in record buffers: reading and storing them by cursor or
// table field number, the defaults of a new record, the required, minimum
// and maximum checks before a change, and computed fields evaluated over the
// buffer.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/Evaluator.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueText.h"
#include "isam/base/ValueValidators.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DamagedValues.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/FieldExpressions.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

std::string UpperText(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text is checked as a whole before the conversion, because stoll alone stops at the first
// unsuitable character and would read 12 from "12abc".
int64_t ParseWholeText(const std::string& text, bool largeInt)
{
    if (!(largeInt ? IsLargeIntText(text) : IsIntegerText(text) || IsWordText(text)))
        throw tavix::sys::EConvertError("'" + text + "' is not a valid integer value");
    return std::stoll(text);
}

// A field's value as a number of one comparable kind, for the bound checks.
struct TBoundValue {
    // None marks types that have no order here; ValidateRecord treats them as equal to any bound,
    // so they pass.
    enum { None, Whole, Real, Text } Kind = None;
    int64_t WholeValue = 0;
    double RealValue = 0;
    std::string TextValue;
};

// The stored value of the field at `value` (zeros for a null field).
TBoundValue StoredBound(const TFieldDescriptor& field, const uint8_t* value)
{
    TBoundValue bound;
    switch (field.DataType) {
    case TEngineDataType::edtString:
        bound.Kind = TBoundValue::Text;
        // The length is limited because a text that fills the whole area has no zero byte after
        // it.
        bound.TextValue.assign(reinterpret_cast<const char*>(value),
                               strnlen(reinterpret_cast<const char*>(value), field.StoredSize));
        break;
    case TEngineDataType::edtDate:
    case TEngineDataType::edtTime:
    case TEngineDataType::edtInteger:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = ReadStored<int32_t>(value, 4);
        break;
    case TEngineDataType::edtSmallInt:
        bound.Kind = TBoundValue::Whole;
        // Signedness matters for the comparison: the bytes FF FF are -1 in a small integer but
        // 65535 in a word.
        bound.WholeValue = ReadStored<int16_t>(value, 2);
        break;
    case TEngineDataType::edtWord:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = ReadStored<uint16_t>(value, 2);
        break;
    case TEngineDataType::edtLargeInt:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = ReadStored<int64_t>(value, 8);
        break;
    case TEngineDataType::edtFloat:
    case TEngineDataType::edtTimeStamp:
        bound.Kind = TBoundValue::Real;
        bound.RealValue = ReadStored<double>(value, 8);
        break;
    case TEngineDataType::edtBCD: {
        // The stored bytes go through an expression node because the currency reader takes one.
        // Comparing the raw whole number on both sides avoids rounding.
        TExpToken node;
        node.DataType = TEngineDataType::edtBCD;
        node.SetBufferSize(BcdValueSize);
        std::memcpy(node.Value.data(), value, BcdValueSize);
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = ReadBcdCurrency(node).Raw();
        break;
    }
    default:
        break;
    }
    return bound;
}

// A bound text in the same kind as StoredBound gives for the field.
TBoundValue TextBound(const TFieldDescriptor& field, const std::string& text)
{
    TBoundValue bound;
    // Each case must give the same kind and unit as its counterpart in StoredBound, because the
    // comparison looks at the kind of the stored side only.
    switch (field.DataType) {
    case TEngineDataType::edtString:
        bound.Kind = TBoundValue::Text;
        bound.TextValue = text;
        break;
    case TEngineDataType::edtDate:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = DateTimeToDayNumber(ParseDateText(text));
        break;
    case TEngineDataType::edtTime:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = DateTimeToMSecsOfDay(ParseTimeText(text));
        break;
    case TEngineDataType::edtTimeStamp:
        bound.Kind = TBoundValue::Real;
        bound.RealValue = DateTimeToTimeStampMSecs(ParseTimestampText(text));
        break;
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtSmallInt:
    case TEngineDataType::edtWord:
        bound.Kind = TBoundValue::Whole;
        // The bound is not narrowed to the field's width: 70000 on a small integer stays 70000 and
        // is compared in 64 bits.
        bound.WholeValue = ParseWholeText(text, false);
        break;
    case TEngineDataType::edtLargeInt:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = ParseWholeText(text, true);
        break;
    case TEngineDataType::edtFloat:
        bound.Kind = TBoundValue::Real;
        bound.RealValue = ParseFloatText(text);
        break;
    case TEngineDataType::edtBCD:
        bound.Kind = TBoundValue::Whole;
        bound.WholeValue = ParseCurrencyText(text).Raw();
        break;
    default:
        break;
    }
    return bound;
}

} // namespace

// Zeros are also the null state of fields with a flag byte, so a cleared buffer has these null.
void TDataCursor::ClearRecordBuffer(uint8_t* buffer) const { std::memset(buffer, 0, RecordBufferSize); }

int32_t TDataCursor::GetBufferRecordId(const uint8_t* buffer) { return ReadStored<int32_t>(buffer + RecordIdOffset, 4); }

void TDataCursor::SetBufferRecordId(uint8_t* buffer, int32_t id) { WriteStored(buffer + RecordIdOffset, id); }

// The record number lies in the record itself, in the four bytes after its first; the record id is
// kept apart, at RecordIdOffset.
int32_t TDataCursor::GetBufferRecordNumber(const uint8_t* buffer) { return ReadStored<int32_t>(buffer + 1, 4); }

const TFieldDescriptor& TDataCursor::CursorField(uint16_t fieldNo) const
{
    // Field numbers start at 1, so number 1 is Descriptors[0], and 0 must be refused before the
    // subtraction.
    if (fieldNo == 0 || fieldNo > Descriptors.size())
        RaiseCursorError(TARN_OUTOFRANGE, std::to_string(fieldNo));
    return Descriptors[fieldNo - 1u];
}

// Numbers count the table's fields here and the cursor's own in CursorField, so a number from one
// must not be passed to the other.
const TFieldDescriptor& TDataCursor::TableField(uint16_t fieldNo) const
{
    if (fieldNo == 0 || fieldNo > Table->DataFile().GetFieldCount())
        RaiseCursorError(TARN_OUTOFRANGE, std::to_string(fieldNo));
    return Table->DataFile().GetDescriptor(fieldNo);
}

// `value` may be null to ask only whether the field is null; otherwise it must have room for
// StoredSize bytes, or four for a blob.
void TDataCursor::ReadFieldValue(const TFieldDescriptor& field, const uint8_t* buffer, bool& isNull, void* value) const
{
    // An auto-increment field has no flag byte: its four bytes start at ValueOffset itself, and it
    // is never null.
    if (IsAutoIncField(field)) {
        isNull = false;
        if (value)
            std::memcpy(value, buffer + field.ValueOffset, 4);
        return;
    }
    isNull = buffer[field.ValueOffset] == 0;
    // Every reader of a BCD turns it into a currency value; one that has no
    // such value is damage, reported here where the record is known.
    if (field.DataType == TEngineDataType::edtBCD && !isNull && !StoredBcdSound(buffer + field.ValueOffset + 1))
        RaiseDamagedValue(GetDatabaseName(), TableName, field.FieldName.Get(),
                          GetBufferRecordNumber(buffer));
    // The area is copied for a null field too, so callers must look at isNull. A blob gives its
    // reference without the blob id.
    if (value)
        std::memcpy(value, buffer + field.ValueOffset + 1, field.DataType == TEngineDataType::edtBlob ? 4 : field.StoredSize);
}

void TDataCursor::GetFieldValue(uint16_t fieldNo, const uint8_t* buffer, bool& isNull, void* value) const
{
    ReadFieldValue(CursorField(fieldNo), buffer, isNull, value);
}

void TDataCursor::GetTableFieldValue(uint16_t fieldNo, const uint8_t* buffer, bool& isNull, void* value) const
{
    ReadFieldValue(TableField(fieldNo), buffer, isNull, value);
}

// A null `value` makes the field null. Other values must be in the stored form of the type, with
// as many bytes as the type's branch reads; strings end at a zero byte or at DeclaredSize.
void TDataCursor::WriteFieldValue(const TFieldDescriptor& field, uint8_t* buffer, bool empty, const void* value)
{
    uint8_t* flag = buffer + field.ValueOffset;
    if (IsAutoIncField(field)) {
        // There is no null state to write, so a null value leaves the number as it is.
        if (value)
            std::memcpy(flag, value, 4);
        return;
    }
    uint8_t* area = flag + 1;
    if (!value) {
        *flag = 0;
        // Zeroed as well as flagged, so that a reader that does not look at the flag gets zeros
        // instead of the old value.
        std::memset(area, 0, field.StoredSize);
        return;
    }
    switch (field.DataType) {
    case TEngineDataType::edtString: {
        const char* text = static_cast<const char*>(value);
        if (field.CharCase != TFieldCharCase::fccLower && field.CharCase != TFieldCharCase::fccUpper) {
            // A field that keeps its text's case takes it as it is, without
            // the trailing blanks, straight into the record: a statement
            // that sets a text of every row made a string of each first.
            // The move first, the zeroes after: the text may lie in the
            // area itself.
            size_t length = strnlen(text, field.DeclaredSize);
            // With a StoredSize of 5, "ab" followed by two blanks is stored as the two letters and
            // three zeros. A text of blanks alone ends at length 0, which makes the field null.
            while (length > 0 && text[length - 1] == ' ')
                --length;
            length = std::min<size_t>(length, field.StoredSize);
            std::memmove(area, text, length);
            std::memset(area + length, 0, field.StoredSize - length);
            *flag = length == 0 ? 0 : 1;
            break;
        }
        // Copied out before the area is cleared, since the text may lie in that area; changing the
        // case also needs a string of its own.
        std::string stored(text, strnlen(text, field.DeclaredSize));
        // When nothing but blanks is found the search gives npos, and adding 1 wraps to 0, so the
        // whole text is erased.
        stored.erase(stored.find_last_not_of(' ') + 1);
        if (field.CharCase == TFieldCharCase::fccLower)
            LowerCaseWithLocale(LanguageId, SortId, stored);
        else if (field.CharCase == TFieldCharCase::fccUpper)
            UpperCaseWithLocale(LanguageId, SortId, stored);
        // Cut again after the case change, in case that made the text longer.
        stored.resize(std::min<size_t>(stored.size(), field.DeclaredSize));
        std::memset(area, 0, field.StoredSize);
        std::memcpy(area, stored.data(), stored.size());
        *flag = stored.empty() ? 0 : 1;
        break;
    }
    case TEngineDataType::edtBlob: {
        // A negative reference is an open blob, present unless the caller says it is empty.
        // Otherwise the reference decides: 120 gives flag 1, 0 gives flag 0.
        const int32_t reference = ReadStored<int32_t>(static_cast<const uint8_t*>(value), 4);
        std::memcpy(area, value, 4);
        *flag = reference < 0 ? !empty : reference != 0;
        break;
    }
    case TEngineDataType::edtBoolean:
        // Normalized so that a true value is stored as 1 whatever nonzero number came in.
        WriteStored<int16_t>(area, ReadStored<int16_t>(static_cast<const uint8_t*>(value), 2) != 0);
        *flag = 1;
        break;
    default:
        std::memcpy(area, value, field.StoredSize);
        *flag = 1;
        break;
    }
}

// A write to a computed field is silently ignored unless forced.
void TDataCursor::SetFieldValue(uint16_t fieldNo, uint8_t* buffer, bool empty, bool force, const void* value)
{
    const TFieldDescriptor& field = CursorField(fieldNo);
    if (field.Computed && !force)
        return;
    WriteFieldValue(field, buffer, empty, value);
    // A stored field may feed expressions, so they are evaluated again. After a forced write to a
    // computed field this is left out, as it would replace the value just written.
    if (!field.Computed)
        ComputeFields(buffer);
}

// There is no force here: computed fields cannot be set by table number.
void TDataCursor::SetTableFieldValue(uint16_t fieldNo, uint8_t* buffer, bool empty, const void* value)
{
    const TFieldDescriptor& field = TableField(fieldNo);
    if (field.Computed)
        return;
    WriteFieldValue(field, buffer, empty, value);
    ComputeFields(buffer);
}

// Fields without a default stay null from the clearing. The others go through the ordinary setter,
// so case rules, blank trimming and computed fields apply to defaults too.
void TDataCursor::InitNewRecord(uint8_t* buffer)
{
    ClearRecordBuffer(buffer);
    if (!HasDefaults)
        return;
    // Taken once, so that several date and time defaults of one record come from the same moment.
    const TDateTime now = tavix::sys::Now();
    for (uint16_t n = 1; n <= Table->DataFile().GetFieldCount(); ++n) {
        const TFieldDescriptor& field = Table->DataFile().GetDescriptor(n);
        const std::string text = field.DefaultValue.Get();
        if (text.empty())
            continue;
        const std::string upper = UpperText(text);
        // Fresh zeros for each field: the setter copies StoredSize bytes, and types without a case
        // of their own store these zeros as a present value.
        uint8_t value[BcdValueSize] = {};
        switch (field.DataType) {
        case TEngineDataType::edtString:
            // Passed on directly, since a text may be longer than `value`. The original text is
            // used; the uppercase copy serves only to recognize keywords.
            SetTableFieldValue(n, buffer, false, text.c_str());
            continue;
        case TEngineDataType::edtDate:
            WriteStored<int32_t>(value, DateTimeToDayNumber(upper == "CURRENT_DATE" ? now : ParseDateText(text)));
            break;
        case TEngineDataType::edtBoolean:
            WriteStored<int16_t>(value, ParseBooleanText(text) != 0);
            break;
        case TEngineDataType::edtSmallInt:
        case TEngineDataType::edtWord:
            // One cast serves both types: 40000 for a word becomes -25536 as a small integer,
            // which has the same two bytes and reads back as 40000.
            WriteStored<int16_t>(value, static_cast<int16_t>(ParseWholeText(text, false)));
            break;
        case TEngineDataType::edtInteger:
            WriteStored<int32_t>(value, static_cast<int32_t>(ParseWholeText(text, false)));
            break;
        case TEngineDataType::edtLargeInt:
            WriteStored<int64_t>(value, ParseWholeText(text, true));
            break;
        case TEngineDataType::edtFloat:
            WriteStored<double>(value, ParseFloatText(text));
            break;
        case TEngineDataType::edtBCD: {
            TExpToken node;
            node.DataType = TEngineDataType::edtBCD;
            node.Size = BcdValueSize;
            // The amount is written with the field's own scale, again through a node because the
            // conversion works on one.
            WriteBcdCurrency(node, field.StoredScale, ParseCurrencyText(text));
            std::memcpy(value, node.Value.data(), BcdValueSize);
            break;
        }
        case TEngineDataType::edtTime:
            WriteStored<int32_t>(value, DateTimeToMSecsOfDay(upper == "CURRENT_TIME" ? now : ParseTimeText(text)));
            break;
        case TEngineDataType::edtTimeStamp: {
            TDateTime moment;
            // The conversions there and back drop the other half: CURRENT_DATE leaves the start of
            // today, CURRENT_TIME only the time of day.
            if (upper == "CURRENT_TIMESTAMP")
                moment = now;
            else if (upper == "CURRENT_DATE")
                moment = DayNumberToDateTime(DateTimeToDayNumber(now));
            else if (upper == "CURRENT_TIME")
                moment = MSecsOfDayToDateTime(DateTimeToMSecsOfDay(now));
            else
                moment = ParseTimestampText(text);
            WriteStored<double>(value, DateTimeToTimeStampMSecs(moment));
            break;
        }
        case TEngineDataType::edtBlob:
            // A blob has no stored default: it stays null.
            continue;
        default:
            // Other types take a present zero.
            break;
        }
        SetTableFieldValue(n, buffer, false, value);
    }
}

// Checks the table's fields in order and raises an error for the first that fails; the buffer is
// not changed.
void TDataCursor::ValidateRecord(const uint8_t* buffer)
{
    if (!HasValidityChecks)
        return;
    for (uint16_t n = 1; n <= Table->DataFile().GetFieldCount(); ++n) {
        const TFieldDescriptor& field = Table->DataFile().GetDescriptor(n);
        const std::string minimum = field.MinValue.Get(), maximum = field.MaxValue.Get();
        // Fields without a rule are left out before their value is read.
        if (!field.Required && minimum.empty() && maximum.empty())
            continue;
        bool isNull = false;
        uint8_t value[256] = {};
        // For a blob only the null state is asked for; its kind is None, so bounds do not affect
        // it.
        ReadFieldValue(field, buffer, isNull, field.DataType == TEngineDataType::edtBlob ? nullptr : value);
        if (isNull) {
            // A null value has no magnitude to bound: only Required refuses it.
            if (field.Required)
                RaiseCursorError(TARN_REQDERR, field.FieldName.Get());
            continue;
        }
        const TBoundValue stored = StoredBound(field, value);
        // Gives a negative, zero or positive number for a stored value below, equal to or above
        // the bound. The bound text is parsed anew at each check.
        const auto compare = [&](const std::string& text) {
            const TBoundValue bound = TextBound(field, text);
            switch (stored.Kind) {
            case TBoundValue::Text:
                // Uses the cursor's language and sort, so a text bound follows that order and not
                // the plain byte values.
                return static_cast<int>(CompareTextWithLocale(LanguageId, SortId, stored.TextValue.c_str(),
                                                              bound.TextValue.c_str(), 0, false));
            case TBoundValue::Whole:
                return stored.WholeValue < bound.WholeValue ? -1 : stored.WholeValue > bound.WholeValue;
            case TBoundValue::Real:
                return stored.RealValue < bound.RealValue ? -1 : stored.RealValue > bound.RealValue;
            default:
                return 0;
            }
        };
        // Bounds are inclusive: with a minimum of 10, a stored 7 compares as -1 and is refused,
        // while 10 compares as 0 and passes.
        if (!minimum.empty() && compare(minimum) < 0)
            RaiseCursorError(TARN_MINVALERR, field.FieldName.Get());
        if (!maximum.empty() && compare(maximum) > 0)
            RaiseCursorError(TARN_MAXVALERR, field.FieldName.Get());
    }
}

// Evaluates each computed field over the buffer and writes the result back into it. The evaluator
// fetches column values through CursorGetComputedColumnValue from the same buffer, so stored
// fields must be set before this runs.
void TDataCursor::ComputeFields(uint8_t* buffer)
{
    // The flag is set while GetComputedColumnValue reads a column; a call arriving then does
    // nothing.
    if (!HasComputedFields || ComputingFields)
        return;
    for (uint16_t n = 1; n <= Descriptors.size(); ++n) {
        const TFieldDescriptor& field = Descriptors[n - 1u];
        const TExpToken* tree = field.Computed ? FieldExpression(field.Expression) : nullptr;
        // Fields that are not computed, or whose expression has no tree, keep their bytes.
        if (!tree)
            continue;
        TExpResultPtr result(EvaluateExpression(tree, buffer, this, CursorGetComputedColumnValue,
                                                         TLanguageId{LanguageId}, TSortId{SortId}));
        // A missing result is treated like a null one: the field becomes null, so no value from an
        // earlier evaluation stays behind.
        if (!result || result->IsNull) {
            WriteFieldValue(field, buffer, false, nullptr);
            continue;
        }
        // WriteFieldValue may read StoredSize bytes, so the result is copied into a zeroed buffer
        // of at least that size. A four-byte result for an eight-byte field leaves the last four
        // bytes zero.
        std::vector<uint8_t> value(std::max<size_t>(field.StoredSize, 8), 0);
        std::memcpy(value.data(), result->Value.data(), std::min(value.size(), result->Value.size()));
        WriteFieldValue(field, buffer, false, value.data());
    }
}

void TDataCursor::GetComputedColumnValue(const void* record, TExpToken& node)
{
    // A computed field refers to stored fields only; a nested call finds the
    // node as it is.
    if (ComputingFields || node.FieldNo == 0 || node.FieldNo > TableFields().size())
        return;
    // Marks the read as running, which turns away nested calls here and in ComputeFields.
    ComputingFields = true;
    // Computed trees name table fields, as filters do.
    const TFieldDescriptor& field = TableFields()[node.FieldNo - 1u];
    const auto* buffer = static_cast<const uint8_t*>(record);
    bool isNull = false;
    if (field.DataType == TEngineDataType::edtString) {
        // Strings are taken from the record directly because the node needs a terminating zero,
        // which a full area lacks, and the size of the actual text: "abc" gives Size 4 whatever
        // the field's StoredSize.
        const char* text = reinterpret_cast<const char*>(buffer + field.ValueOffset + 1);
        const size_t length = strnlen(text, field.StoredSize);
        node.SetBufferSize(static_cast<int32_t>(length + 1));
        std::memcpy(node.Value.data(), text, length);
        node.Value[length] = 0;
        node.Size = static_cast<int32_t>(length + 1);
        isNull = buffer[field.ValueOffset] == 0;
    } else if (field.DataType != TEngineDataType::edtBlob) {
        // At least four bytes, which is what ReadFieldValue copies for an auto-increment field.
        node.SetBufferSize(std::max<int32_t>(field.StoredSize, 4));
        ReadFieldValue(field, buffer, isNull, node.Value.data());
    } else {
        // Cleared before the blob is read, so calls made during that read are not turned away. The
        // node, its null state included, is left to ReadBlobColumn.
        ComputingFields = false;
        ReadBlobColumn(field, buffer, node);
        return;
    }
    node.IsNull = isNull;
    ComputingFields = false;
}

} // namespace tarn
