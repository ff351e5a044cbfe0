// A detail dataset behind a master link: it follows every way the master
// moves with the right number of rows per master record, posts its own edit
// before the master leaves, lets go when the master closes, and hears nothing
// while it is closed itself.
#include "LinksFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Sets up customers as master and orders as detail, joined on CustID, and checks which orders
// remain visible as the master moves, edits, closes or reopens. A master change travels from the
// customers through their source to the master link inside the orders, whose handler counts it,
// settles a pending edit and goes to the first row; the orders' filter then compares each row with
// the current customer. A second source and a two-row grid link listen on the orders, to show that
// the detail's own controls are told. Tests start on customer 1, with three orders.
class DbLinksMasterDetail : public ::testing::Test {
protected:
    void SetUp() override
    {
        customers.FieldDefs().Add("CustID", TFieldType::ftInteger);
        customers.FieldDefs().Add("Name", TFieldType::ftString, 20);
        customers.Open();
        for (int id = 1; id <= 4; ++id)
            customers.AppendRecord({Variant(id), Variant("C" + std::to_string(id))});
        // Appending leaves the cursor on customer 4, so it is brought back before the orders are
        // linked.
        customers.First();
        customerSource.SetDataSet(&customers);

        orders.FieldDefs().Add("OrderID", TFieldType::ftInteger);
        orders.FieldDefs().Add("CustID", TFieldType::ftInteger);
        orders.FieldDefs().Add("Amount", TFieldType::ftInteger);
        orders.Open();
        // Customer 2 has no orders; customer 9 is not among the customers.
        const int owners[] = {1, 3, 1, 4, 9, 1, 4};
        int orderId = 100;
        // Numbers the orders 101 to 107 in list order; customer 1 gets 101, 103 and 106. They are
        // appended before the master is attached, while the filter still accepts all rows.
        for (int owner : owners)
            orders.AppendRecord({Variant(++orderId), Variant(owner), Variant(owner * 10)});
        orderSource.SetDataSet(&orders);
        orderGrid.SetDataSource(&orderSource);
        // Smaller than the three orders of customer 1, so the grid's row count can differ from the
        // dataset's.
        orderGrid.SetBufferCount(2);

        // A plain string whose assignment triggers nothing. The filter reads it for each row it
        // tests, so it is set before the link is connected.
        orders.detailFieldNames = "CustID";
        orders.SetMasterFields("CustID");
        orders.SetMasterSource(&customerSource);
    }

    // The owners of the detail's rows, walked from the first.
    std::vector<int> DetailOwners()
    {
        std::vector<int> owners;
        // Walking moves the detail's cursor, and First settles an edit that is still open on the
        // orders. The second First leaves the detail on its first visible row for the caller.
        for (orders.First(); !orders.Eof(); orders.Next())
            owners.push_back(orders.FieldByName("CustID")->AsInteger());
        orders.First();
        return owners;
    }

    int CurrentCustomer() { return customers.FieldByName("CustID")->AsInteger(); }

    // Destruction runs from the bottom up, so the grid link and the orders with their master link
    // are gone before the customers and their source.
    TCachedDataSet customers;
    TDataSource customerSource;
    DetailDataSet orders;
    TDataSource orderSource;
    FullRecordingLink orderGrid;
    // Visible orders per customer. They add up to 6 of the 7 rows, as order 105 belongs to
    // customer 9.
    const std::map<int, int> ordersOf = {{1, 3}, {2, 0}, {3, 1}, {4, 2}};
};

} // namespace

TEST_F(DbLinksMasterDetail, DetailFollowsEveryMoveOfTheMaster)
{
    EXPECT_EQ(orders.masterLink.Fields(), (std::vector<TField*>{customers.FieldByName("CustID")}));
    EXPECT_EQ(orders.masterLink.DetailDataSet(), &orders);
    ASSERT_EQ(CurrentCustomer(), 1);
    EXPECT_EQ(orders.RecordCount(), 3);

    struct Step {
        const char* name;
        std::function<void(TDataSet&)> move;
        int customer;
    };
    // The steps form a chain, each starting where the one before ended: after last on customer 4,
    // a move by -2 gives 2. Reordering them changes the expected customers.
    const Step steps[] = {
        {"next", [](TDataSet& d) { d.Next(); }, 2},
        {"next", [](TDataSet& d) { d.Next(); }, 3},
        {"next", [](TDataSet& d) { d.Next(); }, 4},
        {"prior", [](TDataSet& d) { d.Prior(); }, 3},
        {"first", [](TDataSet& d) { d.First(); }, 1},
        {"last", [](TDataSet& d) { d.Last(); }, 4},
        {"move by -2", [](TDataSet& d) { d.MoveBy(-2); }, 2},
        {"locate", [](TDataSet& d) { d.Locate("CustID", Variant(3), {}); }, 3},
        {"record number", [](TDataSet& d) { d.SetRecNo(1); }, 1},
        {"refresh", [](TDataSet& d) { d.Refresh(); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Taken before the move so that exactly one change per step can be demanded; even refresh,
        // which stays on customer 1, must bring one.
        int changesBefore = orders.masterChanges;
        orderGrid.calls.clear();
        step.move(customers);
        ASSERT_EQ(CurrentCustomer(), step.customer);
        EXPECT_EQ(orders.masterChanges, changesBefore + 1) << "one restriction per master move";
        int expected = ordersOf.at(step.customer);
        EXPECT_EQ(orders.RecordCount(), expected);
        // Builds as many copies of the customer's ID as orders are expected: {4, 4} for customer
        // 4, and an empty list for customer 2.
        EXPECT_EQ(DetailOwners(), std::vector<int>(size_t(expected), step.customer));
        EXPECT_EQ(orders.IsEmpty(), expected == 0);
        // The detail's own controls were told to show the new rows.
        EXPECT_NE(std::find(orderGrid.calls.begin(), orderGrid.calls.end(), "DataSetChanged"), orderGrid.calls.end());
        EXPECT_EQ(orderGrid.RecordCount(), std::min(expected, 2));
    }
}

TEST_F(DbLinksMasterDetail, MasterFieldChangesRestrictAgainOnlyForLinkingFields)
{
    int changesBefore = orders.masterChanges;
    customers.Edit();
    customers.FieldByName("Name")->SetAsString("renamed");
    // Read after Edit and the Name change, so the test does not fix how many changes starting an
    // edit brings.
    int afterEdit = orders.masterChanges;
    EXPECT_EQ(orders.RecordCount(), 3);
    // The new value is still unposted, yet the filter already reads it, so the detail shows the
    // two orders of customer 4.
    customers.FieldByName("CustID")->SetAsInteger(4);
    EXPECT_EQ(orders.masterChanges, afterEdit + 1) << "the linking field changed";
    EXPECT_EQ(DetailOwners(), (std::vector<int>{4, 4}));
    customers.FieldByName("Name")->SetAsString("again");
    EXPECT_EQ(orders.masterChanges, afterEdit + 1) << "another field of the master is no reason";
    // Cancel puts CustID back to 1, and the detail has to return to that customer's three orders.
    customers.Cancel();
    EXPECT_GT(orders.masterChanges, changesBefore);
    EXPECT_EQ(DetailOwners(), (std::vector<int>{1, 1, 1}));
}

TEST_F(DbLinksMasterDetail, DetailEditIsPostedBeforeTheMasterMoves)
{
    orders.Edit();
    orders.FieldByName("Amount")->SetAsInteger(555);
    // Moving the master posts the open order edit. Customer 2 has no orders, so the edited row is
    // hidden until First returns to customer 1.
    customers.Next();
    EXPECT_EQ(orders.State(), TDataSetState::dsBrowse);
    customers.First();
    EXPECT_EQ(orders.FieldByName("Amount")->AsInteger(), 555) << "the edit was posted, not lost";

    // An insert without a value for the linking field leaves the restriction.
    orders.Append();
    orders.FieldByName("OrderID")->SetAsInteger(900);
    orders.FieldByName("CustID")->SetAsInteger(2);
    // Posts the new order, which carries CustID 2 while customer 1 was current, so it turns up
    // under the customer just reached.
    customers.Next();
    EXPECT_EQ(CurrentCustomer(), 2);
    EXPECT_EQ(DetailOwners(), (std::vector<int>{2})) << "the appended order belongs to customer 2";
}

TEST_F(DbLinksMasterDetail, ClosingTheMasterLiftsTheRestrictionAndReopeningRestoresIt)
{
    // Starting from an empty detail makes the jump to 7 rows below unmistakable.
    customers.Next(); // customer 2: no orders
    EXPECT_TRUE(orders.IsEmpty());
    int disablesBefore = orders.masterDisables;
    customers.Close();
    EXPECT_EQ(orders.masterDisables, disablesBefore + 1);
    EXPECT_TRUE(orders.masterLink.Fields().empty());
    // With the master link inactive the filter accepts all rows, including the order of customer
    // 9.
    EXPECT_EQ(orders.RecordCount(), 7);
    customers.Open();
    EXPECT_EQ(CurrentCustomer(), 1);
    EXPECT_EQ(orders.RecordCount(), 3);

    // Disabling the master's source counts as the master going away.
    customerSource.SetEnabled(false);
    EXPECT_EQ(orders.RecordCount(), 7);
    customerSource.SetEnabled(true);
    EXPECT_EQ(orders.RecordCount(), 3);

    // No linking fields: no restriction.
    orders.SetMasterFields("");
    EXPECT_EQ(orders.RecordCount(), 7);
    orders.SetMasterFields("CustID");
    EXPECT_EQ(orders.RecordCount(), 3);
}

TEST_F(DbLinksMasterDetail, AClosedDetailHearsNothingAndFollowsWhenOpened)
{
    orders.Close();
    int changesBefore = orders.masterChanges;
    int disablesBefore = orders.masterDisables;
    customers.Next();
    customers.Next();
    customers.Close();
    customers.Open();
    // The master ends on customer 4 while the detail is closed. Opening the detail must apply that
    // position, although none of the moves were counted.
    customers.Last();
    EXPECT_EQ(orders.masterChanges, changesBefore);
    EXPECT_EQ(orders.masterDisables, disablesBefore);
    orders.Open();
    EXPECT_EQ(DetailOwners(), (std::vector<int>{4, 4}));
}

TEST_F(DbLinksMasterDetail, UnknownMasterFieldIsReported)
{
    try {
        orders.SetMasterFields("Nope");
        FAIL() << "an unknown master field was accepted";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'Nope' not found");
    }
    // SetUp had linked CustID, so the failed call does not leave the earlier field in place.
    EXPECT_TRUE(orders.masterLink.Fields().empty());
    // The base detail link names no dataset of its own.
    TDetailDataLink plain;
    EXPECT_EQ(plain.DetailDataSet(), nullptr);
}
