// Runs a test block as a user of another locale would: LC_ALL names it (the
// locale need not be installed; only its name is read), and the old value
// comes back when the scope ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tavix::test {

class LocaleScope {
public:
    explicit LocaleScope(const char* locale)
    {
        if (const char* old = std::getenv("LC_ALL"))
            old_ = old;
        ::setenv("LC_ALL", locale, 1);
    }
    ~LocaleScope()
    {
        if (old_)
            ::setenv("LC_ALL", old_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace tavix::test
