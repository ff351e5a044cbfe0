// Filters over numbers at the edges of their types: every filter run
// prepared (constants folded into the column's type) and unprepared over the
// same rows must pass the same rows, whatever the constant: in range, out of
// range, fractional, huge, or a column of another numeric type.
#include "isam/base/Comparisons.h"
#include "isam/base/Evaluator.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/Rounding.h"
#include "isam/base/ValueStorage.h"
#include "isam/tarn_base_eval/EvalTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarn::test::eval {
namespace {

using enum TEngineDataType;
using enum TEngineSubType;

// Name, Qty (integer), Small, Units (word), Big (largeint), Price (float),
// Amount (BCD, 2 places), Rate (BCD, 4 places), Born (date), Stamp.
FakeCursor& EdgeTable()
{
    static FakeCursor table = [] {
        FakeCursor cursor;
        cursor.Fields = {{"Name", edtString, estNone, 21, 0},  {"Qty", edtInteger, estNone, 4, 0},
                         {"Small", edtSmallInt, estNone, 2, 0}, {"Units", edtWord, estNone, 2, 0},
                         {"Big", edtLargeInt, estNone, 8, 0},   {"Price", edtFloat, estNone, 8, 0},
                         {"Amount", edtBCD, estNone, 34, 2},    {"Rate", edtBCD, estNone, 34, 4},
                         {"Born", edtDate, estNone, 4, 0},      {"Stamp", edtTimeStamp, estNone, 8, 0}};
        const auto row = [&](const char* name, int32_t qty, int16_t small, uint16_t units, int64_t big,
                             double price, const char* amount, const char* rate, const char* born,
                             const char* stamp) {
            cursor.Records.push_back({TextCell(name), IntCell(qty), SmallCell(small), WordCell(units),
                                      LargeCell(big), FloatCell(price), BcdCell(amount, 2), BcdCell(rate, 4),
                                      DateCell(born), StampCell(stamp)});
        };
        row("ten", 10, -5, 7, 5000000000LL, 12.34, "12.34", "0.1", "2004-03-07", "2004-03-07");
        row("eleven", 11, 32767, 65535, -1, 12.33996, "12.34", "12.34", "2004-03-08", "2004-03-07 10:00");
        row("lowest", std::numeric_limits<int32_t>::min(), -32768, 0, std::numeric_limits<int64_t>::max(), 1e300,
            "9999999999.99", "-0.0001", "0001-01-01", "0001-01-01");
        row("highest", std::numeric_limits<int32_t>::max(), 0, 1, std::numeric_limits<int64_t>::min(), -12.34,
            "-12.34", "0.3", "9999-12-31", "9999-12-31 23:59:59");
        row("sum", 0, 1, 2, 0, 0.1 + 0.2, "0.3", "0.3", "2004-03-07", "2004-03-07 00:00:00.5");
        row("near", 3, 2, 3, 9007199254740993LL, 12.34001, "12.34", "12.34", "2004-03-06", "2004-03-06 23:59");
        cursor.Records.push_back({TextCell("nulls"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        return cursor;
    }();
    return table;
}

struct TMeaningCase {
    const char* Text;
    const char* Passing; // nullptr: only prepared and unprepared must agree
};

TEST(HardeningTarnKeysFilters, PreparedAndUnpreparedPassTheSameRows)
{
    const TMeaningCase cases[] = {
        // integer columns: in range, out of range, fractional, huge
        {"Qty = 10", "ten"},
        {"Qty > 3000000000", ""},
        {"Qty < 3000000000", "ten,eleven,lowest,highest,sum,near"},
        {"Qty < -3000000000", ""},
        {"Qty > 1e300", ""},
        {"Qty < 1e300", "ten,eleven,lowest,highest,sum,near"},
        {"Qty < 10.5", "ten,lowest,sum,near"},
        {"Qty > 10.5", "eleven,highest"},
        {"Qty = 10.5", ""},
        {"Qty = 10.0", "ten"},
        {"Qty >= 2147483647", "highest"},
        {"Qty <= -2147483648.5", ""},
        {"Qty IN (10.5, 11)", "eleven"},
        {"Qty BETWEEN 9.5 AND 10.5", "ten"},
        {"Small > 40000", ""},
        {"Small < -32768.5", ""},
        {"Small > 1.5", "eleven,near"},
        {"Units < -1", ""},
        {"Units > 65535", ""},
        {"Units < 1.5", "lowest,highest"},
        {"Big > 9.3e18", ""},
        {"Big = 9007199254740993", "near"},
        {"Big > 9007199254740992", "lowest,near"},
        {"Big < -9.3e18", ""},
        // BCD columns
        {"Amount = 12.34", "ten,eleven,near"},
        {"Amount = 12.34001", ""},
        {"Amount > 12.339999", "ten,eleven,lowest,near"},
        {"Amount = 12.345", ""},
        {"Amount > 1e300", ""},
        {"Amount < 1e300", "ten,eleven,lowest,highest,sum,near"},
        {"Amount < -1e300", ""},
        {"Amount > 3000000000000000", ""},
        {"Amount = 0.3", "sum"},
        {"Rate = 0.3", "highest,sum"},
        {"Rate < 0", "lowest"},
        {"Rate = 0.00005", ""},
        {"Rate > 0.00005", "ten,eleven,highest,sum,near"},
        {"Amount = Rate", "eleven,sum,near,nulls"}, // NULL = NULL holds under the engine's NULL rule
        // float columns
        {"Price = 12.34", "ten"},
        {"Price > 12.34", "lowest,near"},
        {"Price = 0.3", ""},
        {"Price > 1e299", "lowest"},
        // float columns against BCD columns
        {"Price = Amount", "ten,highest,sum,nulls"}, // 0.1 + 0.2 is 0.3 in 15 digits
        {"Price > Amount", "lowest,near"},
        {"Price < Amount", "eleven"},
        {"Amount = Price", "ten,highest,sum,nulls"},
        {"Amount < Price", "lowest,near"},
        {"Price <> Rate", nullptr},
        {"Price >= Rate", nullptr},
        // dates against timestamps
        {"Born = Stamp", nullptr},
        {"Stamp = '2004-03-07'", "ten"},
        {"Stamp > '2004-03-07'", "eleven,highest,sum"},
    };
    for (const TMeaningCase& c : cases) {
        std::string prepared, unprepared;
        const std::string error = EngineErrorText([&] {
            prepared = PassingRecords(EdgeTable(), c.Text);
            unprepared = PassingRecords(EdgeTable(), c.Text, {.Prepared = false});
        });
        EXPECT_EQ(error, "") << c.Text;
        EXPECT_EQ(prepared, unprepared) << c.Text;
        if (c.Passing) {
            EXPECT_EQ(prepared, c.Passing) << c.Text;
        }
    }
}

// A float meets a BCD as the decimal it was written as (at most 15
// significant digits), compared exactly: 12.34 equals 12.34, 12.33996 and
// 12.34001 do not.
TEST(HardeningTarnKeysFilters, FloatAgainstBcdComparesTheDecimalForm)
{
    struct TCase {
        double Float;
        int64_t Count; // ten-thousandths
        int Expected;
    };
    const TCase cases[] = {
        {12.34, 123400, 0},
        {12.33996, 123400, -1},
        {12.34001, 123400, 1},
        {0.1 + 0.2, 3000, 0},
        {0.00005, 1, -1},
        {0.00005, 0, 1},
        {-0.00005, 0, -1},
        {-0.0, 0, 0},
        {1e-300, 0, 1},
        {1e-300, 1, -1},
        {1e300, std::numeric_limits<int64_t>::max(), 1},
        {-1e300, std::numeric_limits<int64_t>::min(), -1},
        // 16 significant digits: the 15-digit form is 922337203685478
        {922337203685477.5, std::numeric_limits<int64_t>::max(), 1},
        {-922337203685477.5, std::numeric_limits<int64_t>::min(), -1},
        {92233720368547.7, 922337203685477000, 0},
        {std::numeric_limits<double>::infinity(), 0, 1},
        {-std::numeric_limits<double>::infinity(), 0, -1},
        {std::numeric_limits<double>::quiet_NaN(), 0, FloatUnordered},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CompareFloatWithCurrency(c.Float, c.Count), c.Expected) << c.Float << " against " << c.Count;
}

// A constant that no BCD can hold, converted for a BCD operand, is the
// filter's engine error; the node it was evaluated into goes back to the
// pool.
TEST(HardeningTarnKeysFilters, ABcdConstantOutOfRangeIsTheFilterError)
{
    TExpTreePtr other(AllocExpToken());
    other->Kind = TExpTokenKind::xkColumn;
    other->DataType = edtBCD;
    other->SetValueSize(34);
    other->Scale = 2;
    TExpTreePtr constant(AllocExpToken());
    constant->Kind = TExpTokenKind::xkConstant;
    constant->DataType = edtFloat;
    constant->SetValueSize(8);
    WriteNodeValue(*constant, 1e300);
    // Stock the pool, so a node taken and given back shows in its count.
    for (int i = 0; i < 4; ++i) {
        TExpToken* spare = AllocExpToken();
        ReleaseExpToken(spare);
    }
    const size_t pooled = ExpTokenPool().Count();
    int code = 0;
    const std::string text = EngineErrorText(
        [&] {
            TExpResultPtr folded(EvaluateConstantOperand(*other, *constant, nullptr, nullptr, TLanguageId{0},
                                                         TSortId{0}));
        },
        &code);
    EXPECT_EQ(code, 10051);
    EXPECT_NE(text, "");
    EXPECT_EQ(ExpTokenPool().Count(), pooled) << "the evaluated node leaked";

    // In a filter the same constant keeps its meaning instead: no BCD is
    // greater than it.
    EXPECT_EQ(PassingRecords(EdgeTable(), "Amount > 1e300"), "");
}

} // namespace
} // namespace tarn::test::eval
