// OpenOrExecSQL: how the SQL page runs its text in a layer's query that opens
// only on statements with rows, so that every statement runs exactly once.
#pragma once

#include "platform/access/core/SqlError.h"
#include "platform/db/DBError.h"

namespace tavix::app {

// Opens the query on its result. A statement the layer classified, before it
// ran, as one without a result set runs here, once; a statement the server
// refused is passed on, since running it again would only repeat the refusal.
template <class Query> void OpenOrExecSQL(Query& query)
{
    try {
        query.Open();
    } catch (const access::ESqlError&) {
        throw;
    } catch (const db::EDatabaseError&) {
        query.ExecSQL();
    }
}

} // namespace tavix::app
