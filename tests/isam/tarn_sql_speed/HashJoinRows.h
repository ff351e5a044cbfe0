// What a join served by a hash table must give: the rows, in their order, of
// the nested loop that filters the inner cursor for each outer row, and
// sqlite3's rows where the engine's rules are sqlite3's.
#pragma once

#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarn::test::sqljoins {

inline void ExpectNestedLoopRows(TJoinDatabases& dbs, const std::string& sql, const TRows& hashed,
                                 const TRows& nestedLoop, bool bySqlite)
{
    EXPECT_FALSE(hashed.empty());
    EXPECT_EQ(hashed, nestedLoop);
    if (bySqlite) {
        TRows sorted = hashed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, dbs.Sqlite(ForSqlite(sql)));
    }
}

} // namespace tarn::test::sqljoins
