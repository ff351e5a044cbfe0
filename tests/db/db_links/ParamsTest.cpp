// Statement parameters: the ":name" scanner over quotes and comments, value
// binding and types, the native forms checked against the fields' own, and
// carrying values over to a rescanned parameter list.
#include "LinksFixture.h"

#include "platform/db/Params.h"
#include "platform/sys/Bcd.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavix::db;
using namespace tavix::db::test;
using tavix::sys::Variant;

namespace {

// Checks how named markers in a statement become a list of parameters, how these take on types and
// values, and how they write them out in native form. ParseSQL returns the text with question
// marks and, on request, fills the list in marker order; the helper here reads the names back for
// comparison. Assigned values are then tested one parameter at a time, with dataset fields of the
// same types as the reference for the bytes. Last comes a rescan, where a new list takes over
// values from an old one by name.
std::vector<std::string> Names(const TParams& params)
{
    std::vector<std::string> names;
    for (const auto& param : params)
        names.push_back(param->Name());
    return names;
}

} // namespace

TEST(DbLinksParams, ScannerReplacesMarkersOutsideQuotesAndComments)
{
    struct Case {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
    };
    // A marker is a colon directly followed by a name, so "a : b" and a trailing colon stay as
    // they are. Two colons collapse to one and start no marker: "a::int" becomes "a:int". A
    // doubled closing quote or bracket does not end its section, and an unterminated one runs to
    // the end of the text. A repeated name yields an entry for each occurrence, so ":a + :b + :a"
    // gives a, b, a, matching the question marks by position.
    const Case cases[] = {
        {"select * from t where a = :a", "select * from t where a = ?", {"a"}},
        {"select 'a:b' from t", "select 'a:b' from t", {}},
        {"select \"x:y\" from t", "select \"x:y\" from t", {}},
        {"select [a:b] from t", "select [a:b] from t", {}},
        {"select `a:b` from t", "select `a:b` from t", {}},
        {"where s = '::'", "where s = '::'", {}},
        {"/*:x*/ select 1", "/*:x*/ select 1", {}},
        {"select 1 -- :x\nwhere b = :y", "select 1 -- :x\nwhere b = ?", {"y"}},
        {":x1", "?", {"x1"}},
        {":x_2", "?", {"x_2"}},
        {":a + :b + :a", "? + ? + ?", {"a", "b", "a"}},
        {"a::int", "a:int", {}},
        {"::x", ":x", {}},
        {"t = time '12:30' and u = :t", "t = time '12:30' and u = ?", {"t"}},
        {"'it''s :not' and :p", "'it''s :not' and ?", {"p"}},
        {"[a]]:b] = :c", "[a]]:b] = ?", {"c"}},
        {"\"q\"\":r\" = :s", "\"q\"\":r\" = ?", {"s"}},
        {"'' = :e", "'' = ?", {"e"}},
        {"x /* :y */ = :z /**/", "x /* :y */ = ? /**/", {"z"}},
        {"a - :b --:c", "a - ? --:c", {"b"}},
        {"(:a,:b)", "(?,?)", {"a", "b"}},
        {"a : b", "a : b", {}},
        {"ends with a colon:", "ends with a colon:", {}},
        {"café = :prénom", "café = ?", {"prénom"}},
        {"'unterminated :x", "'unterminated :x", {}},
        {"/* unterminated :x", "/* unterminated :x", {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TParams params;
        EXPECT_EQ(params.ParseSQL(c.sql, true), c.text);
        EXPECT_EQ(Names(params), c.names);
        for (const auto& param : params) {
            // Scanning knows just the name; type and value stay open until something is assigned.
            EXPECT_EQ(param->DataType(), TFieldType::ftUnknown);
            EXPECT_FALSE(param->Bound());
        }
        // With false the text is converted all the same, but the list stays empty.
        TParams untouched;
        EXPECT_EQ(untouched.ParseSQL(c.sql, false), c.text);
        EXPECT_EQ(untouched.Count(), 0);
    }
}

TEST(DbLinksParams, AssigningBindsAndTypesTheValue)
{
    TParam param("p", TFieldType::ftUnknown);
    EXPECT_TRUE(param.IsNull());
    EXPECT_FALSE(param.Bound());
    param.SetValue(Variant());
    EXPECT_FALSE(param.Bound()) << "Empty is no assignment";
    // The first real value types the parameter: 42 makes it ftInteger, and later assignments do
    // not change that.
    param.SetValue(Variant(42));
    EXPECT_TRUE(param.Bound());
    EXPECT_EQ(param.DataType(), TFieldType::ftInteger);
    EXPECT_EQ(param.AsString(), "42");
    param.SetValue(Variant("text"));
    EXPECT_EQ(param.DataType(), TFieldType::ftInteger) << "a typed parameter keeps its type";
    param.SetValue(Variant::Null());
    EXPECT_TRUE(param.IsNull());
    EXPECT_TRUE(param.Bound()) << "NULL is a value the program chose";
    // Reading a null parameter gives the type's empty value instead of an error, so callers have
    // to ask IsNull to tell NULL from 0.
    EXPECT_EQ(param.AsInteger(), 0);
    EXPECT_EQ(param.AsString(), "");

    struct Inferred {
        Variant value;
        TFieldType type;
    };
    // The type follows the variant's own kind and not its size: the same 1 gives ftSmallint,
    // ftWord or ftLargeint depending on how it was built. A date value is inferred as ftDateTime,
    // so ftDate has to be set by the caller.
    const Inferred inferred[] = {
        {Variant::FromSmallint(1), TFieldType::ftSmallint},   {Variant::FromWord(1), TFieldType::ftWord},
        {Variant(static_cast<long long>(1)), TFieldType::ftLargeint}, {Variant(1.5), TFieldType::ftFloat},
        {Variant(tavix::sys::Currency::FromRaw(15000)), TFieldType::ftCurrency},
        {Variant::FromDate(45000.25), TFieldType::ftDateTime}, {Variant(true), TFieldType::ftBoolean},
        {Variant("x"), TFieldType::ftString},
        {Variant::FromBytes({1, 2}), TFieldType::ftBlob},
    };
    for (const Inferred& c : inferred) {
        // A new parameter per value is needed, because one that is already typed would keep its
        // first type.
        TParam typed;
        typed.SetValue(c.value);
        EXPECT_EQ(typed.DataType(), c.type) << FieldTypeEnumName(c.type);
    }

    // A master field's value binds the parameter; a query that follows its
    // master marks it not bound again, and it keeps the value until next time.
    TCachedDataSet master;
    FillNumbered(master, 2);
    master.Next();
    TParam fromMaster("Name", TFieldType::ftUnknown);
    fromMaster.AssignField(*master.FieldByName("Name"));
    // Clearing the flag leaves type and value alone, which is why R2 can still be read below.
    fromMaster.SetBound(false);
    EXPECT_EQ(fromMaster.DataType(), TFieldType::ftString);
    EXPECT_EQ(fromMaster.AsString(), "R2");
    EXPECT_FALSE(fromMaster.Bound());
}

TEST(DbLinksParams, NativeFormsMatchTheFieldsOfTheSameType)
{
    tavix::sys::TBcd bcd{};
    ASSERT_TRUE(tavix::sys::TryStrToBcd("-1234.5678", bcd));
    struct Case {
        TFieldType type;
        int size;
        Variant value;
        int dataSize;
    };
    // The sizes are bytes in the native form. "Grüße" has 5 letters but 7 bytes in UTF-8, and the
    // terminator makes 8. Three variable bytes take 5 because a two-byte length precedes them,
    // while fixed bytes have no such prefix. Several numbers are picked to need their full width:
    // -70000 does not fit 16 bits, and 1 shifted by 40 does not fit 32, hence the cast before the
    // shift.
    const Case cases[] = {
        {TFieldType::ftString, 20, Variant("Grüße"), 8},
        {TFieldType::ftSmallint, 0, Variant(-12), 2},
        {TFieldType::ftWord, 0, Variant(65000), 2},
        {TFieldType::ftInteger, 0, Variant(-70000), 4},
        {TFieldType::ftLargeint, 0, Variant(static_cast<long long>(1) << 40), 8},
        {TFieldType::ftBoolean, 0, Variant(true), 2},
        {TFieldType::ftFloat, 0, Variant(-2.5), 8},
        {TFieldType::ftCurrency, 0, Variant(12.34), 8},
        {TFieldType::ftBCD, 4, Variant(bcd), 34},
        {TFieldType::ftDate, 0, Variant::FromDate(45292.0), 4},
        {TFieldType::ftTime, 0, Variant::FromDate(0.75), 4},
        {TFieldType::ftDateTime, 0, Variant::FromDate(45292.5), 8},
        {TFieldType::ftBytes, 3, Variant::FromBytes({7, 0, 9}), 3},
        {TFieldType::ftVarBytes, 10, Variant::FromBytes({1, 2, 3}), 5},
    };
    TCachedDataSet dataSet;
    for (size_t i = 0; i < std::size(cases); ++i)
        dataSet.FieldDefs().Add("F" + std::to_string(i), cases[i].type, cases[i].size);
    dataSet.Open();
    // Opens a new record so that the fields accept values; it is cancelled after the loop and
    // never posted.
    dataSet.Append();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(FieldTypeEnumName(c.type));
        // Works because the fields were defined in the order of the cases, so case i belongs to
        // field i.
        TField* field = dataSet.Fields()[int(i)];
        field->SetAsVariant(c.value);
        TParam param("p", c.type);
        param.SetValue(c.value);
        ASSERT_EQ(param.GetDataSize(), c.dataSize);
        // Eight spare bytes filled with 0xEE follow the value. If GetData writes too far, the
        // first of them changes and the check at the end of the loop sees it.
        std::vector<uint8_t> fromField(size_t(field->DataSize()) + 8, 0xEE);
        ASSERT_TRUE(field->GetData(fromField.data()));
        std::vector<uint8_t> fromParam(size_t(c.dataSize) + 8, 0xEE);
        param.GetData(fromParam.data());
        if (c.type == TFieldType::ftBCD) {
            // The field keeps its own precision and scale; the number is the same.
            tavix::sys::TBcd a, b;
            // Copied out with memcpy because a byte buffer gives no guarantee of the alignment
            // that a TBcd needs.
            std::memcpy(&a, fromParam.data(), sizeof a);
            std::memcpy(&b, fromField.data(), sizeof b);
            EXPECT_EQ(tavix::sys::BcdCompare(a, b), 0);
        } else {
            // Only the bytes the parameter claims are compared: the string field is declared with
            // size 20, and what its buffer holds after the terminator does not matter.
            EXPECT_EQ(std::vector<uint8_t>(fromParam.begin(), fromParam.begin() + c.dataSize),
                      std::vector<uint8_t>(fromField.begin(), fromField.begin() + c.dataSize));
        }
        EXPECT_EQ(fromParam[size_t(c.dataSize)], 0xEE) << "wrote past GetDataSize";
    }
    dataSet.Cancel();

    // Null values write zeros; blobs and memos are as long as their value.
    TParam empty("n", TFieldType::ftInteger);
    // Filled with nines first, so the zeros found afterwards must have been written by GetData.
    uint8_t zeros[4] = {9, 9, 9, 9};
    empty.GetData(zeros);
    EXPECT_EQ(std::vector<uint8_t>(zeros, zeros + 4), std::vector<uint8_t>(4, 0));
    TParam blob;
    // The length is passed explicitly because the data starts with a zero byte; from the bare
    // literal the string would be empty.
    blob.SetAsBlob(std::string("\0\1\2", 3));
    EXPECT_EQ(blob.GetDataSize(), 3);
    TParam memo;
    memo.SetAsMemo("abc");
    // Three characters and a terminator, whereas the blob above counts just its bytes.
    EXPECT_EQ(memo.GetDataSize(), 4);
    TParam untyped;
    EXPECT_EQ(untyped.GetDataSize(), 0);
}

TEST(DbLinksParams, RescannedListTakesTheOldValuesByName)
{
    TParams old;
    old.ParseSQL("where a = :a and b = :B", true);
    old.ParamByName("a").SetAsInteger(7);
    // Finds the marker written as :B, since lookup ignores case.
    old.ParamByName("b").SetAsString("x");
    EXPECT_EQ(old.FindParam("A"), &old[0]) << "names compare without case";

    TParams fresh;
    EXPECT_EQ(fresh.ParseSQL("where a = :a or c = :c or a2 = :A", true), "where a = ? or c = ? or a2 = ?");
    // Matches by name without regard to case: both a and A receive 7, c has no counterpart and
    // stays null and unbound, and the old B is not added to the new list.
    fresh.AssignValues(old);
    EXPECT_EQ(fresh[0].AsInteger(), 7);
    EXPECT_TRUE(fresh[0].Bound());
    EXPECT_TRUE(fresh[1].IsNull());
    EXPECT_FALSE(fresh[1].Bound());
    EXPECT_EQ(fresh[2].AsInteger(), 7) << "a repeated marker gets the value too";
    EXPECT_EQ(fresh[2].Name(), "A") << "the new list keeps its own spelling";

    // Changing the copy must not reach the list it came from, so copying has to duplicate the
    // parameters themselves, not just pointers to them.
    TParams copy = fresh;
    copy[0].SetAsInteger(8);
    EXPECT_EQ(fresh[0].AsInteger(), 7) << "a copy owns its parameters";
    try {
        // The old list had a b, but the new statement does not, so the lookup throws and FAIL is
        // not reached.
        fresh.ParamByName("b");
        FAIL() << "a missing parameter was found";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Parameter 'b' not found");
    }
}
