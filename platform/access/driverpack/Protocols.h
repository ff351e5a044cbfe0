// The driver pack's drivers and the protocols each one speaks, in the order
// they are registered, and which binding of the access layers serves them.
#pragma once

#include <string>
#include <vector>

namespace tavix::access::driverpack {

struct TZDriver {
    std::string Name;
    std::vector<std::string> Protocols;
    // The binding kind OpenSqlConnection knows this driver's servers by.
    std::string Binding;
};

// Every driver of the pack, in registration order.
const std::vector<TZDriver>& Drivers();
// The binding kind of a protocol (case-insensitive); empty when no driver speaks it.
std::string BindingOfProtocol(const std::string& protocol);

} // namespace tavix::access::driverpack
