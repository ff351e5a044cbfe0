// Field types of dBase, FoxPro and Paradox fields in a dataset, and the
// conversions between a file's cell text and a field's value.

#include "platform/access/bde/FieldValues.h"

#include "platform/sys/DateTime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavix::access::bde {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// The library's Paradox field type codes.
enum : int {
    pxAlpha = 0x01, pxDate = 0x02, pxShort = 0x03, pxLong = 0x04, pxCurrency = 0x05, pxNumber = 0x06,
    pxLogical = 0x09, pxMemo = 0x0C, pxBlob = 0x0D, pxFmtMemo = 0x0E, pxOle = 0x0F, pxGraphic = 0x10,
    pxAutoInc = 0x16, pxBcd = 0x17,
};


// The table kind is needed because one letter has two meanings: B is a number in a Visual FoxPro
// table and a blob in the others.
TFieldType DbfFieldType(const TDbfField& f, TDbfKind kind)
{
    switch (f.Type) {
    case 'C': return TFieldType::ftString;
    // Nine digits reach at most 999999999, which fits a 32-bit integer, while ten could pass
    // 2147483647. So N of length 9 without decimals is an integer; length 10, or any decimals,
    // makes it a float.
    case 'N': case 'F': return f.Decimals == 0 && f.Length <= 9 ? TFieldType::ftInteger : TFieldType::ftFloat;
    case 'I': case '+': return TFieldType::ftInteger;
    case 'O': return TFieldType::ftFloat;
    case 'Y': return TFieldType::ftCurrency;
    case 'T': return TFieldType::ftDateTime;
    case 'B': return kind == TDbfKind::VisualFoxPro ? TFieldType::ftFloat : TFieldType::ftBlob;
    case 'D': return TFieldType::ftDate;
    case 'L': return TFieldType::ftBoolean;
    case 'M': return TFieldType::ftMemo;
    case 'G': case 'P': return TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;   // shown as text, not edited
    }
}

TFieldType ParadoxFieldType(int type)
{
    switch (type) {
    case pxAlpha: return TFieldType::ftString;
    case pxDate: return TFieldType::ftDate;
    case pxShort: case pxLong: case pxAutoInc: return TFieldType::ftInteger;
    // Currency becomes a plain float here, so FileText writes it with 15 significant digits and
    // not with the four fixed decimals of ftCurrency.
    case pxCurrency: case pxNumber: case pxBcd: return TFieldType::ftFloat;
    case pxLogical: return TFieldType::ftBoolean;
    case pxMemo: case pxFmtMemo: return TFieldType::ftMemo;
    case pxBlob: case pxOle: case pxGraphic: return TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
    }
}

} // namespace

// Definitions keep the file's field order. Skipping the null flags shifts what follows them, so a
// place in this list equals the file's field index only up to that field. A length of 0 is raised
// to a size of 1.
std::vector<TFileFieldDef> FileFieldDefs(TTableFile& file)
{
    std::vector<TFileFieldDef> defs;
    if (file.IsParadox()) {
        for (const TParadoxField& f : file.Paradox().Fields())
            defs.push_back({f.Name, ParadoxFieldType(f.Type), std::max(1, f.Length)});
        return defs;
    }
    for (const TDbfField& f : file.File().Fields())
        if (f.Type != '0')   // the null flags: no field of the table
            defs.push_back({f.Name, DbfFieldType(f, file.File().Kind()), std::max(1, f.Length)});
    return defs;
}

tavix::sys::Variant ValueOf(const TDbfValue& text, tavix::db::TFieldType type)
{
    if (!text)
        return Variant::Null();
    switch (type) {
    case TFieldType::ftInteger: return Variant::FromInteger(int32_t(std::strtol(text->c_str(), nullptr, 10)));
    case TFieldType::ftFloat: case TFieldType::ftCurrency:
        return Variant::FromDouble(std::strtod(text->c_str(), nullptr));
    case TFieldType::ftBoolean: return Variant(*text == "T");
    // The length is tested first, because substr throws when its start lies past the end of the
    // text. "20240229" is split into 2024, 2 and 29; a text of another length or a refused date
    // becomes NULL instead of an error.
    case TFieldType::ftDate: {
        tavix::sys::TDateTime date = 0;
        if (text->size() == 8 && tavix::sys::TryEncodeDate(std::atoi(text->substr(0, 4).c_str()),
                                                           std::atoi(text->substr(4, 2).c_str()),
                                                           std::atoi(text->substr(6, 2).c_str()), date))
            return Variant::FromDate(date);
        return Variant::Null();
    }
    case TFieldType::ftDateTime: {
        tavix::sys::TDateTime date = 0, time = 0;
        // Reads the two digits at a position; in "20240305143009" part(8) is the hour, 14.
        auto part = [&](size_t at) { return std::atoi(text->substr(at, 2).c_str()); };
        // In a date before day zero the time still counts away from zero, so it is subtracted: day
        // -5 at 06:00 is -5.25. Adding would give -4.75, which is a time on day -4.
        if (text->size() == 14 &&
            tavix::sys::TryEncodeDate(std::atoi(text->substr(0, 4).c_str()), part(4), part(6), date) &&
            tavix::sys::TryEncodeTime(part(8), part(10), part(12), 0, time))
            return Variant::FromDate(date < 0 ? date - time : date + time);
        return Variant::Null();
    }
    default: return Variant(*text);
    }
}

// Parses a number and prints it again with the formats FileText uses, so the two must change
// together or an untouched cell would look edited. An integer cell "007" becomes "7" and a
// currency cell "12.5" becomes "12.5000". Other types pass unchanged.
TDbfValue ComparableText(const TDbfValue& text, tavix::db::TFieldType type)
{
    if (!text)
        return text;
    switch (type) {
    case TFieldType::ftInteger: return std::to_string(int32_t(std::strtol(text->c_str(), nullptr, 10)));
    case TFieldType::ftFloat: case TFieldType::ftCurrency: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, type == TFieldType::ftCurrency ? "%.4f" : "%.15g",
                      std::strtod(text->c_str(), nullptr));
        return std::string(buffer);
    }
    default: return text;
    }
}


// The reverse of ValueOf: the texts built here have the shapes that ValueOf parses, such as eight
// digits for a date and fourteen for a date with time.
TDbfValue FileText(const tavix::db::TField& field)
{
    if (field.IsNull())
        return std::nullopt;
    switch (field.DataType()) {
    case TFieldType::ftInteger: return std::to_string(field.AsInteger());
    case TFieldType::ftFloat: {
        char buffer[40];
        // Fifteen significant digits are what a double keeps of a decimal text, so 0.1 is written
        // as "0.1"; seventeen would show 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.15g", field.AsFloat());
        return std::string(buffer);
    }
    case TFieldType::ftCurrency: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.4f", field.AsFloat());
        return std::string(buffer);
    }
    // Milliseconds are decoded but not written, as the cell text ends at the seconds.
    case TFieldType::ftDateTime: {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
        tavix::sys::DecodeDateTime(field.AsDateTime(), year, month, day, hour, minute, second, msec);
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
        return std::string(buffer);
    }
    case TFieldType::ftBoolean: return std::string(field.AsBoolean() ? "T" : "F");
    case TFieldType::ftDate: {
        int year = 0, month = 0, day = 0;
        tavix::sys::DecodeDate(field.AsDateTime(), year, month, day);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
        return std::string(buffer);
    }
    default: return field.AsString();
    }
}

} // namespace tavix::access::bde
