// Looking up the OCI functions; a missing one fails the load naming it.
#include "platform/access/oci/OciApi.h"

namespace tavix::access::oci {

// Fills the table of OCI pointers from the loaded Oracle client. The macro pastes _t onto a name
// to reach the function type declared in the header and looks up the same name as a string, so a
// name without a declared type does not compile.
#define TAVIX_OCI_FUNCTION(name) name(library.Function<name##_t>(#name))

// The types are the binding's own declarations, so the compiler cannot notice one that differs
// from the client's real signature.
OciApi::OciApi(const tavix::sys::DynamicLibrary& library)
    : TAVIX_OCI_FUNCTION(OCIEnvNlsCreate), TAVIX_OCI_FUNCTION(OCIHandleAlloc), TAVIX_OCI_FUNCTION(OCIHandleFree),
      TAVIX_OCI_FUNCTION(OCIDescriptorFree), TAVIX_OCI_FUNCTION(OCILogon2), TAVIX_OCI_FUNCTION(OCILogoff),
      TAVIX_OCI_FUNCTION(OCIErrorGet), TAVIX_OCI_FUNCTION(OCIStmtPrepare2), TAVIX_OCI_FUNCTION(OCIStmtRelease),
      TAVIX_OCI_FUNCTION(OCIBindByName), TAVIX_OCI_FUNCTION(OCIStmtExecute), TAVIX_OCI_FUNCTION(OCIAttrGet),
      TAVIX_OCI_FUNCTION(OCIParamGet), TAVIX_OCI_FUNCTION(OCIDefineByPos), TAVIX_OCI_FUNCTION(OCIStmtFetch2),
      TAVIX_OCI_FUNCTION(OCITransCommit), TAVIX_OCI_FUNCTION(OCITransRollback)
{
}

#undef TAVIX_OCI_FUNCTION

} // namespace tavix::access::oci
