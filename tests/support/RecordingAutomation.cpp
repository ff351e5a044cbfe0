// The recording automation double and its transcript.
#include "support/RecordingAutomation.h"

#include <algorithm>

namespace tavix::test {

namespace {

// Logs automation calls and answers them from scripted tables. The objects that CreateObject and
// ActiveObject hand out carry just a dotted path and a weak link to the host; their gets, puts and
// calls go to Record, which appends to calls_ and then looks the path up in failures_ and
// answers_. Transcript later renders calls_ as text. Scripted paths and program ids are lowercased
// both when stored and when looked up, while the log keeps the caller's spelling.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Holds no state but its path, so two objects with the same path behave alike. The weak link keeps
// an object stored by a test, or in the host's own log, from keeping the host alive.
class RecordingObject : public sys::AutomationObject {
public:
    RecordingObject(std::weak_ptr<RecordingAutomationHost> host, std::string path)
        : host_(std::move(host)), path_(std::move(path))
    {
    }
    const std::string& Path() const { return path_; }

    sys::Variant GetProperty(const std::string& name, const std::vector<sys::Variant>& index) override
    {
        return Host().Record({AutomationCallKind::Get, path_, name, index, {}, {}});
    }
    void PutProperty(const std::string& name, const sys::Variant& value,
                     const std::vector<sys::Variant>& index) override
    {
        Host().Record({AutomationCallKind::Put, path_, name, index, {}, value});
    }
    sys::Variant Call(const std::string& name, const std::vector<sys::Variant>& positional,
                      const std::vector<sys::TNamedArg>& named) override
    {
        return Host().Record({AutomationCallKind::Call, path_, name, positional, named, {}});
    }

private:
    RecordingAutomationHost& Host() const
    {
        std::shared_ptr<RecordingAutomationHost> host = host_.lock();
        if (!host)
            throw sys::EOleError("The automation server of " + path_ + " has gone");
        return *host;
    }

    std::weak_ptr<RecordingAutomationHost> host_;
    std::string path_;
};

std::string ArgumentsText(const AutomationCall& call)
{
    std::string text;
    for (const sys::Variant& argument : call.Arguments)
        text += (text.empty() ? "" : ", ") + AutomationValueText(argument);
    for (const sys::TNamedArg& argument : call.Named)
        text += (text.empty() ? "" : ", ") + argument.Name + " := " + AutomationValueText(argument.Value);
    return text;
}

} // namespace

std::string AutomationValueText(const sys::Variant& value)
{
    using sys::TVarType;
    switch (value.VarType()) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varString: return "\"" + value.RawString() + "\"";
    case TVarType::varDispatch: {
        // A null dispatch pointer or an object of another class fails the cast and has no path to
        // show.
        auto* object = dynamic_cast<RecordingObject*>(value.RawDispatch().get());
        return object ? object->Path() : "<object>";
    }
    case TVarType::varBytes: {
        std::string text = "[";
        // A length above 1 means something already follows the opening bracket, so bytes 1 and 2
        // give [1, 2].
        for (std::uint8_t byte : value.AsBytes())
            text += (text.size() > 1 ? ", " : "") + std::to_string(byte);
        return text + "]";
    }
    case TVarType::varVariantArray: {
        const sys::VariantArrayData& data = *value.RawArray();
        std::string text = "[";
        for (std::size_t i = 0; i < data.Items.size(); ++i)
            text += (i ? ", " : "") + AutomationValueText(data.Items[i]);
        return text + "]";
    }
    default: return value.AsString();
    }
}

RecordingAutomationHost::RecordingAutomationHost(std::vector<std::string> progIds) : progIds_(std::move(progIds)) {}

std::shared_ptr<RecordingAutomationHost> RecordingAutomationHost::Install(std::vector<std::string> progIds)
{
    // weak_from_this follows the reference count made here, not that of the returned holder, which
    // has a count of its own. Dropping the last holder unregisters the host and then releases the
    // captured reference; recording objects raise EOleError once no other reference is left.
    auto host = std::make_shared<RecordingAutomationHost>(std::move(progIds));
    sys::RegisterAutomationHost(host);
    // The registry holds a second reference; the test's holder unregisters it.
    return std::shared_ptr<RecordingAutomationHost>(host.get(), [host](RecordingAutomationHost*) mutable {
        sys::UnregisterAutomationHost(host.get());
        host.reset();
    });
}

RecordingAutomationHost::~RecordingAutomationHost() = default;

void RecordingAutomationHost::Answer(const std::string& path, const sys::Variant& value)
{
    answers_[Lower(path)] = value;
}

void RecordingAutomationHost::Fail(const std::string& path, const std::string& message)
{
    failures_[Lower(path)] = message;
}

void RecordingAutomationHost::SetRunning(const std::string& progId, bool running) { running_[Lower(progId)] = running; }

bool RecordingAutomationHost::Serves(const std::string& progId) const
{
    return std::any_of(progIds_.begin(), progIds_.end(),
                       [&progId](const std::string& served) { return Lower(served) == Lower(progId); });
}

std::shared_ptr<sys::AutomationObject> RecordingAutomationHost::CreateObject(const std::string& progId)
{
    calls_.push_back({AutomationCallKind::Create, progId, {}, {}, {}, {}});
    return std::make_shared<RecordingObject>(weak_from_this(), progId);
}

std::shared_ptr<sys::AutomationObject> RecordingAutomationHost::ActiveObject(const std::string& progId)
{
    // An id never set gets a false entry here and so counts as not running. The null result comes
    // before the logging, so a vain attach leaves no line in the transcript.
    if (!running_[Lower(progId)])
        return {};
    calls_.push_back({AutomationCallKind::Attach, progId, {}, {}, {}, {}});
    return std::make_shared<RecordingObject>(weak_from_this(), progId);
}

// Arguments take no part in the path: Workbooks.Item(1) and Workbooks.Item(2) share one script and
// return objects of the same path.
sys::Variant RecordingAutomationHost::Record(AutomationCall call)
{
    const std::string path = call.Object + "." + call.Member;
    const AutomationCallKind kind = call.Kind;
    // Logged before the failure check, so a call that raises still shows in the transcript. Path
    // and kind were copied out first because the call is moved from here.
    calls_.push_back(std::move(call));
    if (auto failure = failures_.find(Lower(path)); failure != failures_.end())
        throw sys::EOleError(failure->second);
    // A put ignores a scripted answer for its path, and the value it stores is not what a later
    // get returns.
    if (kind == AutomationCallKind::Put)
        return {};
    if (auto answer = answers_.find(Lower(path)); answer != answers_.end())
        return answer->second;
    return sys::Variant::FromDispatch(std::make_shared<RecordingObject>(weak_from_this(), path));
}

std::vector<std::string> RecordingAutomationHost::Transcript() const
{
    std::vector<std::string> lines;
    for (const AutomationCall& call : calls_) {
        switch (call.Kind) {
        case AutomationCallKind::Create: lines.push_back("CreateObject " + call.Object); break;
        case AutomationCallKind::Attach: lines.push_back("GetActiveObject " + call.Object); break;
        case AutomationCallKind::Get:
            lines.push_back(call.Object + "." + call.Member +
                            (call.Arguments.empty() ? "" : "(" + ArgumentsText(call) + ")"));
            break;
        case AutomationCallKind::Put:
            lines.push_back(call.Object + "." + call.Member +
                            (call.Arguments.empty() ? "" : "(" + ArgumentsText(call) + ")") + " := " +
                            AutomationValueText(call.Value));
            break;
        case AutomationCallKind::Call:
            lines.push_back(call.Object + "." + call.Member + "(" + ArgumentsText(call) + ")");
            break;
        }
        // Masking works on the finished line, so calls_ stays as sent. The search resumes after
        // the three asterisks; otherwise a secret of one asterisk would match its own mask
        // forever. With the secret ab, abab becomes ******. An empty secret would match everywhere
        // and is skipped.
        for (const std::string& secret : secrets_)
            for (std::size_t at = secret.empty() ? std::string::npos : lines.back().find(secret);
                 at != std::string::npos; at = lines.back().find(secret, at + 3))
                lines.back().replace(at, secret.size(), "***");
    }
    return lines;
}

} // namespace tavix::test
