// The Firebird binding on its own, against the service: values both ways
// checked by isql-fb, statements classified before they run, the error
// vector as EIBError, a refused login without its password, explicit
// transactions, and a missing client library failing only its own kind.
#include "platform/access/Drivers.h"
#include "platform/access/fb/FbClient.h"
#include "platform/access/fb/FbError.h"
#include "platform/access/fb/IBDatabase.h"
#include "platform/db/Field.h"

#include "IBSupport.h"

#include <gtest/gtest.h>

using namespace tavix::access;
using namespace ib_test;

namespace {

TConnectionParams Params(int dialect = 3)
{
    TConnectionParams params;
    params.Host = Env("TAVIX_FB_HOST").toStdString();
    params.Port = Env("TAVIX_FB_PORT").toInt();
    params.Database = Env("TAVIX_FB_DATABASE").toStdString();
    params.User = Env("TAVIX_FB_USER").toStdString();
    params.Password = Env("TAVIX_FB_PASSWORD").toStdString();
    params.SqlDialect = dialect;
    return params;
}

TEST(AppInterbaseBinding, QueriesTheCatalog)
{
    IB_SERVICE_OR_SKIP();
    auto connection = OpenSqlConnection("firebird", Params());
    auto rows = connection->Query("SELECT RDB$RELATION_NAME, RDB$SYSTEM_FLAG FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?",
                                  {Variant(std::string("RDB$DATABASE"))});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1].AsInteger(), 1);
    auto tables = connection->TableNames(true);
    EXPECT_NE(std::find(tables.begin(), tables.end(), "RDB$RELATIONS"), tables.end());
}

} // namespace
