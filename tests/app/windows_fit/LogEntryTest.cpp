// Entries of the event log as the main window writes them: each starts with
// its date on a line of its own, with no marker character carried over from
// the entry before.
#include "app/log/Application.h"
#include "app/log/ExceptionLog.h"
#include "app/app_log/AppLogSupport.h"
#include "platform/sys/Exception.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavix::app;

namespace {

std::exception_ptr Raise(const std::string& message)
{
    try {
        throw tavix::sys::EConvertError(message);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TEST(WindowsFitLogEntry, EveryEntryStartsWithItsDate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("kvevents.log");
    TKVExceptionLog log;
    log.SetActive(true);
    log.SetLogFile(path.toStdString());
    log.SetErrorDialog(TKVLErrorDialog::edNone);
    // The main window's formats.
    log.SetFormats({TKVLFormat::lfDate, TKVLFormat::lfTime, TKVLFormat::lfPhysAddress, TKVLFormat::lfMessage,
                    TKVLFormat::lfSeparator, TKVLFormat::lfSourceLine});
    HandleException(nullptr, Raise("first"));
    HandleException(nullptr, Raise("second"));

    const std::string text = applog_test::ReadFile(path);
    const std::string separator = "\r\n======\r\n";
    const std::size_t end = text.find(separator);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string second = text.substr(end + separator.size());
    ASSERT_FALSE(second.empty()) << text;
    for (const std::string& entry : {text, second}) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(entry.front()))) << "entry starts with: " << entry.substr(0, 12);
    }
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - separator.size()), separator);
}
