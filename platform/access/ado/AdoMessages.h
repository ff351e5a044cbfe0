// ADO's own texts for the failures the substitute reports as ADO does.
#pragma once

namespace tavix::access::ado {

inline constexpr const char* msgBadConnectionString =
        "Format of the initialization string does not conform to the OLE DB specification.";
inline constexpr const char* msgProviderNotFound = "Provider cannot be found. It may not be properly installed.";
inline constexpr const char* msgNotCapable = "Object or provider is not capable of performing requested operation.";
inline constexpr const char* msgObjectOpen = "Operation is not allowed when the object is open.";
inline constexpr const char* msgObjectClosed = "Operation is not allowed when the object is closed.";

} // namespace tavix::access::ado
