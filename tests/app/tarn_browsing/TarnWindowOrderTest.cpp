// The engine window's per-table state: an order chosen for one table stays
// with it and never reaches the next table opened in the same window.
#include "app/app_tarn/TarnWindowSupport.h"

#include <QListWidget>

using namespace tavix::app;
using namespace tavix::app::testing;

namespace {

class TarnBrowsingWindowOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeSampleTable(Tables.Path(), "CUSTOMER");
        MakeSampleTable(Tables.Path(), "ORDERS");
    }

    static void Select(TfrmDBTarn& window, const QString& name)
    {
        const QList<QListWidgetItem*> found = window.lbDBIServer->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        window.lbDBIServer->setCurrentItem(found.front());
        window.cbDBIServerChange(window.lbDBIServer);
    }

    tarn::test::TTablesFolder Tables;
};

} // namespace

TEST_F(TarnBrowsingWindowOrder, AnOrderChosenForOneTableIsNotCarriedToTheNext)
{
    auto window = OpenWindow(Tables.Path());
    Select(*window, "CUSTOMER");
    window->SetOrder("BYNAME");
    ASSERT_EQ(window->tblData.IndexName(), "BYNAME");

    // ORDERS has no index of that name: it opens in its own order.
    EXPECT_NO_THROW(Select(*window, "ORDERS"));
    EXPECT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.TableName(), "ORDERS");
    EXPECT_EQ(window->tblData.IndexName(), "");
    std::vector<std::string> shown, dumped;
    for (const auto& row : DataSetRows(window->tblData))
        shown.push_back(row.front());
    for (const auto& row : DumpRows(Tables.Path(), "ORDERS"))
        dumped.push_back(row.front());
    EXPECT_EQ(shown, dumped);

    // An order of ORDERS, then back to CUSTOMER: again the table's own order.
    window->SetOrder("BYCUSTOMER");
    EXPECT_NO_THROW(Select(*window, "CUSTOMER"));
    EXPECT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.IndexName(), "");
}
