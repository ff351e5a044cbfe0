// A data source tells its data-change handler when its dataset opens, also
// when it opens again after a close: a status shown from that handler would
// otherwise stay empty after the first open, or keep the text of the table
// shown before.
#include "db/DataSetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavix::db;
using namespace tavix::db::test;

TEST(TarnBrowsingDataSource, EveryOpenTellsTheDataChange)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    TDataSource source;
    source.SetDataSet(&dataSet);
    std::vector<std::string> heard;
    source.OnStateChange = [&](TDataSource& sender) { heard.push_back("state " + std::to_string(int(sender.State()))); };
    source.OnDataChange = [&](TDataSource& sender, TField* field) {
        heard.push_back(std::string(field ? "field" : "data") + " in state " + std::to_string(int(sender.State())));
    };

    for (int round = 0; round < 2; ++round) {
        heard.clear();
        dataSet.Open();
        EXPECT_EQ(heard, (std::vector<std::string>{"state 1", "data in state 1"})) << "open " << round;
        heard.clear();
        dataSet.Close();
        EXPECT_EQ(heard, std::vector<std::string>{"state 0"}) << "close " << round;
    }

    dataSet.Open();
    // A disabled source that is enabled again shows the data anew too.
    source.SetEnabled(false);
    heard.clear();
    source.SetEnabled(true);
    EXPECT_EQ(heard, (std::vector<std::string>{"state 1", "data in state 1"}));
}
