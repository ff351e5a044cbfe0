// Late-bound automation: objects by program id ("Excel.Application",
// "ADODB.Connection"), property get and put, and calls with positional and
// named Variant arguments. No system-wide server registry exists here, so
// each subsystem registers a host for the program ids it can serve; a program
// id that no host serves is "not available", as a missing server would be.
#pragma once

#include "platform/sys/Variant.h"
#include "platform/sys/VariantArray.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::sys {

// An automation failure: a server's error, a member it lacks, wrong arguments.
class EOleError : public Exception {
public:
    using Exception::Exception;
};

// The program id is served by no registered host.
class EOleNotAvailable : public EOleError {
public:
    using EOleError::EOleError;
};

struct TNamedArg {
    std::string Name;
    Variant Value;
};

// One object of an automation server. Member names are the server's and are
// matched without regard to case, as the late-bound calls of the class
// library match them. Objects that members return travel as varDispatch
// variants.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;

    // A property, with index arguments for indexed properties (Cells(1, 2)).
    virtual Variant GetProperty(const std::string& name, const std::vector<Variant>& index = {}) = 0;
    virtual void PutProperty(const std::string& name, const Variant& value,
                             const std::vector<Variant>& index = {}) = 0;
    // A method; named arguments follow the positional ones, as in
    // Open(FileName, ReadOnly := True).
    virtual Variant Call(const std::string& name, const std::vector<Variant>& positional = {},
                         const std::vector<TNamedArg>& named = {}) = 0;
};

// What a subsystem registers: the program ids it serves and their objects.
class AutomationHost {
public:
    virtual ~AutomationHost() = default;
    virtual bool Serves(const std::string& progId) const = 0;
    // A new object of the program id; raises EOleError when it cannot be made.
    virtual std::shared_ptr<AutomationObject> CreateObject(const std::string& progId) = 0;
    // The running object of the program id, or nullptr when none runs.
    virtual std::shared_ptr<AutomationObject> ActiveObject(const std::string& progId) { (void)progId; return {}; }
};

// A host serving a fixed list of program ids (compared without regard to
// case), each made by its own factory.
class FactoryAutomationHost : public AutomationHost {
public:
    using Factory = std::function<std::shared_ptr<AutomationObject>()>;
    using Factories = std::vector<std::pair<std::string, Factory>>;
    explicit FactoryAutomationHost(Factories factories);
    bool Serves(const std::string& progId) const override;
    // EOleNotAvailable ("Invalid class string") for an id it does not serve.
    std::shared_ptr<AutomationObject> CreateObject(const std::string& progId) override;

private:
    const Factory* FactoryOf(const std::string& progId) const;
    Factories factories_;
};

// Registers a host until UnregisterAutomationHost; a host registered later is
// asked first.
void RegisterAutomationHost(std::shared_ptr<AutomationHost> host);
void UnregisterAutomationHost(const AutomationHost* host);

// Whether some host serves the program id (the availability checks).
bool ProgIdRegistered(const std::string& progId);
// A new object; EOleNotAvailable when no host serves the program id.
Variant CreateOleObject(const std::string& progId);
// The running object; EOleNotAvailable when no host serves the program id,
// EOleError when none runs.
Variant GetActiveOleObject(const std::string& progId);

// The object a variant holds; EVariantTypeCastError for any other value.
AutomationObject& DispatchOf(const Variant& value);

// Late-bound use of a varDispatch variant, as `Obj.Name`, `Obj.Name := v`
// and `Obj.Name(args)` read in the class library.
Variant OleGet(const Variant& object, const std::string& name, const std::vector<Variant>& index = {});
void OlePut(const Variant& object, const std::string& name, const Variant& value,
            const std::vector<Variant>& index = {});
Variant OleCall(const Variant& object, const std::string& name, const std::vector<Variant>& positional = {},
                const std::vector<TNamedArg>& named = {});

} // namespace tavix::sys
