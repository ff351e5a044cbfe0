// The connection settings' printable form.
#include "platform/access/core/SqlTypes.h"

namespace tavix::access {

// User "app", no host, port 5432 and database "shop" give "app@localhost:5432/shop"; an empty user
// or database and port 0 drop out with their separators.
std::string TConnectionParams::Description() const
{
    std::string text;
    if (!User.empty())
        text += User + "@";
    text += Host.empty() ? std::string("localhost") : Host;
    if (Port > 0)
        text += ":" + std::to_string(Port);
    if (!Database.empty())
        text += "/" + Database;
    return text;
}

} // namespace tavix::access
