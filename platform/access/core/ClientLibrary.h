// A client library loaded on the first connect of its kind, with the table
// of functions a binding calls. Connections share the loaded table and keep
// it alive; a library that cannot load fails only the connects of its kind,
// with a message naming its soname. The soname can be changed (tests name
// one that does not exist); connections already made keep theirs. A library
// once loaded stays loaded for the life of the process: client libraries set
// up process-wide state once (threads, TLS, character sets) that unloading
// would leave dangling.
#pragma once

#include "platform/access/core/SqlError.h"
#include "platform/sys/DynamicLibrary.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavix::access {

// Api: a struct of function pointers built by Api(const DynamicLibrary&),
// which raises when a function is missing.
template <class Api>
class TClientLibrary {
public:
    struct Loaded {
        std::shared_ptr<tavix::sys::DynamicLibrary> Library;
        Api Functions;
    };

    TClientLibrary(std::string kind, std::string soname) : kind_(std::move(kind)), soname_(std::move(soname)) {}

    void SetSoname(const std::string& soname)
    {
        std::lock_guard lock(mutex_);
        soname_ = soname;
        if (loaded_)
            retired_.push_back(std::move(loaded_));
    }
    std::string Soname() const
    {
        std::lock_guard lock(mutex_);
        return soname_;
    }

    std::shared_ptr<const Loaded> Load()
    {
        std::lock_guard lock(mutex_);
        if (loaded_)
            return loaded_;
        try {
            auto library = std::make_shared<tavix::sys::DynamicLibrary>(soname_);
            auto loaded = std::make_shared<Loaded>(Loaded{library, Api(*library)});
            loaded_ = loaded;
            return loaded;
        } catch (const tavix::sys::Exception& error) {
            throw EClientLibraryError("The " + kind_ + " client library " + soname_ +
                                      " is not available: " + error.Message());
        }
    }

private:
    mutable std::mutex mutex_;
    std::string kind_;
    std::string soname_;
    std::shared_ptr<const Loaded> loaded_;
    std::vector<std::shared_ptr<const Loaded>> retired_;
};

} // namespace tavix::access
