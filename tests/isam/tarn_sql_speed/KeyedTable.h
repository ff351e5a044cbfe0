// The keyed table several statement tests start from, in both engines.
#pragma once

#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <cstdint>
#include <vector>

namespace tarn::test::sqljoins {

// T (ID, K, V) keyed by ID with an index on K: row i has K = i * 7919 mod
// `keys` (spread out of ID order, each K shared by rows / keys rows) and
// V = 3i; appended through the engine's cursor and inserted into sqlite3.
inline void FillKeyedTable(TJoinDatabases& dbs, int32_t rows, int32_t keys)
{
    dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
    dbs.Both("CREATE INDEX T_K ON T (K)");
    dbs.OracleOnly("BEGIN");
    auto cursor = dbs.Db.Open("T", true);
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    for (int32_t i = 1; i <= rows; ++i)
        dbs.AppendBoth(*cursor, record, "T", {i, i * 7919 % keys, i * 3});
    dbs.OracleOnly("COMMIT");
    cursor->CloseCursor();
}

} // namespace tarn::test::sqljoins
