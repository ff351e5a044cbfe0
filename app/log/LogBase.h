// TKVLogBase: what every logger shares: the log file name, the switch that
// turns logging on, the mail settings, and the append of a text to the log
// file under a lock that holds within the process and between processes.
#pragma once

#include "app/log/SendTo.h"

#include <QObject>

#include <memory>
#include <string>

namespace tavix::app {

extern const char* const DefaultLogFile;

class TKVLogBase : public QObject {
    Q_OBJECT
public:
    explicit TKVLogBase(QObject* owner = nullptr);
    ~TKVLogBase() override;

    bool Active() const { return active_; }
    virtual void SetActive(bool active);
    // The name as set; see LogFilePath for where it is written.
    const std::string& LogFile() const { return logFile_; }
    virtual void SetLogFile(const std::string& logFile);
    // The file written: a bare file name lies in the user's state folder
    // (tavix::sys::UserStateFolder), so a log never lands in whatever folder
    // the program was started from; a name with a folder is used as given.
    std::string LogFilePath() const;
    TKVLSendTo& SendTo() { return *sendTo_; }
    const TKVLSendTo& SendTo() const { return *sendTo_; }

    // Appends the text's bytes, unchanged, to the end of the log file (made
    // when missing). Nothing happens for an empty text. Another writer, in
    // this process or another, finishes its append first. Raises
    // tavix::sys::Exception naming the file when it cannot be written.
    virtual void AppendToLog(const std::string& text);

private:
    bool active_ = false;
    std::string logFile_;
    std::unique_ptr<TKVLSendTo> sendTo_;
};

} // namespace tavix::app
