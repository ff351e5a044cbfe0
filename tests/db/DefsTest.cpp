// Field and index definitions: numbering, lookups by name, default fields
// made from definitions, and the index search by leading fields.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

// Covers the definition lists a dataset works from. Field definitions get their numbers in order
// of addition and turn into field objects at open, while index definitions are searched by the
// fields they cover. Names are matched without regard to case throughout, and the lookups come in
// pairs: one kind reports a miss through its result, the other throws.
TEST(FieldDefs, NumberedInOrderAndFoundWithoutCase)
{
    TFieldDefs defs;
    defs.Add("ID", TFieldType::ftInteger, 0, true);
    defs.Add("Name", TFieldType::ftString, 30);
    EXPECT_EQ(defs.Count(), 2);
    // Numbers start at 1, so the second definition is 2, while IndexOf uses -1 for a miss.
    EXPECT_EQ(defs.Find("name").FieldNo, 2);
    EXPECT_TRUE(defs.Find("id").Required);
    EXPECT_EQ(defs.IndexOf("Other"), -1);
    try {
        defs.Find("Other");
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'Other' not found");
    }
    try {
        // Uniqueness ignores case too: NAME collides with Name, and the message quotes the
        // spelling just offered.
        defs.Add("NAME", TFieldType::ftString, 5);
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Duplicate field name 'NAME'");
    }
}

TEST(FieldDefs, DefaultFieldsComeAndGoWithOpenAndClose)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    // Add returns the new definition, which lets the precision be set in place.
    dataSet.FieldDefs().Add("Amount", TFieldType::ftBCD, 2).Precision = 10;
    dataSet.FieldDefs().Add("Shape", TFieldType::ftADT);
    dataSet.Open();
    EXPECT_TRUE(dataSet.DefaultFields());
    EXPECT_EQ(dataSet.FieldCount(), 2) << "a type without a field class gets no field";
    EXPECT_EQ(dataSet.FieldByName("Amount")->Size(), 2);
    EXPECT_EQ(dataSet.FieldByName("Amount")->FieldNo(), 2);
    dataSet.Close();
    // Default fields belong to the open dataset. After Close a field pointer from before must not
    // be used, and a lookup by name throws.
    EXPECT_EQ(dataSet.FieldCount(), 0);
    try {
        dataSet.FieldByName("ID");
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'ID' not found");
    }
}

TEST(IndexDefs, GetIndexForFieldsPrefersExactThenLeadingFields)
{
    TIndexDefs defs;
    defs.Add("ByNameCity", "Name;City", {});
    defs.Add("ByNameDesc", "Name", {TIndexOption::ixDescending});
    defs.Add("ByCityCI", "City", {TIndexOption::ixCaseInsensitive});
    defs.Add("ByName", "Name", {TIndexOption::ixUnique});
    defs.Add("ByExpr", "Upper(Name)", {TIndexOption::ixExpression});
    defs.Add("PK", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
    struct Case {
        const char* fields;
        bool caseInsensitive;
        const char* expected; // nullptr: none
    };
    // For "Name" the descending index is passed over although it was added first, and ByName wins.
    // "City" accepts a case-insensitive index even when none was asked for, but "Name" with that
    // demand finds nothing. "Na" and "Name;Ci" show that whole field names are compared, not text
    // prefixes, and an expression index is not found by its text.
    const Case cases[] = {
        {"Name", false, "ByName"},          {"name;city", false, "ByNameCity"}, {"Name;Ci", false, nullptr},
        {"City", false, "ByCityCI"},        {"City", true, "ByCityCI"},         {"Name", true, nullptr},
        {"Upper(Name)", false, nullptr},    {"ID", false, "PK"},                {"Na", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        TIndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
        if (c.expected) {
            ASSERT_NE(def, nullptr);
            EXPECT_EQ(def->Name, c.expected);
        } else {
            EXPECT_EQ(def, nullptr);
        }
    }
    defs.Clear();
    defs.Add("ByNameCity", "Name;City", {});
    EXPECT_EQ(defs.GetIndexForFields("Name", false)->Name, "ByNameCity") << "leading fields serve when no exact one";
    try {
        // City is covered by the index but only in second place, so it cannot serve as a leading
        // field.
        defs.FindIndexForFields("City");
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "No index for fields 'City'");
    }
    try {
        defs.Find("Nope");
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Index 'Nope' not found");
    }
    EXPECT_THROW(defs.Add("BYNAMECITY", "X", {}), EDatabaseError);
}
