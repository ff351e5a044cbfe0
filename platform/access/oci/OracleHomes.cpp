// Reading oratab and tnsnames.ora for the login dialog's lists.
#include "platform/access/oci/OracleHomes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavix::access::oci {

namespace {

std::string Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Keeps the order of first appearance and drops empty entries. The comparison is exact, so "SALES"
// and "sales" both stay.
void AddOnce(std::vector<std::string>& list, const std::string& entry)
{
    if (!entry.empty() && std::find(list.begin(), list.end(), entry) == list.end())
        list.push_back(entry);
}

// Leaves text untouched when the file cannot be opened, so the caller can go on to another path.
bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return true;
}

} // namespace

// Homes from oratab come first, then ORACLE_HOME unless already listed. If the file cannot be
// opened the loop never runs and only the variable counts.
std::vector<std::string> OracleHomes(const std::string& oratabPath)
{
    std::vector<std::string> homes;
    std::ifstream oratab(oratabPath);
    std::string line;
    while (std::getline(oratab, line)) {
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t first = line.find(':');
        if (first == std::string::npos)
            continue;
        // "ORCL:/u01/db:Y" gives "/u01/db"; without a second colon the rest of the line is the
        // home.
        const size_t second = line.find(':', first + 1);
        AddOnce(homes, Trim(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)));
    }
    AddOnce(homes, Env("ORACLE_HOME"));
    return homes;
}

// Collects only names left of an "=" outside all parentheses. "SALES, HR = (DESCRIPTION = (PORT =
// 1521))" gives SALES and HR; the inner signs stand at depth 1 or more and are passed over.
std::vector<std::string> ParseNetServiceNames(const std::string& text)
{
    std::vector<std::string> names;
    int depth = 0;
    std::string pending; // the outer-level text since the last alias
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            // A parenthesis or "=" in a comment must not touch depth or pending, so the rest of
            // the line is skipped whole.
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')') {
            // A stray closing parenthesis cannot push the depth below zero.
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth > 0)
            continue;
        if (c == '=') {
            // "A, B = (...)": each name before the sign is an alias.
            std::stringstream list(pending);
            std::string name;
            while (std::getline(list, name, ','))
                AddOnce(names, Trim(name));
            pending.clear();
            continue;
        }
        pending += c;
    }
    return names;
}

// The first file that opens decides: one found under TNS_ADMIN ends the search even if it holds no
// alias.
std::vector<std::string> NetServiceNames()
{
    std::string text;
    const std::string admin = Env("TNS_ADMIN");
    if (!admin.empty() && ReadFile(admin + "/tnsnames.ora", text))
        return ParseNetServiceNames(text);
    const std::string home = Env("ORACLE_HOME");
    if (!home.empty() && ReadFile(home + "/network/admin/tnsnames.ora", text))
        return ParseNetServiceNames(text);
    return {};
}

void SetOracleHome(const std::string& home)
{
    // An empty home leaves both variables as they are. Otherwise they are overwritten for the
    // whole process, and later NetServiceNames calls look in the new home.
    if (home.empty())
        return;
    ::setenv("ORACLE_HOME", home.c_str(), 1);
    ::setenv("TNS_ADMIN", (home + "/network/admin").c_str(), 1);
}

} // namespace tavix::access::oci
