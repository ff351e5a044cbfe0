// A double of the desktop-mail hand-over for window tests: installed for its
// lifetime, it records every message and answers a scripted result code.
#pragma once

#include "platform/ui/DesktopMail.h"

#include <vector>

namespace tavix::test {

class RecordingMailClient : public ui::MailClient {
public:
    explicit RecordingMailClient(int result = ui::SUCCESS_SUCCESS)
        : result_(result), previous_(ui::InstallMailClient(this))
    {
    }
    ~RecordingMailClient() override { ui::InstallMailClient(previous_); }
    RecordingMailClient(const RecordingMailClient&) = delete;
    RecordingMailClient& operator=(const RecordingMailClient&) = delete;

    int Send(const ui::TMailMessage& message) override
    {
        messages_.push_back(message);
        return result_;
    }
    const std::vector<ui::TMailMessage>& Messages() const { return messages_; }

private:
    int result_;
    ui::MailClient* previous_;
    std::vector<ui::TMailMessage> messages_;
};

} // namespace tavix::test
