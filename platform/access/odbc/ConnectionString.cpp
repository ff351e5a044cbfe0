// Checking datasource names and the values of a connection string.
#include "platform/access/odbc/ConnectionString.h"

#include "platform/db/DBError.h"

#include <cctype>

namespace tavix::access::odbc {

using tavix::db::DatabaseError;

namespace {

// "=" is missing here on purpose of use: values may contain it, while CheckSourceName refuses it
// in names.
constexpr const char* Delimiters = ";{}";

// Accepts a non-empty key of letters, digits, blanks and "_". The reserved words are compared in
// upper case, so "dsn" and "Dsn" are refused like "DSN".
bool PlainKeyword(const std::string& key)
{
    bool plain = !key.empty();
    std::string upper;
    for (char c : key) {
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_');
        upper += char(std::toupper(static_cast<unsigned char>(c)));
    }
    // These would choose another source, driver or login than the one given.
    return plain && upper != "DSN" && upper != "DRIVER" && upper != "FILEDSN" && upper != "SAVEFILE"
            && upper != "UID" && upper != "PWD";
}

} // namespace

// The path test comes before the character test, so "a/b;c" is reported as a path.
void CheckSourceName(const std::string& name)
{
    if (name.empty())
        DatabaseError("No ODBC data source or driver is given");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        DatabaseError("The ODBC driver '" + name
                      + "' is given by a path: only data sources and drivers that the driver manager lists can be used");
    if (name.find_first_of("{};=") != std::string::npos)
        DatabaseError("The ODBC data source or driver name '" + name
                      + "' contains one of the characters { } ; = and is refused");
}

// Each part is checked before it is appended. Driver X, user u, password p and Database=/tmp/a
// give "DRIVER={X};UID=u;PWD=p;Database=/tmp/a". An empty user or password leaves its keyword out
// altogether, rather than sending it blank.
std::string BuildConnectionString(bool isDriver, const std::string& name, const std::string& user,
                                  const std::string& password, const TOdbcAttributes& attributes)
{
    CheckSourceName(name);
    std::string text = isDriver ? "DRIVER={" + name + "}" : "DSN=" + name;
    if (user.find_first_of(Delimiters) != std::string::npos)
        DatabaseError("The user name '" + user + "' contains one of the characters ; { } and is refused");
    if (password.find_first_of(Delimiters) != std::string::npos)
        DatabaseError("The password contains one of the characters ; { } and is refused");
    if (!user.empty())
        text += ";UID=" + user;
    if (!password.empty())
        text += ";PWD=" + password;
    // Attributes keep their given order, and a key given twice is written twice.
    for (const auto& [key, value] : attributes) {
        if (!PlainKeyword(key))
            DatabaseError("'" + key + "' is not an ODBC connection keyword");
        if (value.find_first_of(Delimiters) != std::string::npos)
            DatabaseError("The value of '" + key + "' contains one of the characters ; { } and is refused");
        text += ";" + key + "=" + value;
    }
    return text;
}

} // namespace tavix::access::odbc
