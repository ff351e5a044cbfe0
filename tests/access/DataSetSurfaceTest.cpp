// What the datasets show without a server: the published table name and
// SQL text that readers look up, the query's parameters by name, and a
// clear error when no connection is assigned.
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/SqlTable.h"
#include "platform/db/DBError.h"

#include <gtest/gtest.h>

namespace tavix::test {
namespace {

using namespace tavix::access;

TEST(AccessSqlDataSetSurface, PublishedNamesParametersAndMissingConnection)
{
    TSqlQuery query;
    query.SetName("qrySQL");
    query.SetSQL("SELECT * FROM t WHERE a = :a AND b = :B OR a = :A -- :c\n AND d = ':d'");
    EXPECT_EQ(query.PublishedSQL(), query.SQL());
    ASSERT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.Params()[0].Name(), "a");
    EXPECT_EQ(query.Params()[1].Name(), "B");
    query.ParamByName("a").SetAsInteger(7);
    // A new text keeps the values of the names it still uses.
    query.SetSQL("SELECT :a, :e");
    ASSERT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.ParamByName("a").AsInteger(), 7);
    EXPECT_TRUE(query.ParamByName("e").IsNull());
    try {
        query.Open();
        FAIL() << "opened without a connection";
    } catch (const tavix::db::EDatabaseError& error) {
        EXPECT_STREQ(error.what(), "qrySQL: No connection is assigned");
    }
    EXPECT_FALSE(query.Active());

    TSqlTable table;
    table.SetTableName("x'; DROP TABLE y; --");
    EXPECT_EQ(table.PublishedTableName(), "x'; DROP TABLE y; --");
    EXPECT_EQ(table.PublishedSQL(), "");
    EXPECT_THROW(table.Open(), tavix::db::EDatabaseError);
}

} // namespace
} // namespace tavix::test
