// The conversion matrix. Each source type has one routine that reads the
// value and writes the target's form; pairs without a rule answer false.
// Narrowing keeps low bits through unsigned casts, so wrapping is defined.
#include "isam/base/ValueConversion.h"

#include "isam/base/Rounding.h"
#include "isam/base/ValueText.h"
#include "platform/sys/Exception.h"
#include "platform/sys/StrConv.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstring>

namespace tarn {

using enum TEngineDataType;

namespace {

// 2^63 as a float: the first value beyond the 64-bit integers.
constexpr long double TwoPow63 = 9223372036854775808.0L;

// A one-shot helper for a single conversion. It keeps references, so both buffers must outlive it,
// and they must be two separate buffers because the target is written while the source may still
// be read. The target has to arrive zeroed: each routine writes only the bytes of its own form and
// leaves the rest.
class TConversion {
public:
    TConversion(const TValueBuffer& source, uint8_t fromSize, TEngineDataType toType, uint8_t toSize, uint8_t toScale,
                TValueBuffer& target)
        : source_(source), fromSize_(fromSize), toType_(toType), toSize_(toSize), toScale_(toScale), target_(target)
    {
    }

    // True once a value has been written, false when the pair has no rule. Exceptions from the
    // parsers and currency routines pass through and are turned into a false by ConvertFieldValue.
    bool From(TEngineDataType fromType);

private:
    template <typename T>
    T Source() const
    {
        return ReadStored<T>(source_.data(), source_.size());
    }
    template <typename T>
    void Store(T value)
    {
        WriteStored(target_.data(), value);
    }

    void StoreText(const std::string& text)
    {
        // Cuts only at the end of the work buffer. The cut to toSize_ and the room for the
        // terminator come later, from ClearFrom in ConvertFieldValue.
        std::copy_n(text.begin(), std::min(text.size(), target_.size()), target_.begin());
    }
    // Raw copies take the smaller of the two sizes.
    bool StoreBytes()
    {
        // A size byte can reach 255 while the buffer holds 251 bytes, so the buffer is the third
        // bound. It covers the source as well, which has the same type.
        const size_t count = std::min<size_t>({fromSize_, toSize_, target_.size()});
        std::copy_n(source_.begin(), count, target_.begin());
        return true;
    }
    // A whole number into a whole-number target: the low 16 or 32 bits.
    bool StoreWhole(int64_t value)
    {
        // 70000 stored as SmallInt becomes 70000 - 65536 = 4464, 40000 becomes -25536, and -1
        // stored as Word becomes 65535. Targets that are not whole numbers fall to the default, so
        // callers can pass any leftover type here.
        const auto bits = static_cast<uint64_t>(value);
        switch (toType_) {
        case edtSmallInt: Store(static_cast<int16_t>(static_cast<uint16_t>(bits))); return true;
        case edtWord: Store(static_cast<uint16_t>(bits)); return true;
        case edtInteger: Store(static_cast<int32_t>(static_cast<uint32_t>(bits))); return true;
        case edtLargeInt: Store(value); return true;
        default: return false;
        }
    }
    bool StoreBcd(Currency value)
    {
        Store(CurrencyToBcd(toScale_, value));
        return true;
    }
    bool IsRawTarget() const { return toType_ == edtBytes || toType_ == edtVarBytes; }

    bool FromString();
    bool FromDate();
    bool FromBoolean();
    bool FromWhole(int64_t value, bool toBoolean);
    bool FromFloat();
    bool FromBcd();
    bool FromTime();
    bool FromTimeStamp();

    // Must be a copy taken before the target was cleared, not the target itself.
    const TValueBuffer& source_;
    // Read only by the raw byte copies; the typed routines take the width from the type.
    uint8_t fromSize_;
    TEngineDataType toType_;
    uint8_t toSize_;
    uint8_t toScale_;
    TValueBuffer& target_;
};

bool TConversion::From(TEngineDataType fromType)
{
    switch (fromType) {
    case edtString: return FromString();
    case edtDate: return FromDate();
    case edtBoolean: return FromBoolean();
    // Whole numbers are widened to 64 bits first, so one routine serves the four types. The flag
    // tells it whether a Boolean target is allowed.
    case edtSmallInt: return FromWhole(Source<int16_t>(), true);
    case edtInteger: return FromWhole(Source<int32_t>(), false);
    case edtFloat: return FromFloat();
    case edtBCD: return FromBcd();
    case edtBytes:
    // Raw bytes go unchanged into any target type but a BLOB, with no check that they form a
    // sensible value. ConvertFieldValue still normalizes a Boolean and rejects a NaN afterwards.
    case edtVarBytes: return toType_ != edtBlob && StoreBytes();
    case edtTime: return FromTime();
    case edtTimeStamp: return FromTimeStamp();
    case edtWord: return FromWhole(Source<uint16_t>(), true);
    case edtLargeInt: return FromWhole(Source<int64_t>(), false);
    default: return false;
    }
}

bool TConversion::FromString()
{
    // The text ends at the first zero byte, or at the end of the buffer when there is none;
    // fromSize_ plays no part.
    const std::string text(source_.begin(), std::find(source_.begin(), source_.end(), 0));
    switch (toType_) {
    case edtDate: Store(DateTimeToDayNumber(ParseDateText(text))); return true;
    case edtBoolean: Store(NormalizeBoolean(ParseBooleanText(text))); return true;
    case edtSmallInt:
    case edtWord:
    // Parsed first and narrowed after, so "70000" into a SmallInt wraps to 4464 instead of
    // failing.
    case edtInteger: return StoreWhole(tavix::sys::StrToInt(text));
    case edtFloat: Store(ParseFloatText(text)); return true;
    // The system's own currency text: no "." is translated here.
    case edtBCD: return StoreBcd(tavix::sys::StrToCurr(text));
    case edtBytes:
    case edtVarBytes: return StoreBytes();
    case edtTime: Store(DateTimeToMSecsOfDay(ParseTimeText(text))); return true;
    case edtTimeStamp: Store(DateTimeToTimeStampMSecs(ParseTimestampText(text))); return true;
    case edtLargeInt: Store(tavix::sys::StrToInt64(text)); return true;
    default: return false;
    }
}

bool TConversion::FromDate()
{
    const auto day = Source<int32_t>();
    switch (toType_) {
    case edtString: StoreText(DateToText(DayNumberToDateTime(day))); return true;
    case edtBytes:
    case edtVarBytes: return StoreBytes();
    // A date becomes midnight of that day: the day number times the milliseconds of a day.
    case edtTimeStamp: Store(JoinTimeStamp(day, 0)); return true;
    default: return false;
    }
}

bool TConversion::FromBoolean()
{
    // Any non-zero number counts as True for the typed targets, while the raw copy below hands on
    // the stored bytes as they are.
    const bool value = Source<int16_t>() != 0;
    switch (toType_) {
    case edtString: StoreText(BooleanToText(value)); return true;
    case edtSmallInt:
    case edtInteger:
    case edtWord:
    case edtLargeInt: return StoreWhole(value ? 1 : 0);
    // A raw currency value counts units of 1/Scale, so Scale itself is exactly one.
    case edtBCD: return StoreBcd(Currency::FromRaw(value ? Currency::Scale : 0));
    case edtBytes:
    case edtVarBytes: return StoreBytes();
    default: return false;
    }
}

// SmallInt and Word convert to Boolean; Integer and LargeInt have no rule.
bool TConversion::FromWhole(int64_t value, bool toBoolean)
{
    switch (toType_) {
    case edtString: StoreText(std::to_string(value)); return true;
    case edtBoolean:
        // The refusal has to be explicit, as this case would otherwise store a Boolean for every
        // whole type.
        if (!toBoolean)
            return false;
        Store(static_cast<int16_t>(value != 0 ? 1 : 0));
        return true;
    // Whole numbers beyond 2^53 may lose their lowest digits here, as a double has 53 bits of
    // precision.
    case edtFloat: Store(static_cast<double>(value)); return true;
    // Currency::FromInt64 raises beyond the currency range: a failure.
    case edtBCD: return StoreBcd(Currency::FromInt64(value));
    case edtBytes:
    case edtVarBytes: return StoreBytes();
    // Takes the whole-number targets. Dates, times, time stamps and BLOBs end here too and get
    // false from StoreWhole.
    default: return StoreWhole(value);
    }
}

bool TConversion::FromFloat()
{
    const double value = Source<double>();
    switch (toType_) {
    case edtString: StoreText(FloatToText(value)); return true;
    case edtSmallInt:
    case edtWord:
    case edtInteger:
    case edtLargeInt: {
        // The fraction is dropped toward zero, so 2.9 gives 2 and -2.9 gives -2.
        const long double whole = std::trunc(static_cast<long double>(value));
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        // The cast below is undefined outside the range; -2^63 itself still fits, 2^63 does not. A
        // value inside the range but too wide for the target wraps: 70000.9 into a SmallInt gives
        // 4464.
        if (!(whole >= -TwoPow63 && whole < TwoPow63))
            return false;
        return StoreWhole(static_cast<int64_t>(whole));
    }
    case edtBCD: {
        // nearbyint rounds half to even in the default rounding mode.
        const long double scaled = std::nearbyint(static_cast<long double>(value) * Currency::Scale);
        // The limit applies to the scaled number, because that is what the 64-bit raw value has to
        // hold. NaN and infinities fail here as well.
        if (!(scaled >= -TwoPow63 && scaled < TwoPow63))
            return false;
        return StoreBcd(Currency::FromRaw(static_cast<int64_t>(scaled)));
    }
    case edtBytes:
    case edtVarBytes: return StoreBytes();
    default: return false;
    }
}

bool TConversion::FromBcd()
{
    // Tested before decoding, so the stored decimal is copied byte for byte and never passes
    // through Currency.
    if (IsRawTarget())
        return StoreBytes();
    const Currency value = BcdToCurrency(Source<TBcd>());
    switch (toType_) {
    case edtString: StoreText(tavix::sys::CurrToStr(value)); return true;
    case edtSmallInt:
    case edtWord:
    case edtInteger:
    // Only the whole part is kept, and it then wraps to the target's width like any other whole
    // number.
    case edtLargeInt: return StoreWhole(TruncCurrency(value));
    case edtFloat: Store(value.ToDouble()); return true;
    default: return false;
    }
}

bool TConversion::FromTime()
{
    const auto msecs = Source<int32_t>();
    switch (toType_) {
    case edtString: StoreText(TimeToText(MSecsOfDayToDateTime(msecs))); return true;
    case edtBytes:
    case edtVarBytes: return StoreBytes();
    // A time carries no date, so it gets the day number that DayNumberToDateTime maps to 0.
    case edtTimeStamp: Store(JoinTimeStamp(ZeroDateDayNumber, msecs)); return true;
    default: return false;
    }
}

bool TConversion::FromTimeStamp()
{
    int32_t day = 0;
    int32_t msecs = 0;
    // The split comes before the choice of target, so a stamp that is not finite, or whose day
    // does not fit 32 bits, fails for raw targets too.
    if (!SplitTimeStamp(Source<double>(), day, msecs))
        return false;
    switch (toType_) {
    case edtString: StoreText(TimestampToText(JoinDateTime(day, msecs))); return true;
    case edtDate: Store(day); return true;
    case edtBytes:
    case edtVarBytes: {
        // The bytes of the rounded milliseconds.
        TValueBuffer rounded{};
        // The source may hold a fraction of a millisecond, so the stamp is rebuilt from its
        // rounded parts in a scratch buffer and copied from there. With a toSize_ of 4 only the
        // first four of the eight bytes arrive.
        WriteStored(rounded.data(), JoinTimeStamp(day, msecs));
        const size_t count = std::min<size_t>({fromSize_, toSize_, sizeof(double)});
        std::copy_n(rounded.begin(), count, target_.begin());
        return true;
    }
    case edtTime: Store(msecs); return true;
    default: return false;
    }
}

// Must list the same types as the switch in TConversion::From. A type missing here is passed
// through unconverted by ConvertFieldValue; one listed here but missing there would fail and lose
// its value.
bool HasConversionRow(TEngineDataType type)
{
    switch (type) {
    case edtString:
    case edtDate:
    case edtBoolean:
    case edtSmallInt:
    case edtInteger:
    case edtFloat:
    case edtBCD:
    case edtBytes:
    case edtTime:
    case edtTimeStamp:
    case edtWord:
    case edtVarBytes:
    case edtLargeInt: return true;
    default: return false;
    }
}

// Bytes from `from` on become zero; strings keep their terminator inside
// `size`, so `size` - 1 characters at most.
void ClearFrom(TValueBuffer& buffer, size_t from)
{
    // The minimum keeps the start inside the buffer: a `from` of 251 or more clears nothing.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(std::min(from, buffer.size())), buffer.end(), 0);
}

size_t ValueLimit(TEngineDataType type, uint8_t size)
{
    // A string of size 20 may fill 19 bytes. Size 0 is tested apart, since 0 - 1u would wrap to a
    // huge limit and clear nothing.
    if (type == edtString)
        return size == 0 ? 0 : size - 1u;
    return size;
}

// Values are stored in the forms that keys and comparisons agree on: a
// Boolean as 0 or 1 (any non-zero reads as True), and no NaN in a float (it
// would key above every number while no comparison orders it). A NaN fails
// the conversion with a zero buffer, like every other failed conversion.
bool StoresAsWritten(TEngineDataType type, TValueBuffer& buffer)
{
    if (type == edtBoolean) {
        int16_t value = 0;
        // Copied through memcpy because the byte buffer promises no alignment for wider types.
        std::memcpy(&value, buffer.data(), sizeof value);
        value = NormalizeBoolean(value);
        std::memcpy(buffer.data(), &value, sizeof value);
    } else if (type == edtFloat) {
        double value = 0;
        std::memcpy(&value, buffer.data(), sizeof value);
        if (std::isnan(value)) {
            buffer.fill(0);
            return false;
        }
    }
    return true;
}

} // namespace

// Equal types are only trimmed and normalized, a source type without a row passes untouched, and
// the rest goes through TConversion. The trim to toSize comes last, so the routines need not know
// about it.
bool ConvertFieldValue(TEngineDataType fromType, uint8_t fromSize, uint8_t /*fromScale*/, TEngineDataType toType,
                       uint8_t toSize, uint8_t toScale, TValueBuffer& buffer)
{
    if (fromType == toType) {
        // Only the variable-length types are cut; the fixed forms keep their full width. A string
        // going from size 20 to size 10 keeps 9 bytes, and everything from byte 9 on is cleared.
        if (fromType == edtString || fromType == edtBytes || fromType == edtVarBytes)
            ClearFrom(buffer, ValueLimit(toType, std::min(fromSize, toSize)));
        return StoresAsWritten(toType, buffer);
    }
    if (!HasConversionRow(fromType))
        return true;
    // The buffer is both input and output, so the source is copied before it is cleared. Without
    // the clearing, old source bytes would remain behind a shorter result.
    const TValueBuffer source = buffer;
    buffer.fill(0);
    bool converted = false;
    try {
        converted = TConversion(source, fromSize, toType, toSize, toScale, buffer).From(fromType);
    } catch (const std::exception&) {
        converted = false;
    }
    if (!converted) {
        // Keeps a failed result all zero whatever a routine may have written before it gave up.
        buffer.fill(0);
        return false;
    }
    // Integer 123456 into a string of size 4 is written in full and cut here to "123".
    ClearFrom(buffer, ValueLimit(toType, toSize));
    return StoresAsWritten(toType, buffer);
}

// IsNull is set for a NULL source but never cleared for a value, so the caller must reset it
// beforehand, as the CAST branch of EvaluateFunctionOfValues does.
void AssignConvertedValue(TExpToken& destination, const TExpToken& source)
{
    if (source.IsNull) {
        destination.IsNull = 1;
        return;
    }
    // Size may claim more than Value holds, so every copy is bounded by the bytes present.
    const auto sourceBytes = [&source](size_t wanted) {
        return std::min(wanted, source.Value.size());
    };
    // BLOBs bypass the work buffer, since their length is not bound to its 251 bytes. Their bytes
    // are copied without conversion.
    if (source.DataType == edtBlob || destination.DataType == edtBlob) {
        if (destination.DataType == edtString) {
            if (destination.Size <= 0)
                return;
            destination.SetBufferSize(destination.Size);
            // The 0 floor matters because a negative Size cast to size_t would become huge. From a
            // source of 300 into a string of 20, 20 bytes are copied and the last is then
            // overwritten by the terminator, leaving 19 characters.
            const size_t count = sourceBytes(static_cast<size_t>(std::max(0, std::min(source.Size, destination.Size))));
            std::copy_n(source.Value.begin(), count, destination.Value.begin());
            destination.Value[static_cast<size_t>(destination.Size) - 1] = 0;
        } else {
            destination.SetValueSize(source.Size);
            const size_t count = sourceBytes(static_cast<size_t>(std::max(0, source.Size)));
            std::copy_n(source.Value.begin(), count, destination.Value.begin());
        }
        return;
    }
    // Non-BLOB values fit the work buffer; sizes travel as bytes.
    const auto asByte = [](int32_t size) { return static_cast<uint8_t>(std::clamp(size, 0, 255)); };
    TValueBuffer work{};
    // The work buffer starts zeroed, so a short source is padded with zeros.
    std::copy_n(source.Value.begin(), sourceBytes(std::min<size_t>(asByte(source.Size), work.size())), work.begin());
    ConvertFieldValue(source.DataType, asByte(source.Size), source.Scale, destination.DataType,
                      asByte(destination.Size), destination.Scale, work);
    if (destination.Size <= 0)
        return;
    destination.SetBufferSize(destination.Size);
    // A destination larger than the work buffer gets its 251 bytes and zeros for the rest: with a
    // Size of 300 the last 49 bytes are cleared.
    const size_t count = std::min<size_t>(static_cast<size_t>(destination.Size), work.size());
    std::copy_n(work.begin(), count, destination.Value.begin());
    std::fill(destination.Value.begin() + static_cast<std::ptrdiff_t>(count),
              destination.Value.begin() + destination.Size, 0);
    // Set regardless of how the work buffer was filled, as a source type without a conversion row
    // arrives here untrimmed.
    if (destination.DataType == edtString)
        destination.Value[static_cast<size_t>(destination.Size) - 1] = 0;
}

} // namespace tarn
