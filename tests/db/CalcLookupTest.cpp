// Calculated fields follow the record on every scroll and every edit, and a
// lookup field reads its value from a second dataset without moving it.
#include "DataSetFixture.h"

#include "platform/db/FieldClasses.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Checks fields whose values are not stored but derived: calculated ones filled by OnCalcFields
// and lookup ones fetched from another dataset. AddField builds a field of the wanted kind, hands
// its ownership to the dataset and returns a plain pointer for further setup. Fields are added
// before Open, and the tests then move, edit, post or cancel and compare the derived value with
// the data fields it depends on.
TField* AddField(TDataSet& dataSet, TFieldType type, const std::string& name, TFieldKind kind, int size = 0)
{
    auto field = CreateFieldOfType(type, name, size);
    field->SetFieldKind(kind);
    return dataSet.AddField(std::move(field));
}

// Gives each test six rows with ID and Name as data and two fields computed from them. The fields
// and the handler are in place before Open, so the appended rows pass only ID and Name and get the
// rest from the handler. SetUp ends on row 1, where Twice is 2.
class CalcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddField(dataSet, TFieldType::ftInteger, "ID", TFieldKind::fkData);
        AddField(dataSet, TFieldType::ftString, "Name", TFieldKind::fkData, 20);
        AddField(dataSet, TFieldType::ftInteger, "Twice", TFieldKind::fkCalculated);
        AddField(dataSet, TFieldType::ftString, "Label", TFieldKind::fkCalculated, 30);
        // The handler reads data fields and writes only calculated ones, so its result depends on
        // nothing but the record it is called for.
        dataSet.OnCalcFields = [this](TDataSet& ds) {
            ++calculations;
            ds.FieldByName("Twice")->SetAsInteger(ds.FieldByName("ID")->AsInteger() * 2);
            ds.FieldByName("Label")->SetAsString(ds.FieldByName("Name")->AsString() + "!");
        };
        dataSet.Open();
        for (int id = 1; id <= 6; ++id)
            dataSet.AppendRecord({Variant(id), Variant("R" + std::to_string(id))});
        dataSet.First();
    }

    TCachedDataSet dataSet;
    int calculations = 0;
};

} // namespace

TEST_F(CalcTest, RecomputedOnEveryScroll)
{
    TDataSource source;
    source.SetDataSet(&dataSet);
    RecordingLink link;
    link.SetDataSource(&source);
    // A window of three rows over six records has to shift during the walk, so buffers are reused
    // for other records and a stale value would show.
    link.SetBufferCount(3);
    for (int id = 1; id <= 6; ++id) {
        EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), id * 2);
        EXPECT_EQ(dataSet.FieldByName("Label")->AsString(), "R" + std::to_string(id) + "!");
        dataSet.Next();
    }
    // The last Next of the loop above ran past the end and left record 6 current, so the way back
    // starts there.
    for (int id = 6; id >= 1; --id) {
        EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), id * 2);
        dataSet.Prior();
    }
    // Every row of the window carries its own calculated values.
    dataSet.Last();
    for (int row = 0; row < link.RecordCount(); ++row) {
        // Field reads follow the link's active row, so this compares values row by row without
        // scrolling the dataset.
        link.SetActiveRecord(row);
        EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), dataSet.FieldByName("ID")->AsInteger() * 2);
    }
    EXPECT_TRUE(dataSet.FieldByName("Twice")->Calculated());
    // Data fields are numbered from 1; a negative number sets calculated fields apart from them.
    EXPECT_LT(dataSet.FieldByName("Twice")->FieldNo(), 0);
}

TEST_F(CalcTest, RecomputedWhenADataFieldChangesWhileEditing)
{
    dataSet.Edit();
    dataSet.FieldByName("ID")->SetAsInteger(50);
    EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), 100);
    // Cancel brings ID back to 1, and Twice must follow it to 2 rather than keep the 100 from the
    // dropped edit.
    dataSet.Cancel();
    EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), 2);

    // Without automatic calculation, setting ID to 50 leaves Twice at the old 2; the post brings
    // it to 100.
    dataSet.SetAutoCalcFields(false);
    dataSet.Edit();
    dataSet.FieldByName("ID")->SetAsInteger(50);
    EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), 2) << "AutoCalcFields off waits for the post";
    dataSet.Post();
    EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), 100);
}

TEST_F(CalcTest, NewRecordsStartWithoutCalculatedValues)
{
    dataSet.Append();
    EXPECT_TRUE(dataSet.FieldByName("Twice")->IsNull());
    // Twice is null on the fresh record until this assignment triggers the calculation.
    dataSet.FieldByName("ID")->SetAsInteger(7);
    EXPECT_EQ(dataSet.FieldByName("Twice")->AsInteger(), 14);
    dataSet.Post();
    // Name was never set and reads as an empty string, so only the "!" remains.
    EXPECT_EQ(dataSet.FieldByName("Label")->AsString(), "!");
}

TEST(LookupField, ReadsTheSecondDatasetWithoutMovingIt)
{
    TCachedDataSet customers;
    customers.FieldDefs().Add("CustID", TFieldType::ftInteger);
    customers.FieldDefs().Add("CustName", TFieldType::ftString, 20);
    customers.Open();
    customers.AppendRecord({Variant(10), Variant("Ada")});
    customers.AppendRecord({Variant(20), Variant("Brian")});
    customers.AppendRecord({Variant(30), Variant("Chen")});
    customers.First();
    // Customers is parked on Brian, who is neither first nor last and matches none of the orders
    // below, so a lookup that moved the cursor would be noticed.
    customers.Next();

    TCachedDataSet orders;
    AddField(orders, TFieldType::ftInteger, "OrderID", TFieldKind::fkData);
    AddField(orders, TFieldType::ftInteger, "CustID", TFieldKind::fkData);
    TField* customer = AddField(orders, TFieldType::ftString, "Customer", TFieldKind::fkLookup, 20);
    // KeyFields names the field in orders, LookupKeyFields the one it is matched with in
    // customers, and the result field supplies the value. Both keys happen to be called CustID.
    customer->SetLookupDataSet(&customers);
    customer->SetKeyFields("CustID");
    customer->SetLookupKeyFields("CustID");
    customer->SetLookupResultField("CustName");
    orders.Open();
    orders.AppendRecord({Variant(1), Variant(30)});
    orders.AppendRecord({Variant(2), Variant(10)});
    orders.AppendRecord({Variant(3), Variant(99)});
    orders.AppendRecord({Variant(4), Variant::Null()});
    orders.First();

    // Order 1 has key 30 and order 2 key 10. Key 99 has no customer and order 4 has no key; both
    // must give null, not an error.
    const char* expected[] = {"Chen", "Ada", nullptr, nullptr};
    for (const char* name : expected) {
        if (name) {
            EXPECT_EQ(customer->AsString(), name);
        } else {
            EXPECT_TRUE(customer->IsNull()) << "no customer for order " << orders.FieldByName("OrderID")->AsInteger();
        }
        orders.Next();
    }
    EXPECT_EQ(customers.FieldByName("CustName")->AsString(), "Brian") << "the lookup dataset kept its record";

    // Changing the key while editing looks the value up again.
    orders.First();
    orders.Edit();
    orders.FieldByName("CustID")->SetAsInteger(20);
    EXPECT_EQ(customer->AsString(), "Brian");
    orders.Post();
    EXPECT_EQ(customer->AsString(), "Brian");
    EXPECT_EQ(customers.FieldByName("CustID")->AsInteger(), 20);
    // A step forward from Brian must reach Chen, which shows that the position itself was kept and
    // not just the values on display.
    customers.Next();
    EXPECT_EQ(customers.FieldByName("CustName")->AsString(), "Chen");

    // A closed lookup dataset leaves the field null.
    customers.Close();
    // Refresh makes the field look its value up again; the open dataset would otherwise have no
    // reason to drop Brian.
    orders.Refresh();
    EXPECT_TRUE(customer->IsNull());
}

TEST(LookupField, IncompleteDefinitionIsRefusedAtOpen)
{
    TCachedDataSet orders;
    AddField(orders, TFieldType::ftInteger, "CustID", TFieldKind::fkData);
    TField* customer = AddField(orders, TFieldType::ftString, "Customer", TFieldKind::fkLookup, 20);
    // Only the key is given; the lookup dataset, its key and the result field are left unset.
    customer->SetKeyFields("CustID");
    try {
        orders.Open();
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Lookup information for field 'Customer' is incomplete");
    }
    // The refused open must leave the dataset closed, not half open.
    EXPECT_FALSE(orders.Active());
}
