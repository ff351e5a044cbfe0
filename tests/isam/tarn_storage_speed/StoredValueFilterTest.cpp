// Filters without an index that compare whole-number or text columns with
// constants decide each record from its stored bytes: every width
// (smallint, word, integer, largeint and the record id) with its sign, texts
// as long as their field, NULLs under the engine's rules (NULL equals
// nothing, differs from every value, orders with no number but as the empty
// text, is outside every BETWEEN and so inside every NOT BETWEEN), and AND
// and OR mixing such comparisons with conditions the evaluator decides.
// The rows kept must be the rows a plain model keeps, also after another
// session changed, emptied and deleted rows, and at the table's ends.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <map>
#include <optional>

namespace tarn::test {
namespace {

constexpr int32_t Rows = 700;

struct TModelRow {
    std::optional<int64_t> S, W, I, L;
    std::optional<std::string> Name;
    int64_t R = 0;  // the record id
};

TModelRow Generated(int32_t id)
{
    TModelRow row;
    if (id % 11 != 0)
        row.S = id % 200 - 100;
    if (id % 13 != 0)
        row.W = id * 131 % 65536;
    if (id % 5 != 0)
        row.I = id * 37 % 1000 - 500;
    if (id % 17 != 0)
        row.L = int64_t{id - 300} * 10000000000LL;
    if (id % 7 != 0)
        row.Name = "n" + std::to_string(id % 10);
    return row;
}

TTableDefinition WholeNumberTable()
{
    return MakeDefinition({{"ID", TEngineDataType::edtInteger},
                           {"NAME", TEngineDataType::edtString, 20},
                           {"S", TEngineDataType::edtSmallInt},
                           {"W", TEngineDataType::edtWord},
                           {"I", TEngineDataType::edtInteger},
                           {"L", TEngineDataType::edtLargeInt},
                           {"R", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc}},
                          {1});
}

class TarnStorageSpeedStoredValueFilters : public ::testing::Test {
public:
    void SetUp() override
    {
        Db.Create("T", WholeNumberTable());
        Cursor = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id)
            Append(*Cursor, id, Generated(id));
        Db.Directory.CommitTransaction(true, false);
        Cursor->SetIndexNumber(RecordOrderIndex);
    }

    // Appends the row; its record id is the model's R.
    void Append(TDataCursor& cursor, int32_t id, TModelRow row)
    {
        std::vector<uint8_t> buffer(cursor.RecordBufferSize, 0);
        cursor.InitNewRecord(buffer.data());
        Fill(cursor, buffer, id, row);
        cursor.AppendRecord(buffer.data());
        row.R = cursor.GetLastAutoIncValue();
        Model[id] = row;
    }

    void Fill(TDataCursor& cursor, std::vector<uint8_t>& buffer, int32_t id, const TModelRow& row)
    {
        cursor.SetFieldValue(1, buffer.data(), false, false, &id);
        char name[21] = {};
        if (row.Name)
            std::memcpy(name, row.Name->data(), row.Name->size());
        cursor.SetFieldValue(2, buffer.data(), false, false, row.Name ? name : nullptr);
        const int16_t s = static_cast<int16_t>(row.S.value_or(0));
        const uint16_t w = static_cast<uint16_t>(row.W.value_or(0));
        const int32_t i = static_cast<int32_t>(row.I.value_or(0));
        const int64_t l = row.L.value_or(0);
        cursor.SetFieldValue(3, buffer.data(), false, false, row.S ? &s : nullptr);
        cursor.SetFieldValue(4, buffer.data(), false, false, row.W ? &w : nullptr);
        cursor.SetFieldValue(5, buffer.data(), false, false, row.I ? &i : nullptr);
        cursor.SetFieldValue(6, buffer.data(), false, false, row.L ? &l : nullptr);
    }

    // Another session's change of the row's values, kept in the model.
    void Change(TDataCursor& other, int32_t id, const TModelRow& values)
    {
        StorageGoTo(other, id);
        std::vector<uint8_t> buffer(other.RecordBufferSize, 0);
        ASSERT_EQ(other.GetCurRecord(buffer.data(), false), 0);
        Fill(other, buffer, id, values);
        other.ModifyRecord(buffer.data());
        const int64_t r = Model[id].R;
        Model[id] = values;
        Model[id].R = r;
    }

    std::vector<int32_t> TarnIds(const std::string& filterText, bool caseInsensitive = false)
    {
        TFilter* filter = Cursor->AddFilter(true, filterText, nullptr, true, nullptr, nullptr, false, true, true,
                                            caseInsensitive, false);
        Cursor->ActivateFilter(filter);
        std::vector<int32_t> ids = Walk(*Cursor, true);
        Cursor->DropFilter(filter);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<int32_t> ModelIds(const std::function<bool(const TModelRow&)>& holds) const
    {
        std::vector<int32_t> ids;
        for (const auto& [id, row] : Model)
            if (holds(row))
                ids.push_back(id);
        return ids;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::unique_ptr<TDataCursor> Cursor;
    std::map<int32_t, TModelRow> Model;
};

using TOptional = std::optional<int64_t>;

// NULL under each operator against a constant.
bool Eq(const TOptional& v, int64_t c) { return v && *v == c; }
bool Ne(const TOptional& v, int64_t c) { return !v || *v != c; }
bool Lt(const TOptional& v, int64_t c) { return v && *v < c; }
bool Gt(const TOptional& v, int64_t c) { return v && *v > c; }
bool Le(const TOptional& v, int64_t c) { return v && *v <= c; }
bool Ge(const TOptional& v, int64_t c) { return v && *v >= c; }
bool Between(const TOptional& v, int64_t low, int64_t high) { return v && *v >= low && *v <= high; }

struct TFilterCase {
    const char* Text;
    std::function<bool(const TModelRow&)> Holds;
};

std::vector<TFilterCase> Cases()
{
    return {
        {"S = -7", [](const TModelRow& r) { return Eq(r.S, -7); }},
        {"S <> -7", [](const TModelRow& r) { return Ne(r.S, -7); }},
        {"S < -90", [](const TModelRow& r) { return Lt(r.S, -90); }},
        {"S >= 95", [](const TModelRow& r) { return Ge(r.S, 95); }},
        {"W > 40000", [](const TModelRow& r) { return Gt(r.W, 40000); }},
        {"W <= 300", [](const TModelRow& r) { return Le(r.W, 300); }},
        {"W BETWEEN 32000 AND 33000", [](const TModelRow& r) { return Between(r.W, 32000, 33000); }},
        {"I BETWEEN -100 AND 100", [](const TModelRow& r) { return Between(r.I, -100, 100); }},
        {"I NOT BETWEEN -400 AND 400", [](const TModelRow& r) { return !Between(r.I, -400, 400); }},
        {"I = 0", [](const TModelRow& r) { return Eq(r.I, 0); }},
        {"L > 3000000000000", [](const TModelRow& r) { return Gt(r.L, 3000000000000LL); }},
        {"L BETWEEN -10000000000 AND 20000000000", [](const TModelRow& r) {
             return Between(r.L, -10000000000LL, 20000000000LL);
         }},
        {"L < -2990000000000", [](const TModelRow& r) { return Lt(r.L, -2990000000000LL); }},
        {"R BETWEEN 1 AND 10", [](const TModelRow& r) { return r.R >= 1 && r.R <= 10; }},
        {"R > 690", [](const TModelRow& r) { return r.R > 690; }},
        {"S < 0 AND I > 300", [](const TModelRow& r) { return Lt(r.S, 0) && Gt(r.I, 300); }},
        {"W < 1000 OR L > 3900000000000", [](const TModelRow& r) { return Lt(r.W, 1000) || Gt(r.L, 3900000000000LL); }},
        {"NAME = 'n3' OR I BETWEEN 0 AND 50", [](const TModelRow& r) {
             return (r.Name && *r.Name == "n3") || Between(r.I, 0, 50);
         }},
        {"NAME IS NULL AND S <> 5", [](const TModelRow& r) { return !r.Name && Ne(r.S, 5); }},
        {"(S > 50 OR S < -50) AND (NAME = 'n1' OR W > 60000)", [](const TModelRow& r) {
             return (Gt(r.S, 50) || Lt(r.S, -50)) && ((r.Name && *r.Name == "n1") || Gt(r.W, 60000));
         }},
        {"NOT (I < 0) AND L <> 0", [](const TModelRow& r) { return !Lt(r.I, 0) && Ne(r.L, 0); }},
        // Texts: NULL equals nothing and differs from everything, but orders
        // as the empty text.
        {"NAME = 'n3'", [](const TModelRow& r) { return r.Name && *r.Name == "n3"; }},
        {"NAME <> 'n3'", [](const TModelRow& r) { return !r.Name || *r.Name != "n3"; }},
        {"NAME < 'n3'", [](const TModelRow& r) { return r.Name.value_or("") < "n3"; }},
        {"NAME >= 'n7'", [](const TModelRow& r) { return r.Name.value_or("") >= "n7"; }},
        {"NAME > 'zz'", [](const TModelRow& r) { return r.Name.value_or("") > "zz"; }},
        {"NAME = 'zzzzzzzzzzzzzzzzzzzz'", [](const TModelRow& r) { return r.Name == std::string(20, 'z'); }},
        {"NAME LIKE 'n1%'", [](const TModelRow& r) { return r.Name && r.Name->rfind("n1", 0) == 0; }},
        {"NAME LIKE 'z%' OR S = 1", [](const TModelRow& r) {
             return (r.Name && r.Name->rfind("z", 0) == 0) || Eq(r.S, 1);
         }},
    };
}

void ExpectModelRows(TarnStorageSpeedStoredValueFilters& test, const char* round)
{
    for (const TFilterCase& item : Cases()) {
        SCOPED_TRACE(std::string(round) + ": " + item.Text);
        EXPECT_EQ(test.TarnIds(item.Text), test.ModelIds(item.Holds));
    }
}

TEST_F(TarnStorageSpeedStoredValueFilters, KeepTheModelsRowsThroughOtherSessionsChanges)
{
    ExpectModelRows(*this, "as appended");

    // Another session: values turned NULL and back, moved across the
    // bounds, rows deleted at both ends of the table and in its middle.
    TDatabase other(Folder.Path());
    std::unique_ptr<TDataCursor> writer = other.Open("T");
    for (int32_t id : {2, 3, 350, 698})
        Change(*writer, id, TModelRow{});
    TModelRow extremes;
    extremes.S = -32768;
    extremes.W = 65535;
    extremes.I = 2147483647;
    extremes.L = INT64_MIN;
    // A text as long as its field allows.
    extremes.Name = std::string(20, 'z');
    for (int32_t id : {4, 351, 699})
        Change(*writer, id, extremes);
    for (int32_t id : {1, 10, 351, 700}) {
        StorageDelete(*writer, id);
        Model.erase(id);
    }
    ExpectModelRows(*this, "after the other session");

    // A deleted slot reused by an append of the other session.
    Append(*writer, 1000, Generated(505));
    ExpectModelRows(*this, "after a reused slot");

    // Texts compared without regard to case, whole and as prefixes.
    const auto upper = [](const std::optional<std::string>& name) {
        std::string text = name.value_or("");
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    EXPECT_EQ(TarnIds("NAME = 'N3'", true), ModelIds([&](const TModelRow& r) { return r.Name && upper(r.Name) == "N3"; }));
    EXPECT_EQ(TarnIds("NAME <> 'N3'", true), ModelIds([&](const TModelRow& r) { return !r.Name || upper(r.Name) != "N3"; }));
    EXPECT_EQ(TarnIds("NAME LIKE 'Z%'", true),
              ModelIds([&](const TModelRow& r) { return r.Name && upper(r.Name).rfind("Z", 0) == 0; }));
    EXPECT_EQ(TarnIds("NAME = 'N3'"), std::vector<int32_t>{});
}

} // namespace
} // namespace tarn::test
