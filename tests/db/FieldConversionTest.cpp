// Every field class against every accessor: the value each getter answers for
// a stored value, what each setter stores, and the exact error text where a
// conversion is impossible. Formats are pinned to the English defaults.
#include "DataSetFixture.h"

#include "platform/db/BooleanField.h"
#include "platform/db/NumericFields.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavix::db;
using namespace tavix::db::test;
using namespace tavix::sys;

namespace {

// Bytes below blank are shown as \xNN so that tables can hold them.
std::string Show(const std::string& text)
{
    std::string shown;
    // The loop variable is unsigned so that the UTF-8 bytes of a letter such as ö compare above
    // 0x20 and pass through unchanged. As a signed char they would be negative and be escaped as
    // control bytes.
    for (unsigned char c : text) {
        if (c < 0x20) {
            // An escape takes four characters and the terminator, so eight bytes are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

// Turns a call into one comparable text: the value it returns, or "!" followed by the message of
// the library exception it raised. That lets one table column hold both results and refusals. An
// exception of another kind is not caught here and fails the test.
template <class F>
std::string Outcome(F read)
{
    try {
        return read();
    } catch (const tavix::sys::Exception& error) {
        return "!" + error.Message();
    }
}

// A getter under test with its result turned into text. The name only labels failures; the
// position in Getters is what ties a column to its expected value.
struct Column {
    const char* name;
    std::function<std::string(TField&)> read;
};

// The order here is the order of the texts in each Row of GettersOfEachType. A getter added or
// moved needs the same change in all of those rows; the size check there notices a missing text
// but not two swapped ones.
const Column Getters[] = {
    {"AsString", [](TField& f) { return Show(f.AsString()); }},
    {"AsInteger", [](TField& f) { return IntToStr(f.AsInteger()); }},
    {"AsLargeInt", [](TField& f) { return IntToStr(f.AsLargeInt()); }},
    {"AsFloat", [](TField& f) { return FloatToStr(f.AsFloat()); }},
    {"AsCurrency", [](TField& f) { return CurrToStr(f.AsCurrency()); }},
    {"AsBCD", [](TField& f) { return BcdToStr(f.AsBCD()); }},
    {"AsBoolean", [](TField& f) { return std::string(f.AsBoolean() ? "true" : "false"); }},
    {"AsDateTime", [](TField& f) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", f.AsDateTime()); }},
    {"AsVariant",
     [](TField& f) {
         // The type name comes first because the value alone would not tell an Integer from an
         // Int64 or a Double. Byte arrays are described by their length, so four stored bytes read
         // "Array Byte:4 bytes".
         Variant v = f.AsVariant();
         return VarTypeAsText(v.VarType()) + ":" +
                (v.VarType() == TVarType::varBytes ? std::to_string(v.RawBytes().size()) + " bytes" : VarToStr(v));
     }},
    {"DisplayText", [](TField& f) { return Show(f.DisplayText()); }},
};

// One column of the test record. What size means depends on the type: for S it limits the length
// of the text, for B it is the number of decimals kept, so 1.239 is stored as 1.24.
struct Def {
    const char* name;
    TFieldType type;
    int size;
};

// The names are the keys that the tests pass to Field. GettersOfEachType expects one row for each
// entry, and GettersOfNullFields runs through the list itself, so a new type here needs a row
// there and a place in the null checks.
const Def Defs[] = {
    {"S", TFieldType::ftString, 10},     {"FC", TFieldType::ftFixedChar, 6}, {"W", TFieldType::ftWideString, 10},
    {"SI", TFieldType::ftSmallint, 0},   {"I", TFieldType::ftInteger, 0},    {"WD", TFieldType::ftWord, 0},
    {"AI", TFieldType::ftAutoInc, 0},    {"LI", TFieldType::ftLargeint, 0},  {"F", TFieldType::ftFloat, 0},
    {"C", TFieldType::ftCurrency, 0},    {"B", TFieldType::ftBCD, 2},        {"BO", TFieldType::ftBoolean, 0},
    {"D", TFieldType::ftDate, 0},        {"T", TFieldType::ftTime, 0},       {"DT", TFieldType::ftDateTime, 0},
    {"BY", TFieldType::ftBytes, 4},      {"VB", TFieldType::ftVarBytes, 4},  {"M", TFieldType::ftMemo, 0},
    {"BL", TFieldType::ftBlob, 0},       {"G", TFieldType::ftGraphic, 0},    {"GU", TFieldType::ftGuid, 38},
};

// Gives each test its own open data set with one field per entry in Defs. Formats, ranges and
// handlers that a test sets on a field are therefore gone when the next test starts. Members are
// built in order and destroyed in reverse, so formats outlives dataSet.
class FieldConversion : public ::testing::Test {
protected:
    // Leaves the data set on a freshly appended record that has not been posted, so tests can
    // write to fields at once and a field nobody has written is null.
    void SetUp() override
    {
        // The definitions have to be in place before Open, because the fields that Field looks up
        // come from them.
        for (const Def& def : Defs)
            dataSet.FieldDefs().Add(def.name, def.type, def.size);
        dataSet.Open();
        dataSet.Append();
    }
    // The result is dereferenced unchecked, so the name has to be one from Defs.
    TField& Field(const char* name) { return *dataSet.FieldByName(name); }

    EnglishFormats formats;
    TCachedDataSet dataSet;
};

} // namespace

// Writes one value per type into a single record, posts it, and then reads each field through each
// getter. The values are picked so that both successful and refused conversions appear.
TEST_F(FieldConversion, GettersOfEachType)
{
    // S holds text that reads as a number, while FC and W hold text that does not, so the text
    // types show both outcomes.
    Field("S").SetAsString("42");
    Field("FC").SetAsString("ab");
    Field("W").SetAsString("Wörd");
    Field("SI").SetAsInteger(-12);
    Field("I").SetAsInteger(100000);
    // The largest value WD accepts. It does not fit a signed 16-bit integer, so a wrong sign would
    // show as -1.
    Field("WD").SetAsInteger(65535);
    Field("AI").SetAsInteger(7);
    // Too large for 32 bits: AsLargeInt has to return it while AsInteger has to refuse it with the
    // range message.
    Field("LI").SetAsLargeInt(5000000000LL);
    Field("F").SetAsFloat(2.5);
    Field("C").SetAsFloat(1234.5);
    Field("B").SetAsString("12.34");
    Field("BO").SetAsBoolean(true);
    Field("D").SetAsDateTime(EncodeDate(2024, 2, 29));
    Field("T").SetAsDateTime(EncodeTime(13, 45, 30, 0));
    // A date-time is a count of days with the time as the fraction. 13:45:30 is 49530 of 86400
    // seconds, or 0.573263888888889, so the sum reads as 45351.5732638889 through AsFloat.
    Field("DT").SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0));
    Field("BY").SetAsString(std::string("\x01\x02\x03\x04", 4));
    Field("VB").SetAsString("ab");
    Field("M").SetAsString("memo text");
    // The length is given because the first byte is zero. Built from the literal alone, the string
    // would end there and be empty.
    Field("BL").SetAsString(std::string("\x00\x01", 2));
    Field("G").SetAsString("GIF");
    Field("GU").SetAsString("{00000000-0000-0000-0000-000000000001}");
    dataSet.Post();

    const std::string guid = "{00000000-0000-0000-0000-000000000001}";
    // Builds the refusal text with the "!" that Outcome puts in front, so access("SI", "BCD")
    // gives "!Cannot access field 'SI' as type BCD".
    auto access = [](const char* field, const char* type) {
        return std::string("!Cannot access field '") + field + "' as type " + type;
    };
    // The expected texts of one field, matched to Getters by position.
    struct Row {
        const char* field;
        std::vector<std::string> expected; // one per getter column
    };
    // Some results are easy to mistake for slips. AsCurrency keeps four decimals, so the time
    // fraction reads 0.5733. A refused AsCurrency names the type Float. The BCD message has no
    // quotes round the text. A time alone falls on day zero, 1899-12-30. SI, WD and AI give an
    // Integer variant, B a Currency one. Text other than a true value reads as false through
    // AsBoolean instead of failing.
    const std::vector<Row> rows = {
        {"S", {"42", "42", "42", "42", "42", "42", "false", "!'42' is not a valid date and time", "String:42", "42"}},
        {"FC",
         {"ab", "!'ab' is not a valid integer value", "!'ab' is not a valid integer value",
          "!'ab' is not a valid floating point value", "!'ab' is not a valid floating point value",
          "!ab is not a valid BCD value", "false", "!'ab' is not a valid date and time", "String:ab", "ab"}},
        {"W",
         {"Wörd", "!'Wörd' is not a valid integer value", "!'Wörd' is not a valid integer value",
          "!'Wörd' is not a valid floating point value", "!'Wörd' is not a valid floating point value",
          "!Wörd is not a valid BCD value", "false", "!'Wörd' is not a valid date and time", "String:Wörd", "Wörd"}},
        {"SI", {"-12", "-12", "-12", "-12", "-12", access("SI", "BCD"), access("SI", "Boolean"),
                access("SI", "DateTime"), "Integer:-12", "-12"}},
        {"I", {"100000", "100000", "100000", "100000", "100000", access("I", "BCD"), access("I", "Boolean"),
               access("I", "DateTime"), "Integer:100000", "100000"}},
        {"WD", {"65535", "65535", "65535", "65535", "65535", access("WD", "BCD"), access("WD", "Boolean"),
                access("WD", "DateTime"), "Integer:65535", "65535"}},
        {"AI", {"7", "7", "7", "7", "7", access("AI", "BCD"), access("AI", "Boolean"), access("AI", "DateTime"),
                "Integer:7", "7"}},
        {"LI",
         {"5000000000",
          "!5000000000 is not a valid value for field 'LI'. The allowed range is -2147483648 to 2147483647",
          "5000000000", "5000000000", "5000000000", access("LI", "BCD"), access("LI", "Boolean"),
          access("LI", "DateTime"), "Int64:5000000000", "5000000000"}},
        {"F", {"2.5", "2", "2", "2.5", "2.5", "2.5", access("F", "Boolean"), access("F", "DateTime"), "Double:2.5",
               "2.5"}},
        {"C", {"1234.5", "1234", "1234", "1234.5", "1234.5", "1234.5", access("C", "Boolean"),
               access("C", "DateTime"), "Double:1234.5", "$1,234.50"}},
        {"B", {"12.34", "12", "12", "12.34", "12.34", "12.34", access("B", "Boolean"), access("B", "DateTime"),
               "Currency:12.34", "12.34"}},
        {"BO", {"True", access("BO", "Integer"), access("BO", "Largeint"), access("BO", "Float"),
                access("BO", "Float"), access("BO", "BCD"), "true", access("BO", "DateTime"), "Boolean:True",
                "True"}},
        {"D", {"2/29/2024", access("D", "Integer"), access("D", "Largeint"), "45351", "45351", access("D", "BCD"),
               access("D", "Boolean"), "2024-02-29 00:00:00", "Date:2/29/2024", "2/29/2024"}},
        {"T", {"1:45:30 PM", access("T", "Integer"), access("T", "Largeint"), "0.573263888888889", "0.5733",
               access("T", "BCD"), access("T", "Boolean"), "1899-12-30 13:45:30", "Date:12/30/1899 1:45:30 PM",
               "1:45:30 PM"}},
        {"DT", {"2/29/2024 1:45:30 PM", access("DT", "Integer"), access("DT", "Largeint"), "45351.5732638889",
                "45351.5733", access("DT", "BCD"), access("DT", "Boolean"), "2024-02-29 13:45:30",
                "Date:2/29/2024 1:45:30 PM", "2/29/2024 1:45:30 PM"}},
        {"BY", {"\\x01\\x02\\x03\\x04", access("BY", "Integer"), access("BY", "Largeint"), access("BY", "Float"),
                access("BY", "Float"), access("BY", "BCD"), access("BY", "Boolean"), access("BY", "DateTime"),
                "Array Byte:4 bytes", "(BYTES)"}},
        {"VB", {"ab", access("VB", "Integer"), access("VB", "Largeint"), access("VB", "Float"),
                access("VB", "Float"), access("VB", "BCD"), access("VB", "Boolean"), access("VB", "DateTime"),
                "Array Byte:2 bytes", "(VARBYTES)"}},
        {"M", {"memo text", access("M", "Integer"), access("M", "Largeint"), access("M", "Float"),
               access("M", "Float"), access("M", "BCD"), access("M", "Boolean"), access("M", "DateTime"),
               "String:memo text", "(MEMO)"}},
        {"BL", {"\\x00\\x01", access("BL", "Integer"), access("BL", "Largeint"), access("BL", "Float"),
                access("BL", "Float"), access("BL", "BCD"), access("BL", "Boolean"), access("BL", "DateTime"),
                "Array Byte:2 bytes", "(BLOB)"}},
        {"G", {"GIF", access("G", "Integer"), access("G", "Largeint"), access("G", "Float"), access("G", "Float"),
               access("G", "BCD"), access("G", "Boolean"), access("G", "DateTime"), "Array Byte:3 bytes",
               "(GRAPHIC)"}},
        {"GU", {guid, "!'" + guid + "' is not a valid integer value", "!'" + guid + "' is not a valid integer value",
                "!'" + guid + "' is not a valid floating point value",
                "!'" + guid + "' is not a valid floating point value", "!" + guid + " is not a valid BCD value",
                "false", "!'" + guid + "' is not a valid date and time", "String:" + guid, guid}},
    };
    // Stops the test when a type was added to Defs without a row. It compares counts, not names.
    ASSERT_EQ(rows.size(), std::size(Defs));
    for (const Row& row : rows) {
        // Has to be an ASSERT: with a text too few, the loop below would index past the end of
        // expected.
        ASSERT_EQ(row.expected.size(), std::size(Getters));
        for (size_t column = 0; column < std::size(Getters); ++column) {
            SCOPED_TRACE(testing::Message() << row.field << "." << Getters[column].name);
            // The getter runs inside the lambda so that Outcome catches what it raises, and the
            // remaining columns are still checked after a refusal.
            EXPECT_EQ(Outcome([&] { return Getters[column].read(Field(row.field)); }), row.expected[column]);
        }
    }
}

// A date, a time and a date-time give one text whether it is handed back or
// written into a caller's string that already holds a longer one, set or
// null, with their own display format or the settings'.
TEST_F(FieldConversion, DateTimeTextsByValueAndIntoAStringAgree)
{
    // The last two cases set a display format but expect the same AsString as without one, since
    // that format belongs to DisplayText alone. DisplayText has no column here; its two forms are
    // only compared with each other.
    const struct {
        const char* field;
        const char* displayFormat;
        const char* asString; // "" when null
    } cases[] = {
        {"D", "", "2/29/2024"},
        {"T", "", "1:45:30 PM"},
        {"DT", "", "2/29/2024 1:45:30 PM"},
        {"DT", "yyyy-mm-dd hh:nn:ss.zzz", "2/29/2024 1:45:30 PM"},
        {"D", "dddd d mmmm yyyy", "2/29/2024"},
    };
    // The first pass reads set values, the second null ones. The values are assigned again in
    // both, so that Clear in the second pass has something to remove.
    for (bool null : {false, true}) {
        Field("D").SetAsDateTime(EncodeDate(2024, 2, 29));
        Field("T").SetAsDateTime(EncodeTime(13, 45, 30, 0));
        Field("DT").SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.field << " '" << c.displayFormat << "' null " << null);
            TField& field = Field(c.field);
            if (null)
                field.Clear();
            field.SetDisplayFormat(c.displayFormat);
            // Forty characters are more than the longest text here, "Thursday 29 February 2024"
            // with 25. A getter that wrote over the start without shortening the string would
            // leave some x behind.
            std::string into(40, 'x');
            field.AsString(into);
            EXPECT_EQ(field.AsString(), null ? "" : c.asString);
            EXPECT_EQ(into, field.AsString());
            // The call above has already shortened the string, so it is filled again to give
            // DisplayText the same long start.
            into.assign(40, 'x');
            field.DisplayText(into);
            EXPECT_EQ(into, field.DisplayText());
            // No edit format is set, so the editing text equals AsString even where a display
            // format is in force.
            EXPECT_EQ(field.Text(), field.AsString());
            field.SetDisplayFormat("");
        }
    }
}

// Works on the record as SetUp leaves it, so no field has been assigned yet.
TEST_F(FieldConversion, GettersOfNullFields)
{
    // Numbers read 0, texts "", Booleans false; only text fields refuse to
    // read "" as a number.
    for (const Def& def : Defs) {
        SCOPED_TRACE(def.name);
        TField& field = Field(def.name);
        EXPECT_TRUE(field.IsNull());
        EXPECT_TRUE(field.AsVariant().IsNull());
        // These types convert by parsing their text. A null one has the text "", which is no
        // number, so AsInteger raises an error instead of returning 0.
        bool text = def.type == TFieldType::ftString || def.type == TFieldType::ftFixedChar ||
                    def.type == TFieldType::ftWideString || def.type == TFieldType::ftGuid;
        // Left out of the checks for empty text because a null field of this kind can still
        // display a placeholder, as the last two lines of the test show.
        bool blobLike = def.type == TFieldType::ftBytes || def.type == TFieldType::ftVarBytes ||
                        def.type == TFieldType::ftMemo || def.type == TFieldType::ftBlob ||
                        def.type == TFieldType::ftGraphic;
        if (!blobLike) {
            EXPECT_EQ(field.AsString(), "");
            EXPECT_EQ(field.DisplayText(), "");
        }
        if (text) {
            // The types that remain for the branch below are the numeric ones: SI, I, WD, AI, LI,
            // F, C and B. Booleans, dates and times are excluded because they refuse AsInteger,
            // whatever they hold.
            EXPECT_EQ(Outcome([&] { return IntToStr(field.AsInteger()); }), "!'' is not a valid integer value");
        } else if (def.type != TFieldType::ftBoolean && !blobLike && def.type != TFieldType::ftDate &&
                   def.type != TFieldType::ftTime && def.type != TFieldType::ftDateTime) {
            EXPECT_EQ(field.AsInteger(), 0);
            EXPECT_EQ(field.AsFloat(), 0);
        }
    }
    EXPECT_FALSE(Field("BO").AsBoolean());
    EXPECT_EQ(Field("D").AsDateTime(), 0);
    // The placeholder of a null field is in mixed case. Once the field holds data it is in
    // capitals, "(MEMO)" and "(BYTES)" in GettersOfEachType.
    EXPECT_EQ(Field("M").DisplayText(), "(Memo)");
    EXPECT_EQ(Field("BY").DisplayText(), "(Bytes)");
}

// Runs one setter per case on a cleared field and compares what can be read back afterwards, or
// the error.
TEST_F(FieldConversion, SettersOfEachType)
{
    using Set = std::function<void(TField&)>;
    struct Case {
        const char* field;
        Set set;
        std::string expected; // AsString after, "null" when cleared, or "!" + error
    };
    // W counts characters, not bytes: ten two-byte letters fit size 10, and so do nine letters and
    // a four-byte emoji, while eleven letters are refused. Integer fields round halves to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4; Currency raw 25000 is 2.5 and also gives 2. B
    // rounds 0.125 up to 0.13. FC drops trailing blanks, BY fills up with zero bytes to its size,
    // and VB keeps the length it was given. D drops the time part of 45351.75.
    const std::vector<Case> cases = {
        {"S", [](TField& f) { f.SetAsString("abcdefghij"); }, "abcdefghij"},
        {"S", [](TField& f) { f.SetAsString("abcdefghijk"); }, "!Value of field 'S' is longer than its size (10)"},
        {"W", [](TField& f) { f.SetAsString("ÄÖÜäöüßéèê"); }, "ÄÖÜäöüßéèê"},
        {"W", [](TField& f) { f.SetAsString("äöüßé"); }, "äöüßé"},
        {"W", [](TField& f) { f.SetAsString("abcdefghi\xF0\x9F\x98\x80"); }, "abcdefghi\xF0\x9F\x98\x80"},
        {"W", [](TField& f) { f.SetAsString("ÄÖÜäöüßéèêx"); }, "!Value of field 'W' is longer than its size (10)"},
        {"S", [](TField& f) { f.SetAsString(""); }, ""},
        {"S", [](TField& f) { f.SetAsInteger(7); }, "7"},
        {"S", [](TField& f) { f.SetAsFloat(2.5); }, "2.5"},
        {"S", [](TField& f) { f.SetAsBoolean(true); }, "T"},
        {"S", [](TField& f) { f.SetAsDateTime(EncodeDate(2024, 2, 29)); }, "2/29/2024"},
        {"S", [](TField& f) { f.SetAsVariant(Variant(3.5)); }, "3.5"},
        {"FC", [](TField& f) { f.SetAsString("ab  "); }, "ab"},
        {"SI", [](TField& f) { f.SetAsInteger(-32768); }, "-32768"},
        {"SI", [](TField& f) { f.SetAsInteger(40000); },
         "!40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
        {"WD", [](TField& f) { f.SetAsInteger(-1); },
         "!-1 is not a valid value for field 'WD'. The allowed range is 0 to 65535"},
        {"I", [](TField& f) { f.SetAsString("abc"); }, "!'abc' is not a valid integer value for field 'I'"},
        {"I", [](TField& f) { f.SetAsString(""); }, "null"},
        {"I", [](TField& f) { f.SetAsString("12345678901"); },
         "!12345678901 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {"I", [](TField& f) { f.SetAsFloat(2.5); }, "2"},
        {"I", [](TField& f) { f.SetAsFloat(3.5); }, "4"},
        {"I", [](TField& f) { f.SetAsCurrency(Currency::FromRaw(25000)); }, "2"},
        {"I", [](TField& f) { f.SetAsBoolean(true); }, "!Cannot access field 'I' as type Boolean"},
        {"I", [](TField& f) { f.SetAsDateTime(1); }, "!Cannot access field 'I' as type DateTime"},
        {"I", [](TField& f) { f.SetAsVariant(Variant("12")); }, "12"},
        {"I", [](TField& f) { f.SetAsVariant(Variant("x")); },
         "!Could not convert variant of type (String) into type (Integer)"},
        {"I", [](TField& f) { f.SetAsVariant(Variant::Null()); }, "null"},
        {"LI", [](TField& f) { f.SetAsString("-9223372036854775808"); }, "-9223372036854775808"},
        {"LI", [](TField& f) { f.SetAsFloat(1e30); },
         "!1E30 is not a valid value for field 'LI'. The allowed range is -9223372036854775808 to "
         "9223372036854775807"},
        {"F", [](TField& f) { f.SetAsString("2,5"); }, "!'2,5' is not a valid floating point value for field 'F'"},
        {"F", [](TField& f) { f.SetAsString("1e3"); }, "1000"},
        {"F", [](TField& f) { f.SetAsDateTime(1.0); }, "!Cannot access field 'F' as type DateTime"},
        {"C", [](TField& f) { f.SetAsCurrency(Currency::FromRaw(12345)); }, "1.2345"},
        {"B", [](TField& f) { f.SetAsString("1.239"); }, "1.24"},
        {"B", [](TField& f) { f.SetAsString("x"); }, "!'x' is not a valid floating point value for field 'B'"},
        {"B", [](TField& f) { f.SetAsFloat(0.125); }, "0.13"},
        {"B", [](TField& f) { f.SetAsBoolean(false); }, "!Cannot access field 'B' as type Boolean"},
        {"BO", [](TField& f) { f.SetAsString("t"); }, "True"},
        {"BO", [](TField& f) { f.SetAsString("F"); }, "False"},
        {"BO", [](TField& f) { f.SetAsString("yes"); }, "!'yes' is not a valid boolean value for field 'BO'"},
        {"BO", [](TField& f) { f.SetAsInteger(1); }, "!Cannot access field 'BO' as type Integer"},
        {"BO", [](TField& f) { f.SetAsVariant(Variant("x")); },
         "!Could not convert variant of type (String) into type (Boolean)"},
        {"D", [](TField& f) { f.SetAsString("2/30/2024"); }, "!'2/30/2024' is not a valid date"},
        {"D", [](TField& f) { f.SetAsString("3/1/2024"); }, "3/1/2024"},
        {"D", [](TField& f) { f.SetAsFloat(45351.75); }, "2/29/2024"},
        {"T", [](TField& f) { f.SetAsString("25:00"); }, "!'25:00' is not a valid time"},
        {"T", [](TField& f) { f.SetAsString("13:05"); }, "1:05:00 PM"},
        {"DT", [](TField& f) { f.SetAsString("x"); }, "!'x' is not a valid date and time"},
        {"DT", [](TField& f) { f.SetAsVariant(Variant(45351.5)); }, "2/29/2024 12:00:00 PM"},
        {"BY", [](TField& f) { f.SetAsString("ab"); }, "ab\\x00\\x00"},
        {"BY", [](TField& f) { f.SetAsString("abcdef"); }, "!Value of field 'BY' is longer than its size (4)"},
        {"VB", [](TField& f) { f.SetAsString("abc"); }, "abc"},
        {"VB", [](TField& f) { f.SetAsString("abcdef"); }, "!Value of field 'VB' is longer than its size (4)"},
        {"M", [](TField& f) { f.SetAsInteger(1); }, "!Cannot access field 'M' as type Integer"},
        {"M", [](TField& f) { f.SetAsVariant(Variant(3.5)); }, "3.5"},
        {"M", [](TField& f) { f.SetAsString(""); }, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " -> " << c.expected);
        TField& field = Field(c.field);
        // Cases for the same field follow one another in one record. Without this, the value of an
        // earlier case would still be there after a refusal and break the null check below.
        field.Clear();
        std::string outcome = Outcome([&] {
            c.set(field);
            return field.IsNull() ? std::string("null") : Show(field.AsString());
        });
        EXPECT_EQ(outcome, c.expected);
        // One case expects an empty text. Index 0 of an empty std::string is the terminator, so
        // the test is valid there and simply false.
        if (c.expected[0] == '!') {
            EXPECT_TRUE(field.IsNull()) << "a refused value left something behind";
        }
    }
}

TEST_F(FieldConversion, RangesFormatsAndTexts)
{
    // The range and the edit format are set through the concrete class. The cast to a reference
    // throws std::bad_cast if the data set made a field of another class for I.
    auto& number = dynamic_cast<TIntegerField&>(Field("I"));
    // The limits set here replace those of the type, both in the check and in the message, which
    // names 1 to 10.
    number.SetMinValue(1);
    number.SetMaxValue(10);
    // If 11 were accepted, the lambda would return an empty text and the comparison would fail.
    EXPECT_EQ(Outcome([&] {
                  number.SetAsInteger(11);
                  return std::string();
              }),
              "!11 is not a valid value for field 'I'. The allowed range is 1 to 10");
    number.SetAsInteger(5);
    // Each format serves one reader: "000" turns 5 into "005" for DisplayText, "0.0" turns it into
    // "5.0" for Text, and AsString uses neither.
    number.SetDisplayFormat("000");
    number.SetEditFormat("0.0");
    EXPECT_EQ(number.DisplayText(), "005");
    EXPECT_EQ(number.Text(), "5.0");
    EXPECT_EQ(number.AsString(), "5");

    auto& flag = dynamic_cast<TBooleanField&>(Field("BO"));
    // The text for true comes first, the one for false second. Input may be shortened and in
    // another case, so "n" is read as Nein and "J" as Ja.
    flag.SetDisplayValues("Ja;Nein");
    flag.SetAsString("n");
    EXPECT_EQ(flag.AsString(), "Nein");
    flag.SetText("J");
    EXPECT_EQ(flag.DisplayText(), "Ja");

    // Without an edit format Text falls back on the settings' date format and not on the display
    // format, hence 9/3/2001.
    Field("D").SetDisplayFormat("yyyy-mm-dd");
    Field("D").SetAsDateTime(EncodeDate(2001, 9, 3));
    EXPECT_EQ(Field("D").DisplayText(), "2001-09-03");
    EXPECT_EQ(Field("D").Text(), "9/3/2001");

    // One handler serves both DisplayText and Text, and the flag tells which is asking. It reads
    // the value through AsString, which does not call the handler; asking for either of the other
    // two here would call it again.
    Field("S").OnGetText = [](TField& field, std::string& text, bool displayText) {
        text = (displayText ? "<" : "[") + field.AsString() + (displayText ? ">" : "]");
    };
    // The handler takes over the storing, so "ab" arrives as "abab". It has to store through
    // SetAsString, since SetText is what calls it.
    Field("S").OnSetText = [](TField& field, const std::string& text) { field.SetAsString(text + text); };
    Field("S").SetText("ab");
    EXPECT_EQ(Field("S").AsString(), "abab");
    EXPECT_EQ(Field("S").DisplayText(), "<abab>");
    EXPECT_EQ(Field("S").Text(), "[abab]");
}

TEST_F(FieldConversion, DataSizesOfTheNativeForms)
{
    // The sizes follow from type and declared size, not from a value, as the fields are still null
    // here. S with size 10 takes 10 x 4 + 1 = 41 bytes. VB needs two bytes more than its size of
    // 4, BY exactly 4. A date or a time takes 4 bytes, both together 8, and a memo reports 0.
    const std::pair<const char*, int> sizes[] = {
        {"S", 41}, {"SI", 2}, {"I", 4},  {"WD", 2}, {"AI", 4}, {"LI", 8}, {"F", 8},  {"C", 8},
        {"B", 34}, {"BO", 2}, {"D", 4},  {"T", 4},  {"DT", 8}, {"BY", 4}, {"VB", 6}, {"M", 0},
    };
    for (const auto& [name, size] : sizes)
        EXPECT_EQ(Field(name).DataSize(), size) << name;
    EXPECT_TRUE(Field("M").IsBlob());
    EXPECT_FALSE(Field("S").IsBlob());
    EXPECT_EQ(Field("I").Alignment(), TAlignment::taRightJustify);
    // The width of a text field comes from its declared size of 10, not from the 41 bytes of its
    // native form.
    EXPECT_EQ(Field("S").DisplayWidth(), 10);
}
