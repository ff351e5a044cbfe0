// A recording double of the automation interface: a host that serves the
// program ids it is given, whose objects write every create, get, put and call
// into one transcript and answer with scripted values. A member without a
// scripted answer returns a further recording object, so chains such as
// App.Workbooks.Add work unscripted.
#pragma once

#include "platform/sys/Automation.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::test {

enum class AutomationCallKind { Create, Attach, Get, Put, Call };

struct AutomationCall {
    AutomationCallKind Kind = AutomationCallKind::Get;
    std::string Object;  // the object's path: the program id, then member names
    std::string Member;
    std::vector<sys::Variant> Arguments;  // index or positional arguments
    std::vector<sys::TNamedArg> Named;
    sys::Variant Value;  // what a put stores
};

class RecordingAutomationHost : public sys::AutomationHost,
                                public std::enable_shared_from_this<RecordingAutomationHost> {
public:
    explicit RecordingAutomationHost(std::vector<std::string> progIds);

    // Registers the host with the automation interface and unregisters it at
    // destruction of the returned holder.
    static std::shared_ptr<RecordingAutomationHost> Install(std::vector<std::string> progIds);
    ~RecordingAutomationHost() override;

    // The answer of a get or call on a path ("Excel.Application.Workbooks.Count");
    // paths are matched without case.
    void Answer(const std::string& path, const sys::Variant& value);
    // A get, put or call on the path raises EOleError with the message.
    void Fail(const std::string& path, const std::string& message);
    // GetActiveOleObject finds a running object of the program id.
    void SetRunning(const std::string& progId, bool running = true);

    // The transcript shows "***" wherever the text occurs (a password the
    // server receives); Calls() keeps what was sent.
    void HideSecret(const std::string& secret) { secrets_.push_back(secret); }

    const std::vector<AutomationCall>& Calls() const { return calls_; }
    // One line per call: "Excel.Application.DisplayAlerts := False",
    // "Excel.Application.Workbooks.Open(\"a.xls\", ReadOnly := True)".
    std::vector<std::string> Transcript() const;
    void Clear() { calls_.clear(); }

    bool Serves(const std::string& progId) const override;
    std::shared_ptr<sys::AutomationObject> CreateObject(const std::string& progId) override;
    std::shared_ptr<sys::AutomationObject> ActiveObject(const std::string& progId) override;

    // Used by the recording objects.
    sys::Variant Record(AutomationCall call);

private:
    std::vector<std::string> progIds_;
    std::map<std::string, sys::Variant> answers_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, bool> running_;
    std::vector<AutomationCall> calls_;
    std::vector<std::string> secrets_;
};

// A value as the transcript writes it: strings quoted, arrays in brackets,
// objects by their path.
std::string AutomationValueText(const sys::Variant& value);

} // namespace tavix::test
