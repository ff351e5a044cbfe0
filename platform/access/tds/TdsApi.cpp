// Looking up the db-library functions; a missing one fails the load.
#include "platform/access/tds/TdsApi.h"

#include <type_traits>

namespace tavix::access::tds {

// Fills the table of function pointers from a loaded library, looking each function up by the
// member's own name: dbinit expands to a lookup of "dbinit" stored in the member dbinit. The "::"
// takes the pointer type from the global declaration in sybdb.h, not from the member.
#define TAVIX_TDS_FUNCTION(name) name(library.Function<std::remove_pointer_t<decltype(&::name)>>(#name))

// A pointer declared in the struct but left out of this list would stay uninitialised, so extend
// both together.
TdsApi::TdsApi(const tavix::sys::DynamicLibrary& library)
    : TAVIX_TDS_FUNCTION(dbinit), TAVIX_TDS_FUNCTION(dberrhandle), TAVIX_TDS_FUNCTION(dbmsghandle),
      TAVIX_TDS_FUNCTION(dblogin), TAVIX_TDS_FUNCTION(dbsetlname), TAVIX_TDS_FUNCTION(dbsetlversion),
      TAVIX_TDS_FUNCTION(dbsetlogintime), TAVIX_TDS_FUNCTION(dbloginfree), TAVIX_TDS_FUNCTION(tdsdbopen),
      TAVIX_TDS_FUNCTION(dbclose), TAVIX_TDS_FUNCTION(dbsetuserdata), TAVIX_TDS_FUNCTION(dbgetuserdata),
      TAVIX_TDS_FUNCTION(dbcmd), TAVIX_TDS_FUNCTION(dbsqlexec), TAVIX_TDS_FUNCTION(dbrpcinit),
      TAVIX_TDS_FUNCTION(dbrpcparam), TAVIX_TDS_FUNCTION(dbrpcsend), TAVIX_TDS_FUNCTION(dbsqlok),
      TAVIX_TDS_FUNCTION(dbresults), TAVIX_TDS_FUNCTION(dbnumcols), TAVIX_TDS_FUNCTION(dbcolname),
      TAVIX_TDS_FUNCTION(dbcoltype), TAVIX_TDS_FUNCTION(dbcollen), TAVIX_TDS_FUNCTION(dbcolinfo),
      TAVIX_TDS_FUNCTION(dbnextrow), TAVIX_TDS_FUNCTION(dbdata), TAVIX_TDS_FUNCTION(dbdatlen),
      TAVIX_TDS_FUNCTION(dbconvert), TAVIX_TDS_FUNCTION(dbcount), TAVIX_TDS_FUNCTION(dbcanquery),
      TAVIX_TDS_FUNCTION(dbcancel)
{
}

#undef TAVIX_TDS_FUNCTION

} // namespace tavix::access::tds
