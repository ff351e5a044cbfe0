// Reading and writing the connection windows' settings, so that a string
// edited in one window reads the same in another.
#include "platform/access/ado/ConnectionFields.h"

namespace tavix::access::ado {

TConnectionFields ConnectionFieldsOf(const TConnectionString& text)
{
    return {text.Value("Provider"), text.ValueOf({"Data Source", "DSN"}), text.ValueOf({"User ID", "UID"}),
            text.ValueOf({"Password", "PWD"})};
}

void PutValue(TConnectionString& text, const std::string& key, const std::string& value)
{
    if (value.empty())
        text.Remove(key);
    else
        text.Set(key, value);
}

void PutConnectionFields(TConnectionString& text, const TConnectionFields& fields)
{
    // A synonym left beside its key would be read first by some providers.
    for (const char* key : {"DSN", "UID", "PWD"})
        text.Remove(key);
    PutValue(text, "Provider", fields.Provider);
    PutValue(text, "Data Source", fields.DataSource);
    PutValue(text, "User ID", fields.UserName);
    PutValue(text, "Password", fields.Password);
}

} // namespace tavix::access::ado
