// The import's host: its servers asked in turn, or a test's replacement.
#include "import/ImportAutomation.h"

#include "import/AdoServer.h"
#include "import/DaoServer.h"
#include "import/WordServer.h"

#include <mutex>
#include <vector>

namespace tavix::importer {

namespace {

// Routes a program id to the first of three servers that claims it, and lets a caller swap the
// whole router for another host. The two request functions copy the current host's shared pointer
// under a mutex, release the mutex and only then call the host. Automation calls therefore run
// unlocked, and a host replaced meanwhile lives until the call using it ends.
class ImportHost : public sys::AutomationHost {
public:
    ImportHost() : servers_{CreateAdoServer(), CreateWordServer(), CreateDaoServer()} {}
    bool Serves(const std::string& progId) const override { return Server(progId) != nullptr; }
    std::shared_ptr<sys::AutomationObject> CreateObject(const std::string& progId) override
    {
        auto server = Server(progId);
        if (!server)
            throw sys::EOleNotAvailable("Invalid class string: " + progId);
        return server->CreateObject(progId);
    }
    std::shared_ptr<sys::AutomationObject> ActiveObject(const std::string& progId) override
    {
        auto server = Server(progId);
        return server ? server->ActiveObject(progId) : nullptr;
    }

private:
    std::shared_ptr<sys::AutomationHost> Server(const std::string& progId) const
    {
        // Servers are asked in the constructor's order, so the earlier one wins if two serve the
        // same id.
        for (const auto& server : servers_)
            if (server->Serves(progId))
                return server;
        return nullptr;
    }
    std::vector<std::shared_ptr<sys::AutomationHost>> servers_;
};

std::mutex& HostLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<sys::AutomationHost>& CurrentHost()
{
    static std::shared_ptr<sys::AutomationHost> host = std::make_shared<ImportHost>();
    return host;
}

} // namespace

std::shared_ptr<sys::AutomationHost> ImportAutomationHost()
{
    std::lock_guard<std::mutex> guard(HostLock());
    return CurrentHost();
}

std::shared_ptr<void> OverrideImportAutomationHost(std::shared_ptr<sys::AutomationHost> host)
{
    std::lock_guard<std::mutex> guard(HostLock());
    auto previous = std::make_shared<std::shared_ptr<sys::AutomationHost>>(CurrentHost());
    CurrentHost() = std::move(host);
    // The holder's pointer is null, but shared_ptr still runs a deleter given with it, and that
    // puts the previous host back. Release nested overrides newest first, since each restores the
    // host it found.
    return std::shared_ptr<void>(nullptr, [previous](void*) {
        std::lock_guard<std::mutex> guard(HostLock());
        CurrentHost() = *previous;
    });
}

sys::Variant CreateImportObject(const std::string& progId)
{
    auto host = ImportAutomationHost();
    // A null override is allowed and acts as a host that serves nothing.
    if (!host || !host->Serves(progId))
        throw sys::EOleNotAvailable("Invalid class string: " + progId);
    return sys::Variant::FromDispatch(host->CreateObject(progId));
}

sys::Variant GetActiveImportObject(const std::string& progId)
{
    auto host = ImportAutomationHost();
    if (!host || !host->Serves(progId))
        throw sys::EOleNotAvailable("Invalid class string: " + progId);
    auto object = host->ActiveObject(progId);
    if (!object)
        throw sys::EOleError("Operation unavailable: no running " + progId);
    return sys::Variant::FromDispatch(object);
}

} // namespace tavix::importer
