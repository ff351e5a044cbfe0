// The connection string the binding hands the driver manager. The name a
// datasource gives is a data source or a driver the driver manager lists,
// never a path (a driver given by path would load any code). Drivers read
// connection strings each in their own way (several take braces around a
// value literally), so no value may hold a character that could end it and
// add keywords of its own: ";", "{" and "}" are refused, not quoted.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavix::access::odbc {

// Further keywords for the driver ("Database" = a file for a file driver).
using TOdbcAttributes = std::vector<std::pair<std::string, std::string>>;

// Raises EDatabaseError for an empty name, a path, or a name holding
// "{", "}", ";" or "=".
void CheckSourceName(const std::string& name);

// "DSN=name" or "DRIVER={name}", then UID, PWD and the attributes, each
// "KEY=value". Keywords must be letters, digits, blanks or "_", and not one
// that picks the source, driver or login (DSN, DRIVER, FILEDSN, SAVEFILE,
// UID, PWD); values must not hold ";", "{" or "}". Raises EDatabaseError
// otherwise; the message never shows the password.
std::string BuildConnectionString(bool isDriver, const std::string& name, const std::string& user,
                                  const std::string& password, const TOdbcAttributes& attributes);

} // namespace tavix::access::odbc
