// Looking up the client functions; a missing one fails the load naming it.
#include "platform/access/fb/FbApi.h"

#include <type_traits>

namespace tavix::access::fb {

// Fills the table of client entry points by name. The macro makes a member initialiser that looks
// up the symbol spelled like the member, typed by the declaration in ibase.h. The leading :: picks
// that global declaration and not the member of the same name.
#define TAVIX_FB_FUNCTION(name) name(library.Function<std::remove_pointer_t<decltype(&::name)>>(#name))

// The initialisers stand in the members' order. A function added to FbApi needs its entry here, or
// its pointer stays unset.
FbApi::FbApi(const tavix::sys::DynamicLibrary& library)
    : TAVIX_FB_FUNCTION(isc_attach_database), TAVIX_FB_FUNCTION(isc_detach_database),
      TAVIX_FB_FUNCTION(fb_cancel_operation),
      TAVIX_FB_FUNCTION(isc_start_transaction), TAVIX_FB_FUNCTION(isc_commit_transaction),
      TAVIX_FB_FUNCTION(isc_rollback_transaction), TAVIX_FB_FUNCTION(isc_dsql_allocate_statement),
      TAVIX_FB_FUNCTION(isc_dsql_prepare), TAVIX_FB_FUNCTION(isc_dsql_describe),
      TAVIX_FB_FUNCTION(isc_dsql_describe_bind), TAVIX_FB_FUNCTION(isc_dsql_execute),
      TAVIX_FB_FUNCTION(isc_dsql_execute2), TAVIX_FB_FUNCTION(isc_dsql_fetch),
      TAVIX_FB_FUNCTION(isc_dsql_free_statement), TAVIX_FB_FUNCTION(isc_dsql_sql_info),
      TAVIX_FB_FUNCTION(isc_open_blob2), TAVIX_FB_FUNCTION(isc_create_blob2), TAVIX_FB_FUNCTION(isc_get_segment),
      TAVIX_FB_FUNCTION(isc_put_segment), TAVIX_FB_FUNCTION(isc_close_blob), TAVIX_FB_FUNCTION(isc_sqlcode),
      TAVIX_FB_FUNCTION(fb_interpret), TAVIX_FB_FUNCTION(fb_sqlstate), TAVIX_FB_FUNCTION(isc_vax_integer)
{
}

#undef TAVIX_FB_FUNCTION

} // namespace tavix::access::fb
