// Index keys against the evaluator: for random values of every key type and
// in languages with their own letters, the order of the encoded keys (as the
// index compares them) must be the order the evaluator gives the values, in
// case-sensitive and case-insensitive indexes and in descending fields; and
// every field lies at the offset its stored size gives it.
#include "isam/base/Evaluator.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/Rounding.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/IndexKey.h"
#include "isam/tarn_base_locale/LocaleTestSupport.h"
#include "isam/tarn_datafile/DataFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

using enum TEngineDataType;
using enum TExpOperator;
using Bytes = std::vector<uint8_t>;

// Copies the object's own bytes, so the template argument fixes the width: Stored<int16_t>(1)
// gives two bytes, Stored(1) gives four. T must be trivially copyable, and the bytes keep the
// machine's order.
template <typename T>
Bytes Stored(T value)
{
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Returns a raw node with no owner; EvaluatorOrder hangs it under a root that a TExpTreePtr holds.
// The value size is the caller's size, not the number of bytes passed, so the two may differ.
TExpToken* Constant(TEngineDataType type, const Bytes& bytes, int32_t size, uint8_t scale)
{
    TExpToken* node = AllocExpToken();
    node->Kind = TExpTokenKind::xkConstant;
    node->DataType = type;
    node->Scale = scale;
    // All bytes are copied below without a check, so the buffer must hold the larger of the
    // declared size and the byte count.
    node->SetBufferSize(std::max<int32_t>(size, static_cast<int32_t>(bytes.size())));
    node->SetValueSize(size);
    std::copy(bytes.begin(), bytes.end(), node->Value.begin());
    return node;
}

// A tree node over two operand trees, typed as the checker would type it.
TExpToken* Node(TExpTokenKind kind, TExpOperator op, TEngineDataType type, int32_t size, TExpToken* left,
                TExpToken* right)
{
    TExpToken* node = AllocExpToken();
    node->Kind = kind;
    node->Operator = op;
    node->DataType = type;
    node->SetValueSize(size);
    node->Left = left;
    node->Right = right;
    return node;
}

// Id and Sort travel as a pair into every collation and key call. Letters is only the alphabet
// from which RandomTexts draws.
struct TLanguage {
    uint16_t Id;
    uint16_t Sort;
    const char* Name;
    const char* Letters; // UTF-8, in the language's code page
};

// The alphabets favour letters where case mapping or collation is irregular: dotted and dotless i
// in Turkish, ch in Czech, cs and sz in Hungarian, aa in Danish, final sigma in Greek.
// NumberAndMomentKeysOrderAsTheEvaluator picks entries 0 and 2 by position, so keep those places
// when adding a language. A literal is split before a letter that would otherwise be read as a
// further hex digit of the escape in front of it.
const TLanguage Languages[] = {
    {0, 0, "language 0", "aAbBzZ09 \xC3\xA9\xC3\x89\xC3\x9F\xC3\xBF"},          // é É ß ÿ
    {0x0407, 1, "German phone book", "aAeEoOuUsS\xC3\xA4\xC3\x84\xC3\xB6\xC3\x96\xC3\xBC\xC3\x9C\xC3\x9F"},
    {0x041F, 0, "Turkish", "iIoOgG\xC4\xB1\xC4\xB0\xC3\xA7\xC3\x87\xC4\x9F\xC4\x9E\xC5\x9F\xC5\x9E"},
    {0x0406, 0, "Danish", "aAeEoO\xC3\xA5\xC3\x85\xC3\xA6\xC3\x86\xC3\xB8\xC3\x98"},
    {0x040A, 0, "Castilian", "cChHlLnN\xC3\xB1\xC3\x91"},
    {0x040E, 0, "Hungarian", "cCsSzZyYdDgG"},
    {0x0405, 0, "Czech", "cChHrRsS\xC5\x99\xC5\x98\xC5\xA1\xC5\xA0"},
    {0x041E, 0, "Thai", "\xE0\xB8\x81\xE0\xB8\x82\xE0\xB8\x84\xE0\xB9\x80\xE0\xB9\x81\xE0\xB8\xB0\xE0\xB8\xB2" "aA"},
    {0x0408, 0, "Greek", "\xCE\xB1\xCE\x91\xCE\xAC\xCE\x86\xCE\xB2\xCE\x92\xCF\x83\xCF\x82\xCE\xA3\xCE\xBF\xCE\x9F"},
};

// Splits by the lead byte alone: 0xC3 takes two bytes, 0xE0 three. It expects well-formed UTF-8,
// since continuation bytes are not checked.
std::vector<std::string> Utf8Characters(const std::string& text)
{
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

// ExpectSameOrder compares the key order by value with -1, 0 or 1, so the magnitude of the
// comparison's result must not matter.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Puts the same two values in order twice, once through comparison trees (EvaluatorOrder) and once
// through encoded keys (KeyOrder). ExpectSameOrder demands the same answer from both for every
// pair of a value set.
class HardeningTarnKeysOrder : public tarn::testing::TarnBaseLocaleFixture {
protected:
    // The seed is fixed and each test has its own fixture object, so a test draws the same numbers
    // on every run of one build, whichever tests ran before it.
    std::mt19937 Random{20261212};

    // -1, 0 or 1 as the evaluator orders a and b; 2 when it finds them
    // neither less, equal nor greater.
    int EvaluatorOrder(TEngineDataType type, const Bytes& a, const Bytes& b, int32_t size, uint8_t scale,
                       const TLanguage& language, bool caseInsensitive)
    {
        // Builds a fresh tree for each operator, because the tree and its result are released when
        // the lambda returns. The Boolean result is read as a 16-bit value, where any non-zero
        // counts as true.
        auto holds = [&](TExpTokenKind kind, TExpOperator op) {
            TExpTreePtr tree(Node(kind, op, edtBoolean, 2, Constant(type, a, size, scale),
                                  Constant(type, b, size, scale)));
            tree->CaseInsensitive = caseInsensitive ? 1 : 0;
            TExpResultPtr result(EvaluateExpression(tree.get(), nullptr, nullptr, nullptr,
                                                    TLanguageId{language.Id}, TSortId{language.Sort}));
            return ReadNodeValue<int16_t>(*result) != 0;
        };
        if (caseInsensitive) {
            // A filter ignores case in its string compare, which answers
            // equal or not; the direction is that of the comparison it runs.
            const bool equal = holds(TExpTokenKind::xkStringCompare, xoEqual);
            // Both values are read as C strings, so their bytes must contain a terminating zero;
            // RandomTexts pads for that. The enum is used as a number, and the caller's check
            // works only if its values are -1, 0 and 1.
            const int order = static_cast<int>(CompareTextWithLocale(language.Id, language.Sort,
                                                                     reinterpret_cast<const char*>(a.data()),
                                                                     reinterpret_cast<const char*>(b.data()), 0, true));
            // The filter's equality and the collation must agree before the direction is believed.
            // If the filter says unequal while the collation returns 0, the answer is 2 and the
            // assertion in ExpectSameOrder fails.
            return equal == (order == 0) ? order : 2;
        }
        const bool equal = holds(TExpTokenKind::xkBinary, xoEqual);
        // An unequal pair gives 2, so Booleans cannot go through ExpectSameOrder, which rejects 2;
        // their test compares equality in a loop of its own.
        if (type == edtBoolean) // Booleans have equality only
            return equal ? 0 : 2;
        const bool less = holds(TExpTokenKind::xkBinary, xoLess);
        const bool greater = holds(TExpTokenKind::xkBinary, xoGreater);
        // The three bools add up as integers, and exactly one of them must hold. A sum of 0 means
        // the pair is unordered, a sum of 2 or 3 that the operators contradict each other.
        if (less + greater + equal != 1)
            return 2;
        return less ? -1 : greater ? 1 : 0;
    }

    // Keys of the two values in a one-field index over the field, compared
    // as the index compares them.
    int KeyOrder(const TFieldDescriptor& field, const Bytes& a, const Bytes& b, const TLanguage& language,
                 bool caseInsensitive, bool descending)
    {
        const std::vector<TFieldDescriptor> fields{field};
        TIndexDescriptor descriptor;
        // Passing true leaves the record number out of the key length, which matches Unique below.
        // That matters because the two keys are built with record numbers 1 and 2: stored in the
        // key, they would separate equal values, and the order could never be 0.
        descriptor.KeyLength = IndexKeyLength(fields, true);
        descriptor.Unique = 1;
        descriptor.CaseInsensitive = caseInsensitive ? 1 : 0;
        descriptor.IndexFieldCount = 1;
        // Field numbers count from 1, so 1 means fields[0].
        descriptor.KeyFieldNumbers[0] = 1;
        descriptor.FieldDescending[0] = descending ? 1 : 0;
        Bytes keyA(descriptor.KeyLength), keyB(descriptor.KeyLength);
        const TKeyFieldValue valueA{&fields[0], a.data()}, valueB{&fields[0], b.data()};
        BuildIndexKey(descriptor, std::span(&valueA, 1), 1, language.Id, language.Sort, keyA.data());
        BuildIndexKey(descriptor, std::span(&valueB, 1), 2, language.Id, language.Sort, keyB.data());
        return CompareIndexKeys(descriptor, fields, keyA.data(), keyB.data(), descriptor.KeyLength, language.Id,
                                language.Sort);
    }

    // Runs over all ordered pairs, so each value also meets itself and each pair is tried both
    // ways round. That catches a comparison that is not symmetric as well as one that is wrong.
    void ExpectSameOrder(const TFieldDescriptor& field, const std::vector<Bytes>& values, const TLanguage& language,
                         bool caseInsensitive)
    {
        const int32_t size = field.StoredSize;
        int mismatches = 0;
        for (const Bytes& a : values)
            for (const Bytes& b : values) {
                const int evaluator =
                    EvaluatorOrder(field.DataType, a, b, size, field.StoredScale, language, caseInsensitive);
                // This assertion leaves only this function; the calling test goes on with its next
                // value set.
                ASSERT_NE(evaluator, 2) << "the evaluator does not order a pair";
                for (const bool descending : {false, true}) {
                    // Descending order is the ascending one negated, and equal values stay equal:
                    // -1 becomes 1, 0 stays 0.
                    const int expected = descending ? -evaluator : evaluator;
                    const int key = Sign(KeyOrder(field, a, b, language, caseInsensitive, descending));
                    // The counter moves only on a mismatch, and the first five are reported. One
                    // bad rule can break hundreds of pairs, and the first report already fails the
                    // test.
                    if (key != expected && ++mismatches <= 5)
                        ADD_FAILURE() << language.Name << (caseInsensitive ? ", case-insensitive" : "")
                                      << (descending ? ", descending" : "") << ": keys order "
                                      << Describe(field, a) << " against " << Describe(field, b) << " as " << key
                                      << ", the evaluator as " << expected;
                }
            }
    }

    // Text is shown up to its first zero byte. Other types are shown as hex in memory order, so on
    // a little-endian machine the 32-bit integer 1 reads 01000000.
    static std::string Describe(const TFieldDescriptor& field, const Bytes& value)
    {
        if (field.DataType == edtString)
            return "'" + std::string(reinterpret_cast<const char*>(value.data())) + "'";
        std::string hex;
        for (uint8_t byte : value) {
            // Two hex digits and the terminator need three characters.
            char text[4];
            std::snprintf(text, sizeof text, "%02X", byte);
            hex += text;
        }
        return hex;
    }

    // Lengths are counted in letters, from 0 to maxLength, so empty texts occur too. The alphabet
    // must not be empty, because the upper bound of pick is its size minus 1.
    std::vector<Bytes> RandomTexts(const TLanguage& language, size_t count, size_t maxLength)
    {
        const std::vector<std::string> letters = Utf8Characters(language.Letters);
        std::uniform_int_distribution<size_t> pick(0, letters.size() - 1), length(0, maxLength);
        std::vector<Bytes> texts;
        for (size_t i = 0; i < count; ++i) {
            std::string utf8;
            const size_t n = length(Random);
            for (size_t k = 0; k < n; ++k)
                utf8 += letters[pick(Random)];
            // Each value with its own upper case beside it, where the two
            // most often disagreed.
            std::string text = tarn::testing::InLanguage(language.Id, utf8);
            // The empty string is a marker for the upper-cased copy, which is made inside the
            // loop.
            for (std::string variant : {text, std::string()}) {
                // Only every third text gets its upper-cased copy: 28 texts add one at 0, 3, ...
                // 27, which is 10, so at most 38 values result. A drawn text that is itself empty
                // looks like the marker, so it is dropped at the other positions and added twice
                // at these.
                if (variant.empty() && i % 3 != 0)
                    continue;
                if (variant.empty()) {
                    variant = text;
                    // Works in place, so it runs on the copy and leaves the original text as it
                    // was drawn.
                    UpperCaseWithLocale(language.Id, language.Sort, variant);
                }
                Bytes bytes(variant.begin(), variant.end());
                // Pads to 13 bytes, twelve for the text and at least one zero that ends it. A
                // longer text would be cut and lose its terminator; six letters fit even at two
                // bytes each.
                bytes.resize(13, 0);
                texts.push_back(bytes);
            }
        }
        return texts;
    }

    // The edges come first and count is the total, not the number of random values: 5 edges and a
    // count of 24 leave 19 draws. With count at or below the number of edges nothing is drawn. T
    // has to be named by the caller, because it sets the stored width and the cast narrows each
    // draw to it.
    template <typename T, typename Distribution>
    std::vector<Bytes> RandomValues(Distribution distribution, std::initializer_list<T> edges, size_t count)
    {
        std::vector<Bytes> values;
        for (T edge : edges)
            values.push_back(Stored(edge));
        while (values.size() < count)
            values.push_back(Stored(static_cast<T>(distribution(Random))));
        return values;
    }
};

TEST_F(HardeningTarnKeysOrder, TextKeysOrderAsTheEvaluatorInEveryLanguage)
{
    const TFieldDescriptor field = MakeFields({{"S", edtString, 12}})[0];
    for (const TLanguage& language : Languages) {
        // A language that is not installed fails the test here instead of being skipped; only
        // language 0 needs no installed locale.
        ASSERT_TRUE(language.Id == 0 || LocaleInstalled(MakeLocaleId(language.Id, language.Sort))) << language.Name;
        const std::vector<Bytes> texts = RandomTexts(language, 28, 6);
        for (const bool caseInsensitive : {false, true})
            ExpectSameOrder(field, texts, language, caseInsensitive);
    }
}

// The pairs the case table and a case-blind collator used to disagree on:
// a case-insensitive index must treat them as the filter does.
TEST_F(HardeningTarnKeysOrder, CaseInsensitiveComparisonIsThatOfTheUpperCasedTexts)
{
    struct TPair {
        uint16_t Language;
        const char* A;
        const char* B;
    };
    // The pairs need not be equal; what counts is that upper-casing both sides leaves the result
    // unchanged. Two pairs hold a letter that has no separate capital, the ordinal signs, where
    // upper-casing could change the text unexpectedly.
    const TPair pairs[] = {
        {0x041F, "\xC4\xB1", "I"},      {0x041F, "i", "\xC4\xB0"},      {0x041F, "\xC3\xAE", "\xC3\x8E"},
        {0x0406, "aA", "AA"},           {0x0406, "aa", "AA"},           {0x0414, "aA", "Aa"},
        {0x040A, "ch", "CH"},           {0x040A, "cH", "Ch"},           {0x040E, "cs", "CS"},
        {0x040E, "cS", "Cs"},           {0x041C, "dh", "DH"},           {0x0407, "stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},
        {0x0409, "\xC2\xAA", "\xC2\xAA"}, {0x0409, "n\xC2\xBA", "N\xC2\xBA"},
    };
    for (const TPair& pair : pairs) {
        // Unlike the random test above, a missing locale only skips its pairs.
        if (!LocaleInstalled(MakeLocaleId(pair.Language, 0)))
            continue;
        const std::string a = tarn::testing::InLanguage(pair.Language, pair.A);
        const std::string b = tarn::testing::InLanguage(pair.Language, pair.B);
        std::string upperA = a, upperB = b;
        UpperCaseWithLocale(pair.Language, 0, upperA);
        UpperCaseWithLocale(pair.Language, 0, upperB);
        SCOPED_TRACE(std::string(pair.A) + " against " + pair.B);
        // Compares the whole result and not just equality, so a pair that turns from less to
        // greater after upper-casing fails too.
        EXPECT_EQ(CompareTextWithLocale(pair.Language, 0, a.c_str(), b.c_str(), 0, true),
                  CompareTextWithLocale(pair.Language, 0, upperA.c_str(), upperB.c_str(), 0, true));
        // Every text equals its own upper case when case is ignored.
        EXPECT_EQ(CompareTextWithLocale(pair.Language, 0, a.c_str(), upperA.c_str(), 0, true),
                  TCompareResult::cmpEqual);
        EXPECT_EQ(CompareTextWithLocale(pair.Language, 0, b.c_str(), upperB.c_str(), 0, true),
                  TCompareResult::cmpEqual);
    }
}

TEST_F(HardeningTarnKeysOrder, NumberAndMomentKeysOrderAsTheEvaluator)
{
    struct TTypeCase {
        TEngineDataType Type;
        uint8_t Scale;
        std::vector<Bytes> Values;
    };
    std::uniform_int_distribution<int32_t> int32s(std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max());
    // A range of only 81 values makes equal and neighbouring numbers likely, which draws from the
    // full 32-bit range hardly ever produce.
    std::uniform_int_distribution<int32_t> small(-40, 40);
    std::uniform_int_distribution<int64_t> int64s(std::numeric_limits<int64_t>::min(),
                                                  std::numeric_limits<int64_t>::max());
    // Counts are ten-thousandths, so the range reaches 9999999.9999 on either side of zero.
    std::uniform_int_distribution<int64_t> currencyCounts(-99999999999LL, 99999999999LL);
    std::uniform_real_distribution<double> doubles(-1e6, 1e6);
    std::uniform_int_distribution<int32_t> days(1, 3652059), msecs(0, 86399999);
    const auto bcd = [&](uint8_t scale, int64_t count) {
        // A BCD of `scale` places holds only counts of that precision.
        int64_t unit = 1;
        for (int i = scale; i < 4; ++i)
            unit *= 10;
        // Integer division drops the places the scale cannot hold, towards zero. At scale 2 the
        // unit is 100, so 123456 becomes 123400 (12.34) and -123456 becomes -123400; at scale 4
        // the unit is 1 and nothing is lost.
        return Stored(CurrencyToBcd(scale, Currency::FromRaw(count / unit * unit)));
    };
    // The word case draws from 32-bit integers, and the cast keeps the low 16 bits, so -1 becomes
    // 65535. Among the floats, 0.0 and -0.0 differ in their bytes but must order as the evaluator
    // orders them. The Boolean 256 has a zero low byte, which shows whether both bytes are looked
    // at.
    std::vector<TTypeCase> cases{
        {edtInteger, 0, RandomValues<int32_t>(int32s, {0, -1, 1, INT32_MIN, INT32_MAX}, 24)},
        {edtInteger, 0, RandomValues<int32_t>(small, {0, -1, 1}, 16)},
        {edtSmallInt, 0, RandomValues<int16_t>(small, {INT16_MIN, INT16_MAX, 0, -1}, 20)},
        {edtWord, 0, RandomValues<uint16_t>(int32s, {0, 1, 0x7FFF, 0x8000, 0xFFFF}, 20)},
        {edtLargeInt, 0, RandomValues<int64_t>(int64s, {INT64_MIN, INT64_MAX, 0, -1, 1}, 24)},
        {edtFloat, 0,
         RandomValues<double>(doubles,
                              {0.0, -0.0, 1e-310, -1e-310, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 12.34, 12.339999999999998},
                              26)},
        {edtDate, 0, RandomValues<int32_t>(days, {1, 693594, 3652059}, 20)},
        {edtTime, 0, RandomValues<int32_t>(msecs, {0, 1, 86399999}, 20)},
        {edtTimeStamp, 0, {}},
        {edtBoolean, 0, {Stored<int16_t>(0), Stored<int16_t>(1), Stored<int16_t>(2), Stored<int16_t>(-1),
                         Stored<int16_t>(256)}},
    };
    // Index 8 is the timestamp case, left empty above because its values join two draws. A case
    // inserted before it would shift this index.
    for (int i = 0; i < 20; ++i)
        cases[8].Values.push_back(Stored(JoinTimeStamp(days(Random), msecs(Random))));
    for (const uint8_t scale : {uint8_t{0}, uint8_t{2}, uint8_t{4}}) {
        TTypeCase bcdCase{edtBCD, scale, {}};
        // Below scale 4 the edges are multiplied by 10000 so that they survive the truncation in
        // bcd: at scale 2 a count of 1 would become 0, while 10000 stays 1.00. At scale 4 the
        // count 1 is kept as 0.0001, the smallest step.
        for (const int64_t count : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{10000}, int64_t{-10000}})
            bcdCase.Values.push_back(bcd(scale, count * (scale == 4 ? 1 : 10000)));
        for (int i = 0; i < 20; ++i)
            bcdCase.Values.push_back(bcd(scale, currencyCounts(Random)));
        cases.push_back(bcdCase);
    }
    for (const TTypeCase& c : cases) {
        std::vector<TFieldDescriptor> fields = MakeFields({{"V", c.Type}});
        // The evaluator takes its scale from StoredScale, so it must match the scale the values
        // were built with.
        fields[0].DeclaredScale = fields[0].StoredScale = c.Scale;
        SCOPED_TRACE("type " + std::to_string(static_cast<int>(c.Type)) + " scale " + std::to_string(c.Scale));
        // The key functions take a language for number fields as well, so the order is checked
        // under language 0 and under a real language.
        for (const TLanguage& language : {Languages[0], Languages[2]}) {
            if (c.Type == edtBoolean) {
                // Any non-zero value is True: keys equal exactly when the
                // evaluator finds the values equal.
                for (const Bytes& a : c.Values)
                    for (const Bytes& b : c.Values) {
                        // EvaluatorOrder answers 0 for equal Booleans and 2 otherwise, so only the
                        // test against 0 has meaning here.
                        const bool equal =
                            EvaluatorOrder(c.Type, a, b, 2, 0, language, false) == 0;
                        EXPECT_EQ(KeyOrder(fields[0], a, b, language, false, false) == 0, equal);
                    }
                continue;
            }
            ExpectSameOrder(fields[0], c.Values, language, false);
        }
    }
}

// Every field takes its stored size + 1 bytes, a BCD 35: the field after it
// starts where the header check and every reader of the format expect it.
TEST_F(HardeningTarnKeysOrder, AFieldAfterABcdLiesAtItsStoredOffset)
{
    std::vector<TFieldDescriptor> fields = MakeFields({{"Amount", edtBCD}, {"Qty", edtInteger}});
    fields[0].DeclaredScale = fields[0].StoredScale = 2;
    ASSERT_EQ(fields[0].StoredSize, 34);
    EXPECT_EQ(IndexKeySegmentSize(fields[0]), 35);
    // The BCD takes 34 + 1 bytes and the integer 4 + 1, together 40. A key that is not unique adds
    // 4 bytes for the record number, which gives the 44 below.
    EXPECT_EQ(IndexKeyLength(fields, true), 40);
    EXPECT_EQ(IndexKeyLength(fields, false), 44);

    TIndexDescriptor descriptor;
    descriptor.KeyLength = IndexKeyLength(fields, false);
    descriptor.IndexFieldCount = 2;
    descriptor.KeyFieldNumbers[0] = 1;
    descriptor.KeyFieldNumbers[1] = 2;
    const Bytes amount = Stored(CurrencyToBcd(2, Currency::FromRaw(123400)));
    const int32_t qty = -7;
    const TKeyFieldValue values[] = {{&fields[0], amount.data()}, {&fields[1], reinterpret_cast<const uint8_t*>(&qty)}};
    // Filled with 0xEE so that a byte the builder leaves unwritten differs from the zeros expected
    // below.
    Bytes key(descriptor.KeyLength, 0xEE);
    BuildIndexKey(descriptor, values, 9, 0, 0, key.data());
    // The expected parts are encoded one by one with the same primitives, so the checks below are
    // about where each part lies. The layout is flag at 0, currency form at 1 to 8, zeros at 9 to
    // 34, flag at 35, integer at 36 to 39, record number 9 at 40 to 43.
    Bytes currencyKey(8), qtyKey(4), idKey(4);
    CurrencyToKey(123400, currencyKey.data());
    IntegerToKey(qty, qtyKey.data());
    IntegerToKey(9, idKey.data());
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(Bytes(key.begin() + 1, key.begin() + 9), currencyKey);
    // Of the 34 bytes after the flag the currency form fills 8, which leaves these 26.
    EXPECT_EQ(Bytes(key.begin() + 9, key.begin() + 35), Bytes(26, 0)) << "the rest of the BCD's bytes stay zero";
    EXPECT_EQ(key[35], 1) << "the integer's flag byte";
    EXPECT_EQ(Bytes(key.begin() + 36, key.begin() + 40), qtyKey);
    EXPECT_EQ(Bytes(key.begin() + 40, key.end()), idKey);

    // A descending BCD field of language 0 turns its whole segment round.
    descriptor.FieldDescending[0] = 1;
    BuildIndexKey(descriptor, values, 9, 0, 0, key.data());
    // Every bit of the segment is inverted, flag and padding included: 0x01 becomes 0xFE and 0x00
    // becomes 0xFF. The integer field is still ascending, so its flag at 35 stays 1.
    EXPECT_EQ(key[0], 0xFE);
    EXPECT_EQ(Bytes(key.begin() + 9, key.begin() + 35), Bytes(26, 0xFF));
    EXPECT_EQ(key[35], 1);

    // Fourteen BCD fields fit the 522 bytes of key fields; fifteen do not,
    // for the key builder as for the header check.
    const std::vector<TFieldDescriptor> fourteen(14, fields[0]), fifteen(15, fields[0]);
    // At 35 bytes a field, fourteen take 490 and fifteen take 525.
    EXPECT_LE(IndexKeyLength(fourteen, true), MaxKeyFieldBytes);
    EXPECT_GT(IndexKeyLength(fifteen, true), MaxKeyFieldBytes);
}

} // namespace
} // namespace tarn::test
