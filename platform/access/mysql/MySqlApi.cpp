// Looking up the client-library functions; a missing one fails the load.
#include "platform/access/mysql/MySqlApi.h"

#include <type_traits>

namespace tavix::access::mysql {

// Fills the function table from the loaded client library before the binding makes its first call
// through it. The macro turns one name into a member initialiser: the name as a string is what
// gets looked up, and the function type comes from the client header's own declaration, so a
// pointer cannot differ from the signature its calls are compiled against.
#define TAVIX_MY_FUNCTION(name) name(library.Function<std::remove_pointer_t<decltype(&::name)>>(#name))

// All lookups run in the initialiser list, so one that throws leaves no half-filled table behind.
// A function added to the struct needs its entry here as well, or its pointer stays uninitialised.
MySqlApi::MySqlApi(const tavix::sys::DynamicLibrary& library)
    : TAVIX_MY_FUNCTION(mysql_init), TAVIX_MY_FUNCTION(mysql_options), TAVIX_MY_FUNCTION(mysql_real_connect),
      TAVIX_MY_FUNCTION(mysql_error), TAVIX_MY_FUNCTION(mysql_errno), TAVIX_MY_FUNCTION(mysql_sqlstate),
      TAVIX_MY_FUNCTION(mysql_close), TAVIX_MY_FUNCTION(mysql_query), TAVIX_MY_FUNCTION(mysql_thread_id), TAVIX_MY_FUNCTION(mariadb_get_infov), TAVIX_MY_FUNCTION(mysql_stmt_init), TAVIX_MY_FUNCTION(mysql_stmt_prepare),
      TAVIX_MY_FUNCTION(mysql_stmt_error), TAVIX_MY_FUNCTION(mysql_stmt_errno),
      TAVIX_MY_FUNCTION(mysql_stmt_sqlstate), TAVIX_MY_FUNCTION(mysql_stmt_result_metadata),
      TAVIX_MY_FUNCTION(mysql_num_fields), TAVIX_MY_FUNCTION(mysql_fetch_fields),
      TAVIX_MY_FUNCTION(mysql_free_result), TAVIX_MY_FUNCTION(mysql_stmt_bind_param),
      TAVIX_MY_FUNCTION(mysql_stmt_bind_result), TAVIX_MY_FUNCTION(mysql_stmt_execute),
      TAVIX_MY_FUNCTION(mysql_stmt_fetch), TAVIX_MY_FUNCTION(mysql_stmt_fetch_column),
      TAVIX_MY_FUNCTION(mysql_stmt_affected_rows), TAVIX_MY_FUNCTION(mysql_stmt_free_result),
      TAVIX_MY_FUNCTION(mysql_stmt_close)
{
}

#undef TAVIX_MY_FUNCTION

} // namespace tavix::access::mysql
