// Key segments of fields: for every orderable type the unsigned byte order of
// the keys of random values is the order of the values; descending segments
// are inverted with their flag byte in language 0 only.
#include "isam/base/KeyEncoding.h"
#include "isam/base/Rounding.h"
#include "isam/engine/FieldKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarn;

namespace {

// A language id other than 0, so the tests can show that a descending segment stays ascending when
// the table has a real language.
constexpr uint16_t German = 0x0407;

// One value in stored layout, and its place in the value order (-1, 0, 1
// against another sample, from the value itself).
struct Sample {
    // The value exactly as a record holds it; for strings that includes the closing zero byte.
    std::vector<uint8_t> bytes;
    // Holds its own value by copy and decodes only the other sample's bytes, so samples can be
    // copied and moved between vectors freely. Both samples must come from the same generator,
    // since the other's bytes are read with this one's type.
    std::function<int(const Sample&)> compare;
};

// The type and declared size are filled in first so that SetStoredSize has them to work from.
// Types without a declared length leave declaredSize at 0.
TFieldDescriptor Field(TEngineDataType type, uint8_t declaredSize = 0)
{
    TFieldDescriptor field;
    field.DataType = type;
    field.DeclaredSize = declaredSize;
    SetStoredSize(field);
    return field;
}

// Builds one key segment the way an index holds it: a flag byte followed by GetKeySize bytes, so
// an integer gives 1 + 4 = 5 bytes. Only a pointer to the value is handed on, so the value must be
// as long as the field's stored size.
std::vector<uint8_t> Key(const TFieldDescriptor& field, const std::vector<uint8_t>& value, bool descending,
                         uint16_t language, uint8_t flag = 1, bool upperCase = false)
{
    // The 0xEE filler makes any byte the encoder fails to write show up in the comparisons instead
    // of passing as a zero.
    std::vector<uint8_t> key(1 + GetKeySize(field), 0xEE);
    // The flag has to be in place before the call, because a descending segment in language 0
    // inverts it together with the value: 1 becomes 0xFE.
    key[0] = flag;
    FieldValueToKey(field, value.data(), key.data(), upperCase, descending, language, 0);
    return key;
}

// The length comes from the first key alone, so both keys must belong to the same field. The
// result is compared directly with the -1, 0 and 1 that the samples return.
int ByteOrder(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return static_cast<int>(CompareKeyBuffers(a.data(), b.data(), static_cast<uint16_t>(a.size()), false));
}

// Copies the object's memory as it is, in the machine's byte order, which is the stored layout the
// encoder reads. T must be trivially copyable.
template <typename T>
std::vector<uint8_t> Bytes(T value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Two values that are not less than one another count as equal, so 0.0 and -0.0 give 0 and their
// keys are expected to be identical.
template <typename T>
int Order(T a, T b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// Samples of a numeric type: random values with the range's edges mixed in.
template <typename T, typename Make>
std::vector<Sample> NumberSamples(std::mt19937_64& random, const std::vector<T>& edges, Make make)
{
    // The edges come first, so they keep low indexes in the failure messages and are neighbours
    // when the descending test compares pairs.
    std::vector<T> values = edges;
    for (int i = 0; i < 400; ++i)
        values.push_back(make(random));
    std::vector<Sample> samples;
    for (T value : values)
        samples.push_back({Bytes(value), [value](const Sample& other) {
                               T otherValue;
                               // The bytes are copied out rather than read through a cast pointer,
                               // which would break the aliasing rules.
                               std::memcpy(&otherValue, other.bytes.data(), sizeof(T));
                               return Order(value, otherValue);
                           }});
    return samples;
}

template <typename T>
std::vector<Sample> IntegerSamples(std::mt19937_64& random)
{
    using limits = std::numeric_limits<T>;
    // For unsigned types some edges coincide: the minimum is 0 and T(-1) is the maximum, 65535 for
    // 16 bits. The duplicates are welcome, as equal values must give equal keys. The small random
    // values run from -256 to 255 and wrap to the top of the range in unsigned types, so -256
    // becomes 65280.
    return NumberSamples<T>(random, {limits::min(), limits::max(), T(0), T(1), T(-1), T(limits::min() + 1)},
                            [](std::mt19937_64& r) {
                                // Small values too, so neighbours differ in low bytes only.
                                return r() % 3 == 0 ? static_cast<T>(static_cast<int64_t>(r() % 512) - 256)
                                                    : static_cast<T>(r());
                            });
}

std::vector<Sample> DoubleSamples(std::mt19937_64& random)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 1e-310 lies below the smallest normal double, so subnormal values are covered next to both
    // zeros and both infinities.
    return NumberSamples<double>(random, {0.0, -0.0, 1.0, -1.0, 1e-310, -1e-310, inf, -inf, 1e308, -1e308},
                                 [](std::mt19937_64& r) {
                                     std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
                                     // The exponent runs from -100 to 99, which spreads the
                                     // magnitudes widely; the distribution alone would yield
                                     // hardly any values close to 0.
                                     return std::ldexp(mantissa(r), static_cast<int>(r() % 200) - 100);
                                 });
}

// Does the work of NumberSamples by hand, because a long double occupies more memory than its
// value: copying sizeof(long double) bytes would store padding that the field does not have.
std::vector<Sample> ExtendedSamples(std::mt19937_64& random)
{
    // 1e-4940 is subnormal in the 80-bit format and 1e4900 is near its upper end; both are far
    // outside the range of a double, so a detour through double would lose them.
    std::vector<long double> values = {0.0L, -0.0L, 1.0L, -1.0L, 1e-4940L, -1e-4940L, 1e4900L, -1e4900L,
                                       std::numeric_limits<long double>::infinity(),
                                       -std::numeric_limits<long double>::infinity()};
    std::uniform_real_distribution<long double> mantissa(-1.0L, 1.0L);
    for (int i = 0; i < 400; ++i)
        values.push_back(std::ldexp(mantissa(random), static_cast<int>(random() % 400) - 200));
    std::vector<Sample> samples;
    for (long double value : values) {
        std::vector<uint8_t> bytes(ExtendedValueSize);
        std::memcpy(bytes.data(), &value, ExtendedValueSize);
        samples.push_back({bytes, [value](const Sample& other) {
                               // Only ExtendedValueSize bytes are overwritten below, so the
                               // variable is initialised to leave no part of it undefined.
                               long double otherValue = 0;
                               std::memcpy(&otherValue, other.bytes.data(), ExtendedValueSize);
                               return Order(value, otherValue);
                           }});
    }
    return samples;
}

std::vector<Sample> BcdSamples(std::mt19937_64& random)
{
    // The raw numbers count ten-thousandths, so 10000 is 1.0. The two largest magnitudes are a
    // tenth of the 64-bit limit.
    std::vector<int64_t> raws = {0, 1, -1, 10000, -10000, 922337203685477580LL, -922337203685477580LL};
    for (int i = 0; i < 400; ++i)
        raws.push_back(static_cast<int64_t>(random() % 2000000001ULL) - 1000000000);
    std::vector<Sample> samples;
    // The scale is drawn from 4 to 6. Fewer than four decimals would round the value, and the
    // captured raw number would no longer describe the stored bytes.
    for (int64_t raw : raws) {
        // The scale changes the BCD's digits, not its value.
        const TBcd bcd = CurrencyToBcd(static_cast<uint8_t>(4 + random() % 3), Currency::FromRaw(raw));
        samples.push_back({Bytes(bcd), [raw](const Sample& other) {
                               TBcd otherBcd;
                               std::memcpy(&otherBcd, other.bytes.data(), sizeof otherBcd);
                               // Turning the other BCD back into its raw currency number makes
                               // this an exact integer comparison, whatever scale either side was
                               // stored with.
                               return Order(raw, BcdToCurrency(otherBcd).Raw());
                           }});
    }
    return samples;
}

// Strings of language 0 order as their bytes, shorter before longer.
std::vector<Sample> StringSamples(std::mt19937_64& random, uint8_t declaredSize)
{
    // The edges cover the empty string, a string and its extension (A and AB), a value that fills
    // the whole field, and 0x80, which sorts wrongly if bytes are compared as signed characters.
    std::vector<std::string> texts = {"", "A", "AB", "B", std::string(declaredSize, '\xFF'), "\x80", "a"};
    for (int i = 0; i < 400; ++i) {
        std::string text(random() % (declaredSize + 1), ' ');
        // The characters run from 1 to 4 or from 1 to 255 and are never 0, because a zero would
        // end the string early.
        for (char& c : text)
            c = static_cast<char>(1 + random() % (random() % 2 ? 4 : 255)); // few letters: long shared prefixes
        texts.push_back(text);
    }
    std::vector<Sample> samples;
    for (const std::string& text : texts) {
        // The extra byte stays 0 even when the text fills the field, so the comparison below can
        // read the other value as a zero-terminated string.
        std::vector<uint8_t> bytes(declaredSize + 1, 0);
        std::memcpy(bytes.data(), text.data(), text.size());
        samples.push_back({bytes, [text](const Sample& other) {
                               const std::string otherText(reinterpret_cast<const char*>(other.bytes.data()));
                               // memcmp compares unsigned bytes and promises only the sign of its
                               // result, hence the reduction to -1 or 1 below. When the shared
                               // part is equal the lengths decide: A against AB gives Order(1, 2)
                               // = -1.
                               const int c = std::memcmp(text.data(), otherText.data(), std::min(text.size(), otherText.size()));
                               return c != 0 ? (c < 0 ? -1 : 1) : Order(text.size(), otherText.size());
                           }});
    }
    return samples;
}

// All bytes count here, zeros included, as these values have no terminator. About two thirds of
// the bytes are 0 or 1, so many values share a prefix and differ only further in. The size must
// match the declared size of the field that the samples are used with.
std::vector<Sample> RawByteSamples(std::mt19937_64& random, size_t size)
{
    std::vector<Sample> samples;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 2);
        samples.push_back({bytes, [bytes](const Sample& other) {
                               const int c = std::memcmp(bytes.data(), other.bytes.data(), bytes.size());
                               return c < 0 ? -1 : c > 0 ? 1 : 0;
                           }});
    }
    return samples;
}

struct TypeCase {
    // Appears in the failure messages only.
    const char* name;
    TFieldDescriptor field;
    std::vector<Sample> samples;
};

std::vector<TypeCase> AllOrderedTypes()
{
    // The fixed seed gives both tests the same samples on every run. One generator feeds the cases
    // in turn, so inserting or moving a case changes the random values of those after it.
    std::mt19937_64 random(20261212);
    std::vector<TypeCase> cases;
    cases.push_back({"string", Field(TEngineDataType::edtString, 12), StringSamples(random, 12)});
    cases.push_back({"date", Field(TEngineDataType::edtDate), IntegerSamples<int32_t>(random)});
    // Booleans are stored in 16 bits and only 0 and 1 are sampled, so most comparisons in this
    // case are about equal keys.
    cases.push_back({"boolean", Field(TEngineDataType::edtBoolean), NumberSamples<uint16_t>(random, {0, 1}, [](auto& r) {
                         return static_cast<uint16_t>(r() % 2);
                     })});
    cases.push_back({"smallint", Field(TEngineDataType::edtSmallInt), IntegerSamples<int16_t>(random)});
    cases.push_back({"integer", Field(TEngineDataType::edtInteger), IntegerSamples<int32_t>(random)});
    cases.push_back({"float", Field(TEngineDataType::edtFloat), DoubleSamples(random)});
    cases.push_back({"bcd", Field(TEngineDataType::edtBCD), BcdSamples(random)});
    cases.push_back({"bytes", Field(TEngineDataType::edtBytes, 6), RawByteSamples(random, 6)});
    cases.push_back({"time", Field(TEngineDataType::edtTime), IntegerSamples<int32_t>(random)});
    cases.push_back({"timestamp", Field(TEngineDataType::edtTimeStamp), DoubleSamples(random)});
    cases.push_back({"word", Field(TEngineDataType::edtWord), IntegerSamples<uint16_t>(random)});
    cases.push_back({"cardinal", Field(TEngineDataType::edtCardinal), IntegerSamples<uint32_t>(random)});
    cases.push_back({"extended", Field(TEngineDataType::edtExtended), ExtendedSamples(random)});
    cases.push_back({"varbytes", Field(TEngineDataType::edtVarBytes, 5), RawByteSamples(random, 5)});
    cases.push_back({"largeint", Field(TEngineDataType::edtLargeInt), IntegerSamples<int64_t>(random)});
    return cases;
}

} // namespace

TEST(TarnFoundationFieldKeys, ByteOrderOfKeysIsValueOrderForEveryType)
{
    // Where long double has another format, ExtendedSamples would copy bytes that are not an
    // 80-bit value, so the build stops instead.
    static_assert(std::numeric_limits<long double>::digits == 64, "the extended samples are 80-bit floats");
    for (const TypeCase& c : AllOrderedTypes()) {
        // Each key is built once, before the pairs are compared.
        std::vector<std::vector<uint8_t>> keys;
        for (const Sample& s : c.samples)
            keys.push_back(Key(c.field, s.bytes, false, 0));
        // Each sample meets itself, which must give 0, and then every seventh one after it. With
        // 406 integer samples that is about 12,000 pairs instead of 82,621.
        for (size_t i = 0; i < c.samples.size(); ++i)
            for (size_t j = i; j < c.samples.size(); j += 7) {
                ASSERT_EQ(ByteOrder(keys[i], keys[j]), c.samples[i].compare(c.samples[j]))
                    << c.name << " samples " << i << " and " << j;
            }
    }
}

TEST(TarnFoundationFieldKeys, DescendingKeysInvertOnlyInLanguageZero)
{
    for (const TypeCase& c : AllOrderedTypes()) {
        const bool isString = c.field.DataType == TEngineDataType::edtString;
        // The number of leading bytes that are inverted, counting the flag. A string keeps its
        // last byte, the closing zero, as it is; the other types invert the whole segment, 4 + 1 =
        // 5 bytes for an integer.
        const size_t inverted = isString ? GetKeySize(c.field) : GetKeySize(c.field) + 1u;
        for (size_t i = 0; i < c.samples.size(); i += 3) {
            const auto ascending = Key(c.field, c.samples[i].bytes, false, 0);
            const auto descending = Key(c.field, c.samples[i].bytes, true, 0);
            // 255 minus a byte is the byte with all its bits turned, which reverses the unsigned
            // order at that position.
            for (size_t b = 0; b < ascending.size(); ++b)
                ASSERT_EQ(descending[b], b < inverted ? 255 - ascending[b] : ascending[b]) << c.name << " byte " << b;
            // Other languages keep ascending bytes; their comparison turns.
            ASSERT_EQ(Key(c.field, c.samples[i].bytes, true, German), Key(c.field, c.samples[i].bytes, false, German))
                << c.name;
        }
        // Inverted keys sort the other way, and a null segment (flag 0) after
        // every value.
        const std::vector<uint8_t> zero(c.field.StoredSize, 0);
        // The flag 0 inverts to 0xFF while the flag 1 of a value inverts to 0xFE, so the first
        // byte alone puts the null segment last, whatever the value bytes are.
        const auto null = Key(c.field, zero, true, 0, 0);
        // Takes neighbours in pairs, 0 with 1 and 2 with 3. The first pair of the floating-point
        // types is 0.0 and -0.0, which must stay equal when inverted.
        for (size_t i = 0; i + 1 < c.samples.size(); i += 2) {
            const auto a = Key(c.field, c.samples[i].bytes, true, 0);
            const auto b = Key(c.field, c.samples[i + 1].bytes, true, 0);
            ASSERT_EQ(ByteOrder(a, b), -c.samples[i].compare(c.samples[i + 1])) << c.name;
            ASSERT_EQ(ByteOrder(null, a), 1) << c.name;
        }
    }
}

TEST(TarnFoundationFieldKeys, IntegerKeysAreBigEndianWithTheSignBitFlipped)
{
    const TFieldDescriptor field = Field(TEngineDataType::edtInteger);
    // -1 is stored as 0xFFFFFFFF. Turning the sign bit gives 0x7FFFFFFF, just below the 0x80000000
    // of zero, so negative numbers sort first as unsigned bytes.
    EXPECT_EQ(Key(field, Bytes<int32_t>(-1), false, 0), (std::vector<uint8_t>{1, 0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Key(field, Bytes<int32_t>(0), false, 0), (std::vector<uint8_t>{1, 0x80, 0x00, 0x00, 0x00}));
    // The ascending key of zero, 01 80 00 00 00, with every byte inverted.
    EXPECT_EQ(Key(field, Bytes<int32_t>(0), true, 0), (std::vector<uint8_t>{0xFE, 0x7F, 0xFF, 0xFF, 0xFF}));
    // An unsigned type has no sign bit to turn, so the key is just the value with its high byte
    // first.
    EXPECT_EQ(Key(Field(TEngineDataType::edtCardinal), Bytes<uint32_t>(0x01020304), false, 0),
              (std::vector<uint8_t>{1, 0x01, 0x02, 0x03, 0x04}));
}

TEST(TarnFoundationFieldKeys, BcdKeysAreCurrencyKeys)
{
    const TFieldDescriptor field = Field(TEngineDataType::edtBCD);
    // Eight bytes is the size of a 64-bit currency number; the key does not carry the BCD's own
    // digits or scale.
    ASSERT_EQ(GetKeySize(field), 8);
    // 1234.5678 kept with two decimals is 1234.57.
    std::vector<uint8_t> expected(9);
    // The flag byte stays 1 for both checks; CurrencyToKey fills the eight bytes behind it.
    expected[0] = 1;
    CurrencyToKey(12345700, expected.data() + 1);
    EXPECT_EQ(Key(field, Bytes(CurrencyToBcd(2, Currency::FromRaw(12345678))), false, 0), expected);
    // Digits beyond the fourth decimal round to whole ten-thousandths.
    CurrencyToKey(-15, expected.data() + 1);
    // -0.00145 is -14.5 ten-thousandths and becomes -15, so a half is rounded away from zero.
    EXPECT_EQ(Key(field, Bytes(tavix::sys::StrToBcd("-0.00145")), false, 0), expected);
}

TEST(TarnFoundationFieldKeys, UpperCaseFlagChangesTheKeyNotTheValue)
{
    const TFieldDescriptor field = Field(TEngineDataType::edtString, 8);
    std::vector<uint8_t> value(9, 0);
    // Six characters go into a nine-byte buffer, so the zeros behind them end the string.
    std::memcpy(value.data(), "M\xFCller", 6); // Windows-1252 u-umlaut
    const std::vector<uint8_t> original = value;
    // In language 0 the conversion must also reach letters above 0x7F: 0xFC becomes 0xDC.
    const auto key = Key(field, value, false, 0, 1, true);
    // Reading starts behind the flag byte and stops at the first zero of the segment.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 1)), "M\xDCLLER");
    EXPECT_EQ(key.back(), 0);
    // Folding must happen in the key alone. If it changed the buffer it was given, building an
    // index would alter the record.
    EXPECT_EQ(value, original);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Key(field, value, false, 0).data() + 1)), "M\xFCller");
}
