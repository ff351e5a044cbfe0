// The client functions the Firebird binding calls, looked up in the loaded
// library.
#pragma once

#include "platform/sys/DynamicLibrary.h"

#include <ibase.h>

namespace tavix::access::fb {

// Holds a pointer for each client function the binding calls, so that the calls go through a
// library loaded at run time and need no link to it. The pointer types are taken from ibase.h,
// which lets the compiler check arguments as for direct calls. The constructor fills the table
// once; the pointers are good while the library stays loaded, and the struct itself does not hold
// it.
struct FbApi {
    explicit FbApi(const tavix::sys::DynamicLibrary& library);

    decltype(&::isc_attach_database) isc_attach_database;
    decltype(&::isc_detach_database) isc_detach_database;
    decltype(&::fb_cancel_operation) fb_cancel_operation;
    decltype(&::isc_start_transaction) isc_start_transaction;
    decltype(&::isc_commit_transaction) isc_commit_transaction;
    decltype(&::isc_rollback_transaction) isc_rollback_transaction;
    decltype(&::isc_dsql_allocate_statement) isc_dsql_allocate_statement;
    decltype(&::isc_dsql_prepare) isc_dsql_prepare;
    decltype(&::isc_dsql_describe) isc_dsql_describe;
    decltype(&::isc_dsql_describe_bind) isc_dsql_describe_bind;
    decltype(&::isc_dsql_execute) isc_dsql_execute;
    decltype(&::isc_dsql_execute2) isc_dsql_execute2;
    decltype(&::isc_dsql_fetch) isc_dsql_fetch;
    decltype(&::isc_dsql_free_statement) isc_dsql_free_statement;
    decltype(&::isc_dsql_sql_info) isc_dsql_sql_info;
    decltype(&::isc_open_blob2) isc_open_blob2;
    decltype(&::isc_create_blob2) isc_create_blob2;
    decltype(&::isc_get_segment) isc_get_segment;
    decltype(&::isc_put_segment) isc_put_segment;
    decltype(&::isc_close_blob) isc_close_blob;
    decltype(&::isc_sqlcode) isc_sqlcode;
    decltype(&::fb_interpret) fb_interpret;
    decltype(&::fb_sqlstate) fb_sqlstate;
    // Decodes the little-endian numbers in information answers; it takes no status vector.
    decltype(&::isc_vax_integer) isc_vax_integer;
};

} // namespace tavix::access::fb
