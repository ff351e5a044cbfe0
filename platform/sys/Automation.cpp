// The process-wide registry of automation hosts and the late-bound helpers.
#include "platform/sys/Automation.h"

#include "platform/sys/TextRoutines.h"

#include <algorithm>
#include <mutex>

namespace tavix::sys {

namespace {

// Keeps one process-wide list of automation hosts behind a mutex and resolves program ids against
// it. Creating or fetching an object goes through RequireHost, which takes a shared reference to
// the host under the lock and calls the host only after the lock is released. The object that
// comes back is wrapped in a dispatch variant, and OleGet, OlePut and OleCall unwrap it through
// DispatchOf before forwarding the call.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The list is built on first use, so a host registered during static initialization still finds it
// ready. Hold RegistryMutex for as long as the returned reference is used.
std::vector<std::shared_ptr<AutomationHost>>& Hosts()
{
    static std::vector<std::shared_ptr<AutomationHost>> hosts;
    return hosts;
}

// Serves runs while the non-recursive mutex is held, so a host's Serves must not call back into
// the registry.
std::shared_ptr<AutomationHost> HostFor(const std::string& progId)
{
    std::lock_guard lock(RegistryMutex());
    const auto& hosts = Hosts();
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
        if ((*it)->Serves(progId))
            return *it;
    return {};
}

std::shared_ptr<AutomationHost> RequireHost(const std::string& progId)
{
    std::shared_ptr<AutomationHost> host = HostFor(progId);
    if (!host)
        throw EOleNotAvailable("The automation server \"" + progId + "\" is not available");
    return host;
}

} // namespace

FactoryAutomationHost::FactoryAutomationHost(Factories factories)
    : factories_(std::move(factories))
{
}

// The pointer leads into factories_ and stays valid with the host, as the list is not changed
// after construction. With duplicate ids the first entry wins.
const FactoryAutomationHost::Factory* FactoryAutomationHost::FactoryOf(const std::string& progId) const
{
    for (const auto& [id, factory] : factories_)
        if (SameText(id, progId))
            return &factory;
    return nullptr;
}

bool FactoryAutomationHost::Serves(const std::string& progId) const { return FactoryOf(progId) != nullptr; }

std::shared_ptr<AutomationObject> FactoryAutomationHost::CreateObject(const std::string& progId)
{
    const Factory* factory = FactoryOf(progId);
    if (!factory)
        throw EOleNotAvailable("Invalid class string: " + progId);
    return (*factory)();
}

void RegisterAutomationHost(std::shared_ptr<AutomationHost> host)
{
    if (!host)
        return;
    std::lock_guard lock(RegistryMutex());
    Hosts().push_back(std::move(host));
}

void UnregisterAutomationHost(const AutomationHost* host)
{
    std::lock_guard lock(RegistryMutex());
    // Matches by address and removes every entry for that host; an unknown pointer changes
    // nothing.
    std::erase_if(Hosts(), [host](const std::shared_ptr<AutomationHost>& h) { return h.get() == host; });
}

bool ProgIdRegistered(const std::string& progId) { return HostFor(progId) != nullptr; }

Variant CreateOleObject(const std::string& progId)
{
    std::shared_ptr<AutomationObject> object = RequireHost(progId)->CreateObject(progId);
    // A host may return null instead of raising; catching it here keeps an empty dispatch variant
    // from reaching the caller.
    if (!object)
        throw EOleError("The automation server \"" + progId + "\" made no object");
    return Variant::FromDispatch(std::move(object));
}

Variant GetActiveOleObject(const std::string& progId)
{
    std::shared_ptr<AutomationObject> object = RequireHost(progId)->ActiveObject(progId);
    if (!object)
        throw EOleError("Operation unavailable: no \"" + progId + "\" object is running");
    return Variant::FromDispatch(std::move(object));
}

AutomationObject& DispatchOf(const Variant& value)
{
    // A dispatch variant that holds no object is refused with the same error as a wrong type, so
    // the dereference below has a target.
    if (value.VarType() != TVarType::varDispatch || !value.RawDispatch())
        throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(value.VarType()) +
                                    ") into type (Dispatch)");
    return *value.RawDispatch();
}

Variant OleGet(const Variant& object, const std::string& name, const std::vector<Variant>& index)
{
    return DispatchOf(object).GetProperty(name, index);
}

void OlePut(const Variant& object, const std::string& name, const Variant& value, const std::vector<Variant>& index)
{
    DispatchOf(object).PutProperty(name, value, index);
}

Variant OleCall(const Variant& object, const std::string& name, const std::vector<Variant>& positional,
                const std::vector<TNamedArg>& named)
{
    return DispatchOf(object).Call(name, positional, named);
}

} // namespace tavix::sys
