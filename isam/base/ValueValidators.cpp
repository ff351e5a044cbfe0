// Validators answer by result: every conversion error of the text readers is
// caught here, so callers test a text without handling exceptions.
#include "isam/base/ValueValidators.h"

#include "isam/base/ValueText.h"
#include "platform/sys/Exception.h"
#include "platform/sys/StrConv.h"

#include <algorithm>
#include <strings.h>

namespace tarn {

using enum TEngineDataType;

namespace {

// Tells whether a text can be converted to an engine type, and turns date and time texts in a
// value buffer into their storage form. Whole numbers are parsed and, where narrower than 32 bits,
// compared with a range. The other checks run the real Parse function through Accepts and drop its
// value, so check and conversion follow the same rules. IsValidValueText picks the check by type.
template <typename Reader>
bool Accepts(Reader read)
{
    try {
        read();
        return true;
    } catch (const tavix::sys::Exception&) {
        return false;
    }
}

bool SameText(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// A text beyond 32 bits already fails in TryStrToInt; the bounds catch the rest, such as "65536"
// or "-1" for a Word.
bool IntegerInRange(const std::string& text, int32_t low, int32_t high)
{
    int32_t value = 0;
    return tavix::sys::TryStrToInt(text, value) && value >= low && value <= high;
}

} // namespace

bool IsWordText(const std::string& text) { return IntegerInRange(text, 0, 65535); }
bool IsSmallIntText(const std::string& text) { return IntegerInRange(text, -32768, 32767); }

bool IsIntegerText(const std::string& text)
{
    int32_t value = 0;
    return tavix::sys::TryStrToInt(text, value);
}

bool IsLargeIntText(const std::string& text)
{
    int64_t value = 0;
    return tavix::sys::TryStrToInt64(text, value);
}

bool IsBooleanText(const std::string& text) { return Accepts([&] { ParseBooleanText(text); }); }
bool IsFloatText(const std::string& text) { return Accepts([&] { ParseFloatText(text); }); }
bool IsCurrencyText(const std::string& text) { return Accepts([&] { ParseCurrencyText(text); }); }
bool IsDateText(const std::string& text) { return Accepts([&] { ParseDateText(text); }); }
bool IsTimestampText(const std::string& text) { return Accepts([&] { ParseTimestampText(text); }); }
bool IsTimeText(const std::string& text) { return Accepts([&] { ParseTimeText(text); }); }

bool IsValidValueText(const std::string& text, TEngineDataType type)
{
    if (text.empty())
        return true;
    switch (type) {
    // The CURRENT_ words pass here, but the Parse functions do not read them. TextToDateTimeField
    // would answer false for them, so a caller has to resolve them before converting.
    case edtDate: return SameText(text, "CURRENT_DATE") || IsDateText(text);
    case edtBoolean: return IsBooleanText(text);
    case edtSmallInt: return IsSmallIntText(text);
    case edtInteger: return IsIntegerText(text);
    case edtFloat: return IsFloatText(text);
    // BCD texts are held to what the currency reader accepts.
    case edtBCD: return IsCurrencyText(text);
    case edtTime: return SameText(text, "CURRENT_TIME") || IsTimeText(text);
    case edtTimeStamp:
        return SameText(text, "CURRENT_TIMESTAMP") || SameText(text, "CURRENT_DATE") ||
               SameText(text, "CURRENT_TIME") || IsDateText(text) || IsTimestampText(text) || IsTimeText(text);
    case edtWord: return IsWordText(text);
    case edtLargeInt: return IsLargeIntText(text);
    default: return true;
    }
}

bool TextToDateTimeField(TValueBuffer& buffer, TEngineDataType type)
{
    if (type != edtDate && type != edtTime && type != edtTimeStamp)
        return true;
    // The text ends at the first zero byte, or at the end of the buffer when there is none. It is
    // copied out because the same buffer receives the result.
    const std::string text(buffer.begin(), std::find(buffer.begin(), buffer.end(), 0));
    bool valid = true;
    TDateTime value = 0;
    try {
        value = type == edtDate ? ParseDateText(text) : type == edtTime ? ParseTimeText(text) : ParseTimestampText(text);
    } catch (const tavix::sys::Exception&) {
        valid = false;
        // Zero becomes day number 693594 for a date and 0 milliseconds for a time.
        value = 0;
    }
    // Clearing must come after the text is copied and before the value is written: the value
    // covers just the first 4 bytes (date, time) or 8 (timestamp), and old text would remain
    // behind it.
    buffer.fill(0);
    if (type == edtDate)
        WriteStored(buffer.data(), DateTimeToDayNumber(value));
    else if (type == edtTime)
        WriteStored(buffer.data(), DateTimeToMSecsOfDay(value));
    else
        WriteStored(buffer.data(), DateTimeToTimeStampMSecs(value));
    return valid;
}

} // namespace tarn
