// Looking up the libpq functions; a missing one fails the load naming it.
#include "platform/access/pg/PgApi.h"

#include <type_traits>

namespace tavix::access::pg {

// Fills the table of function pointers by looking up each libpq function by its name. The macro's
// one argument serves as the member to initialise, the libpq declaration its type comes from and
// the text to look up, so the three cannot drift apart.
#define TAVIX_PG_FUNCTION(name) name(library.Function<std::remove_pointer_t<decltype(&::name)>>(#name))

// Members are initialised in the order the struct declares them. A pointer added there needs an
// entry here too, or it stays uninitialised.
PgApi::PgApi(const tavix::sys::DynamicLibrary& library)
    : TAVIX_PG_FUNCTION(PQconnectdbParams), TAVIX_PG_FUNCTION(PQstatus), TAVIX_PG_FUNCTION(PQerrorMessage),
      TAVIX_PG_FUNCTION(PQfinish), TAVIX_PG_FUNCTION(PQprepare), TAVIX_PG_FUNCTION(PQdescribePrepared),
      TAVIX_PG_FUNCTION(PQexecPrepared), TAVIX_PG_FUNCTION(PQexecParams), TAVIX_PG_FUNCTION(PQexec),
      TAVIX_PG_FUNCTION(PQsendQuery), TAVIX_PG_FUNCTION(PQgetResult),
      TAVIX_PG_FUNCTION(PQresultStatus), TAVIX_PG_FUNCTION(PQresultErrorField),
      TAVIX_PG_FUNCTION(PQresultErrorMessage), TAVIX_PG_FUNCTION(PQclear), TAVIX_PG_FUNCTION(PQntuples),
      TAVIX_PG_FUNCTION(PQnfields), TAVIX_PG_FUNCTION(PQnparams), TAVIX_PG_FUNCTION(PQfname),
      TAVIX_PG_FUNCTION(PQftype), TAVIX_PG_FUNCTION(PQfmod), TAVIX_PG_FUNCTION(PQgetvalue),
      TAVIX_PG_FUNCTION(PQgetlength), TAVIX_PG_FUNCTION(PQgetisnull), TAVIX_PG_FUNCTION(PQcmdTuples),
      TAVIX_PG_FUNCTION(PQtransactionStatus), TAVIX_PG_FUNCTION(PQsetClientEncoding),
      TAVIX_PG_FUNCTION(PQunescapeBytea), TAVIX_PG_FUNCTION(PQfreemem),
      TAVIX_PG_FUNCTION(PQsetNoticeProcessor), TAVIX_PG_FUNCTION(PQgetCancel), TAVIX_PG_FUNCTION(PQcancel),
      TAVIX_PG_FUNCTION(PQfreeCancel)
{
}

#undef TAVIX_PG_FUNCTION

} // namespace tavix::access::pg
