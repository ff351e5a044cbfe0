// Values of the expression engine in their storage form: the fixed-size work
// buffer conversions run in, typed reads and writes of node value buffers, and
// the day-number and millisecond forms of dates, times and timestamps.
#pragma once

#include "isam/base/ExpToken.h"
#include "platform/sys/Currency.h"
#include "platform/sys/DateTime.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarn {

using tavix::sys::Currency;
using tavix::sys::TDateTime;

// The longest non-BLOB value is a 250-character string with its terminator.
constexpr size_t ValueBufferSize = 251;
using TValueBuffer = std::array<uint8_t, ValueBufferSize>;

// Day number of 30 December 1899 (the zero date-time); 1 is 1 January of year 1.
constexpr int32_t ZeroDateDayNumber = 693594;
constexpr int32_t MSecsPerDayInt = 86400000;
constexpr uint8_t BcdValueSize = 34;

// Engine Booleans: an int16 below 2 (read as uint16) stays, anything else is 1.
inline int16_t NormalizeBoolean(int16_t value)
{
    return static_cast<uint16_t>(value) < 2 ? value : int16_t{1};
}

// Reads a value of type T from the start of `bytes`; bytes past `available`
// read as zero, so a short buffer never reads beyond its end.
template <typename T>
T ReadStored(const uint8_t* bytes, size_t available = sizeof(T))
{
    // The whole value at hand is read in one load: the byte-wise copy below
    // stalls the load that follows it, on every operand of every record a
    // filter evaluates.
    T value;
    if (available >= sizeof(T)) {
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    uint8_t raw[sizeof(T)] = {};
    if (available > 0)
        std::memcpy(raw, bytes, available);
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

template <typename T>
void WriteStored(uint8_t* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof(T));
}

template <typename T>
T ReadNodeValue(const TExpToken& node)
{
    return ReadStored<T>(node.Value.data(), node.Value.size());
}

// Grows the node's buffer when needed; Size is left as it is.
template <typename T>
void WriteNodeValue(TExpToken& node, T value)
{
    node.SetBufferSize(static_cast<int32_t>(sizeof(T)));
    WriteStored(node.Value.data(), value);
}

// Zero bytes over the node's Size (and the buffer grown to hold them).
void ClearNodeValue(TExpToken& node);

// The text of a string or memo value: the bytes up to the first zero.
std::string NodeText(const TExpToken& node);
// The same text as a zero-terminated string without a copy when the value
// holds its terminator (as every string value does); otherwise NodeText's
// copy, kept in spare.
const char* NodeTextPointer(const TExpToken& node, std::string& spare);

// A whole-number type's value widened to 64 bits by its own width and sign
// (SmallInt sign-extended, Word zero-extended); other types read as 0.
int64_t ReadWholeNumber(const TExpToken& node);
bool IsWholeNumberType(TEngineDataType type);
// Whole numbers, Float and BCD.
bool IsNumberType(TEngineDataType type);

// How the binary operators treat a value: strings and memo BLOBs are text;
// other BLOBs, type 0 and the types without operators are vcOther.
enum class TValueClass { vcText, vcWhole, vcFloat, vcBcd, vcDate, vcTime, vcTimeStamp, vcBoolean, vcBytes, vcOther };
TValueClass ValueClassOf(TEngineDataType type, TEngineSubType subType);

// The currency value of a node's 34-byte BCD; raises the BCD overflow error
// beyond the currency range.
Currency ReadBcdCurrency(const TExpToken& node);
void WriteBcdCurrency(TExpToken& node, uint8_t scale, Currency value);

// Date-time values split into day number and milliseconds of the day. Days
// before the zero date keep their time of day as a positive fraction.
int32_t DateTimeToDayNumber(TDateTime value);
int32_t DateTimeToMSecsOfDay(TDateTime value);
double DateTimeToTimeStampMSecs(TDateTime value);
TDateTime DayNumberToDateTime(int32_t dayNumber);
TDateTime MSecsOfDayToDateTime(int32_t msecs);
TDateTime JoinDateTime(int32_t dayNumber, int32_t msecsOfDay);

// Timestamp milliseconds rounded half to even and split into day number and
// milliseconds of the day; false when the value is not finite or its day
// lies outside the 32-bit range.
bool SplitTimeStamp(double msecs, int32_t& dayNumber, int32_t& msecsOfDay);
double JoinTimeStamp(int32_t dayNumber, int32_t msecsOfDay);

} // namespace tarn
