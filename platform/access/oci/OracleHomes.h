// The Oracle pack's lists for the login dialog: Oracle homes (the oratab
// file's entries and ORACLE_HOME) and net service names (the aliases of the
// tnsnames.ora in TNS_ADMIN, else in the home's network/admin folder).
// Choosing a home sets ORACLE_HOME and TNS_ADMIN for name resolution only:
// the client library itself is always loaded by soname.
#pragma once

#include <string>
#include <vector>

namespace tavix::access::oci {

// The homes of an oratab file ("SID:HOME:FLAG" lines, '#' comments), then
// ORACLE_HOME when set and not listed yet; duplicates once, in file order.
std::vector<std::string> OracleHomes(const std::string& oratabPath = "/etc/oratab");

// The aliases defined at the outer level of a tnsnames.ora text ("NAME =
// (DESCRIPTION ...)", "A, B = ..."), in file order, each once.
std::vector<std::string> ParseNetServiceNames(const std::string& text);
// The aliases of $TNS_ADMIN/tnsnames.ora, else $ORACLE_HOME/network/admin/
// tnsnames.ora; none when neither is readable.
std::vector<std::string> NetServiceNames();

// Makes the home the one the connections that follow resolve names in.
void SetOracleHome(const std::string& home);

} // namespace tavix::access::oci
