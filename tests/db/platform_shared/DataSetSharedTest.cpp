// What the shared pieces add to the dataset framework: Lookup of several
// result fields answering a variant array, and the stand-ins of the published
// TableName and SQL properties.
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/VariantArray.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using tavix::sys::Variant;
using tavix::sys::VarArrayGet;
using tavix::sys::TVarType;

namespace {

class PlatformSharedDataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        people.FieldDefs().Add("ID", TFieldType::ftInteger);
        people.FieldDefs().Add("Name", TFieldType::ftString, 20);
        people.FieldDefs().Add("City", TFieldType::ftString, 20);
        people.Open();
        people.AppendRecord({Variant(1), Variant("Anna"), Variant("Oslo")});
        people.AppendRecord({Variant(2), Variant("Bert"), Variant::Null()});
        people.First();
    }
    TCachedDataSet people;
};

} // namespace

TEST_F(PlatformSharedDataSet, LookupOfSeveralFieldsGivesAnArray)
{
    const Variant both = people.Lookup("ID", {Variant(2)}, "Name;City;ID");
    ASSERT_EQ(both.VarType(), TVarType::varVariantArray);
    EXPECT_EQ(tavix::sys::VarArrayHighBound(both, 1), 2);
    EXPECT_EQ(VarArrayGet(both, {0}).AsString(), "Bert");
    EXPECT_TRUE(VarArrayGet(both, {1}).IsNull());
    EXPECT_EQ(VarArrayGet(both, {2}).AsInteger(), 2);
    // One field stays a plain value; no match stays Null; the cursor stays.
    EXPECT_EQ(people.Lookup("ID", {Variant(1)}, "City").AsString(), "Oslo");
    EXPECT_TRUE(people.Lookup("ID", {Variant(9)}, "Name;City").IsNull());
    EXPECT_EQ(people.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(PlatformSharedDataSet, PublishedTableNameAndSQL)
{
    TDataSet& base = people;
    EXPECT_EQ(base.PublishedTableName(), "");
    EXPECT_EQ(base.PublishedSQL(), "");
    people.SetPublishedTableName("customer");
    people.SetPublishedSQL("select * from customer");
    EXPECT_EQ(base.PublishedTableName(), "customer");
    EXPECT_EQ(base.PublishedSQL(), "select * from customer");
}
