// Raising the framework's errors with their component prefix.
#include "platform/db/DBError.h"

namespace tavix::db {

// Fills patterns and throws: DatabaseErrorFmt expands its pattern through Fmt in a single pass, so
// a percent sign inside an argument stays plain text, and DatabaseError then adds the prefix.
std::string Fmt(const char* pattern, const std::vector<std::string>& args)
{
    std::string result;
    size_t next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '%' && p[1] == '%') {
            result += '%';
            ++p;
        } else if (*p == '%' && (p[1] == 's' || p[1] == 'd' || p[1] == 'g')) {
            // A placeholder with no argument left is dropped; surplus arguments are ignored.
            if (next < args.size())
                result += args[next++];
            ++p;
        } else {
            // Any other percent sign, even one ending the pattern, is copied unchanged.
            result += *p;
        }
    }
    return result;
}

void DatabaseError(const std::string& message, const std::string& componentName)
{
    if (componentName.empty())
        throw EDatabaseError(message);
    throw EDatabaseError(componentName + ": " + message);
}

void DatabaseErrorFmt(const char* pattern, const std::vector<std::string>& args,
                      const std::string& componentName)
{
    DatabaseError(Fmt(pattern, args), componentName);
}

} // namespace tavix::db
