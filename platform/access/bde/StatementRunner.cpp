// Running a query's SQL on the local engine or on the server binding.

#include "platform/access/bde/StatementRunner.h"

#include "platform/access/core/SqlConnection.h"
#include "platform/sys/Variant.h"

namespace tavix::access::bde {

// The server path ignores the live argument and turns each value into text, with null kept as an
// empty TDbfValue. Only the local engine is passed the flag.
TLocalSqlResult TStatementRunner::Run(bool live) {
    if (!database_.Connected())
        database_.Open();
    if (TSqlConnection* server = database_.Connection()) {
        auto st = server->Prepare(SQL);
        TLocalSqlResult r;
        // The column list, read before Execute, decides whether rows are fetched or a count of
        // changed rows is taken.
        for (const auto& c : st->Columns())
            r.Columns.push_back(c.Name);
        r.ReturnsRows = !r.Columns.empty();
        st->Execute();
        if (r.ReturnsRows) {
            std::vector<TSqlRow> rows;
            while (st->Fetch(256, rows) > 0) {
                for (const auto& row : rows) {
                    std::vector<TDbfValue> out;
                    for (const auto& v : row)
                        out.push_back(v.IsClear() ? TDbfValue{} : TDbfValue(tavix::sys::VarToStr(v)));
                    r.Rows.push_back(std::move(out));
                }
                // Empties the batch so that rows already copied are not copied again in the next
                // round.
                rows.clear();
            }
        } else {
            r.RowsAffected = int(st->RowsAffected());
        }
        return r;
    }
    return Local().Run(SQL, live);
}

// Call only once the database is open, because its folder is not known before. The engine is then
// kept for later statements.
TLocalSql& TStatementRunner::Local() {
    if (!local_)
        local_ = std::make_unique<TLocalSql>(database_.Directory(), database_.DefaultDriver());
    return *local_;
}

bool TStatementRunner::ReturnsRows() {
    if (!database_.Connected())
        database_.Open();
    if (TSqlConnection* server = database_.Connection())
        return !server->Prepare(SQL)->Columns().empty();
    return Local().ReturnsRows(SQL);
}

// The reference points at the kept result, which the next Open or ExecSQL replaces. If Run raises,
// the earlier result stays.
const TLocalSqlResult& TStatementRunner::Open(bool live) {
    result_ = Run(live);
    return result_;
}

int TStatementRunner::ExecSQL() {
    result_ = Run();
    return result_.RowsAffected;
}

} // namespace tavix::access::bde
