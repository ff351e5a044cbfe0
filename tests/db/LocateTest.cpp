// Locate and Lookup by record scan: case, partial keys, several fields,
// Null keys, filters in force, and the cursor left alone by Lookup and by a
// failed Locate.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Checks where a search lands and what it leaves behind, using six fixed people whose ids follow
// the order of insertion. The fixture opens a new table for each test and ends on record 6. The
// table-driven tests compare the current id after each search, so an expected id also tells which
// of several matching records comes first. The last test stands on record 2 instead, because
// Lookup may answer values but must not move.
constexpr TLocateOption CI = TLocateOption::loCaseInsensitive;
constexpr TLocateOption PK = TLocateOption::loPartialKey;

class LocateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        people.FieldDefs().Add("ID", TFieldType::ftInteger);
        people.FieldDefs().Add("Name", TFieldType::ftString, 20);
        people.FieldDefs().Add("City", TFieldType::ftString, 20);
        people.FieldDefs().Add("Age", TFieldType::ftInteger);
        people.Open();
        const Variant null = Variant::Null();
        // The rows are near misses of each other: "Anna" and "ANNA" differ only in case, "anton"
        // shares two letters with them, "Ann*" holds a literal asterisk, and records 2 and 6 each
        // have one Null.
        people.AppendRecord({Variant(1), Variant("Anna"), Variant("Oslo"), Variant(30)});
        people.AppendRecord({Variant(2), Variant("anton"), Variant("Bergen"), null});
        people.AppendRecord({Variant(3), Variant("Bert"), Variant("Oslo"), Variant(41)});
        people.AppendRecord({Variant(4), Variant("ANNA"), Variant("Bergen"), Variant(30)});
        people.AppendRecord({Variant(5), Variant("Björn"), Variant("Tromsø"), Variant(25)});
        people.AppendRecord({Variant(6), Variant("Ann*"), null, Variant(19)});
        people.Last();
    }

    int CurrentId() { return people.FieldByName("ID")->AsInteger(); }

    TCachedDataSet people;
};

} // namespace

TEST_F(LocateTest, TableOfKeysAndOptions)
{
    const Variant null = Variant::Null();
    struct Case {
        const char* fields;
        // One value for each field named in the semicolon-separated list, in the same order.
        TVariantArray values;
        TLocateOptions options;
        int found; // 0: not found
    };
    // The scan starts at the first record: "an" finds anton (2) when case counts, but Anna (1)
    // when it does not. A partial key applies to each string field, so "an" with "berg" passes
    // over Anna in Oslo and stops at 2. An empty partial key fits the first record, the text "41"
    // matches an integer, and a Null key matches only a Null field.
    const Case cases[] = {
        {"Name", {Variant("Anna")}, {}, 1},
        {"Name", {Variant("anna")}, {}, 0},
        {"Name", {Variant("anna")}, {CI}, 1},
        {"Name", {Variant("ANNA")}, {}, 4},
        {"Name", {Variant("An")}, {}, 0},
        {"Name", {Variant("An")}, {PK}, 1},
        {"Name", {Variant("an")}, {PK}, 2},
        {"Name", {Variant("AN")}, {PK}, 4},
        {"Name", {Variant("an")}, {CI, PK}, 1},
        {"Name", {Variant("BJÖRN")}, {CI}, 5},
        {"Name", {Variant("Ann*")}, {}, 6},
        {"Name", {Variant("")}, {PK}, 1},
        {"Name;City", {Variant("Anna"), Variant("Bergen")}, {}, 0},
        {"Name;City", {Variant("ANNA"), Variant("Bergen")}, {}, 4},
        {"Name;City", {Variant("anna"), Variant("bergen")}, {CI}, 4},
        {"Name;City", {Variant("an"), Variant("berg")}, {CI, PK}, 2},
        {"City;Age", {Variant("Oslo"), Variant(41)}, {}, 3},
        {"City;Age", {Variant("Bergen"), Variant(30)}, {}, 4},
        {"Age", {Variant(30)}, {}, 1},
        {"Age", {Variant("41")}, {}, 3},
        {"Age", {null}, {}, 2},
        {"City", {null}, {}, 6},
        {"Name;Age", {Variant("anton"), null}, {}, 2},
        {"Name;Age", {Variant("Anna"), null}, {}, 0},
        {"Name", {Variant("Zed")}, {CI, PK}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fields << " " << tavix::sys::VarToStr(c.values[0]));
        // Back to record 6 before each case, so a failure is recognised by the id 6. Where 6 is
        // also the expected match, the returned bool tells the two apart.
        people.Last();
        bool found = people.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.found != 0);
        EXPECT_EQ(CurrentId(), c.found != 0 ? c.found : 6) << "a failed Locate keeps the record";
    }
}

TEST_F(LocateTest, FindsOnlyRecordsThatPassTheFilter)
{
    people.SetOnFilterRecord([](TDataSet& ds, bool& accept) { accept = ds.FieldByName("ID")->AsInteger() != 1; });
    people.SetFiltered(true);
    // Without the filter this key would stop at record 1; with it, the next match is ANNA, record
    // 4.
    EXPECT_TRUE(people.Locate("Name", Variant("anna"), {CI}));
    EXPECT_EQ(CurrentId(), 4);
    // Record 1 is still in the table, but a rejected record counts as not found and the cursor
    // stays on 4.
    EXPECT_FALSE(people.Locate("ID", Variant(1), {}));
    EXPECT_EQ(CurrentId(), 4);
}

TEST_F(LocateTest, UnknownFieldIsReported)
{
    try {
        people.Locate("Nope", Variant(1), {});
        // Reached only when Locate did not throw; FAIL returns from the test and is not caught
        // below.
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'Nope' not found");
    }
}

TEST_F(LocateTest, LookupAnswersValuesWithoutMoving)
{
    const Variant null = Variant::Null();
    struct Case {
        const char* keys;
        TVariantArray values;
        const char* result;
        const char* expected; // nullptr: Null
    };
    // Lookup is given no options here, so "anna" matches nobody. Null is the answer both for that
    // miss and for anton, who is found but has no age.
    const Case cases[] = {
        {"Name", {Variant("Bert")}, "City", "Oslo"},
        {"City;Age", {Variant("Bergen"), Variant(30)}, "Name", "ANNA"},
        {"Age", {null}, "Name", "anton"},
        {"Name", {Variant("anna")}, "City", nullptr},
        {"Name", {Variant("Björn")}, "Age", "25"},
        {"Name", {Variant("anton")}, "Age", nullptr},
    };
    people.First();
    people.Next();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Variant value = people.Lookup(c.keys, c.values, c.result);
        if (c.expected) {
            EXPECT_EQ(tavix::sys::VarToStr(value), c.expected);
        } else {
            EXPECT_TRUE(value.IsNull());
        }
        EXPECT_EQ(CurrentId(), 2);
    }
    TVariantArray several;
    // The bool separates a miss from a found Null, which Lookup's single value cannot do. Values
    // come in the order of the result fields.
    ASSERT_TRUE(people.LookupValues("ID", {Variant(3)}, "Name;City", several));
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several[0].AsString(), "Bert");
    EXPECT_EQ(several[1].AsString(), "Oslo");
    EXPECT_FALSE(people.LookupValues("ID", {Variant(99)}, "Name;City", several));
    // A miss also empties the array, so the values of record 3 do not linger.
    EXPECT_TRUE(several.empty());
    // The cursor is back on the record for the next move.
    people.Next();
    EXPECT_EQ(CurrentId(), 3);
}
