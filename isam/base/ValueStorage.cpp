// Storage-form helpers of the value engine. Date-time splitting follows the
// class library's time stamps: whole days count from 1 January of year 1 and
// the time of day is the fraction's absolute value, rounded to milliseconds.
#include "isam/base/ValueStorage.h"

#include "isam/base/Rounding.h"
#include "platform/sys/MathErrors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarn {

using enum TEngineDataType;

void ClearNodeValue(TExpToken& node)
{
    if (node.Size <= 0)
        return;
    // The buffer has to hold Size bytes before they are filled.
    node.SetBufferSize(node.Size);
    std::fill(node.Value.begin(), node.Value.begin() + node.Size, 0);
}

std::string NodeText(const TExpToken& node)
{
    const auto begin = node.Value.begin();
    return std::string(begin, std::find(begin, node.Value.end(), 0));
}

// Returns a pointer into the node when its bytes contain a terminator, and otherwise builds a
// terminated copy in spare. The result is valid only while both the node and spare stay unchanged.
const char* NodeTextPointer(const TExpToken& node, std::string& spare)
{
    if (!node.Value.empty() && std::memchr(node.Value.data(), 0, node.Value.size()))
        return reinterpret_cast<const char*>(node.Value.data());
    spare = NodeText(node);
    return spare.c_str();
}

bool IsWholeNumberType(TEngineDataType type)
{
    return type == edtSmallInt || type == edtInteger || type == edtWord || type == edtLargeInt;
}

bool IsNumberType(TEngineDataType type)
{
    return IsWholeNumberType(type) || type == edtFloat || type == edtBCD;
}

// Widens by the node's own type, so a WORD of 65535 stays positive. Types that are not whole
// numbers read as 0.
int64_t ReadWholeNumber(const TExpToken& node)
{
    switch (node.DataType) {
    case edtSmallInt: return ReadNodeValue<int16_t>(node);
    case edtWord: return ReadNodeValue<uint16_t>(node);
    case edtInteger: return ReadNodeValue<int32_t>(node);
    case edtLargeInt: return ReadNodeValue<int64_t>(node);
    default: return 0;
    }
}

TValueClass ValueClassOf(TEngineDataType type, TEngineSubType subType)
{
    using enum TValueClass;
    switch (type) {
    case edtString: return vcText;
    // A memo counts as text like a string, while other BLOBs have no class of their own.
    case edtBlob: return subType == TEngineSubType::estMemo ? vcText : vcOther;
    case edtSmallInt:
    case edtInteger:
    case edtWord:
    case edtLargeInt: return vcWhole;
    case edtFloat: return vcFloat;
    case edtBCD: return vcBcd;
    case edtDate: return vcDate;
    case edtTime: return vcTime;
    case edtTimeStamp: return vcTimeStamp;
    case edtBoolean: return vcBoolean;
    case edtBytes: return vcBytes;
    default: return vcOther;
    }
}

Currency ReadBcdCurrency(const TExpToken& node)
{
    return BcdToCurrency(ReadNodeValue<TBcd>(node));
}

void WriteBcdCurrency(TExpToken& node, uint8_t scale, Currency value)
{
    WriteNodeValue(node, CurrencyToBcd(scale, value));
}

namespace {

// Whole milliseconds of the value and its day part, as the class library's
// DateTimeToTimeStamp computes them; EInvalidOp for values beyond any date.
void SplitDateTime(TDateTime value, int64_t& days, int64_t& msecsOfDay)
{
    // Rounded before it is split, so a time within half a millisecond of midnight carries into the
    // next day instead of giving a full day's milliseconds.
    const double scaled = std::round(value * tavix::sys::MSecsPerDay);
    // The bound lies well within 64 bits, so the cast below is defined.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e17)
        throw tavix::sys::EInvalidOp();
    const auto total = static_cast<int64_t>(scaled);
    // -1.25 is -108000000 ms: the division gives day -1, and the absolute value leaves 21600000,
    // or 6:00.
    days = total / MSecsPerDayInt;
    msecsOfDay = (total < 0 ? -total : total) % MSecsPerDayInt;
}

} // namespace

int32_t DateTimeToDayNumber(TDateTime value)
{
    int64_t days = 0;
    int64_t msecs = 0;
    SplitDateTime(value, days, msecs);
    // Passing through uint32_t keeps the low 32 bits when the day number is out of range.
    return static_cast<int32_t>(static_cast<uint32_t>(days + ZeroDateDayNumber));
}

int32_t DateTimeToMSecsOfDay(TDateTime value)
{
    int64_t days = 0;
    int64_t msecs = 0;
    SplitDateTime(value, days, msecs);
    return static_cast<int32_t>(msecs);
}

double DateTimeToTimeStampMSecs(TDateTime value)
{
    // Both halves come from the same rounding, so a carry past midnight shows in the day and the
    // milliseconds alike.
    return JoinTimeStamp(DateTimeToDayNumber(value), DateTimeToMSecsOfDay(value));
}

TDateTime DayNumberToDateTime(int32_t dayNumber)
{
    // Widened first so that the subtraction cannot overflow for very low day numbers.
    return static_cast<double>(static_cast<int64_t>(dayNumber) - ZeroDateDayNumber);
}

TDateTime MSecsOfDayToDateTime(int32_t msecs)
{
    return msecs / tavix::sys::MSecsPerDay;
}

TDateTime JoinDateTime(int32_t dayNumber, int32_t msecsOfDay)
{
    const double date = DayNumberToDateTime(dayNumber);
    const double time = MSecsOfDayToDateTime(msecsOfDay);
    // Before the zero date the fraction counts away from zero.
    return date < 0 ? date - time : date + time;
}

bool SplitTimeStamp(double msecs, int32_t& dayNumber, int32_t& msecsOfDay)
{
    if (!std::isfinite(msecs))
        return false;
    // Rounding comes before the split, so 86399999.7 becomes day 1 with 0 ms rather than day 0
    // with 86400000.
    const double whole = std::nearbyint(msecs); // the default mode rounds half to even
    const double days = std::trunc(whole / MSecsPerDayInt);
    // The range is tested before the cast, which would be undefined outside it. On false the two
    // outputs keep what they held.
    if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
        return false;
    dayNumber = static_cast<int32_t>(days);
    // The milliseconds take the sign of the stamp: -1 splits into day 0 and -1 ms, which
    // JoinTimeStamp puts back together.
    msecsOfDay = static_cast<int32_t>(whole - days * MSecsPerDayInt);
    return true;
}

double JoinTimeStamp(int32_t dayNumber, int32_t msecsOfDay)
{
    // The day is made a double first, so the product cannot overflow an integer. Day 2 with 500 ms
    // gives 172800500.
    return static_cast<double>(dayNumber) * MSecsPerDayInt + msecsOfDay;
}

} // namespace tarn
