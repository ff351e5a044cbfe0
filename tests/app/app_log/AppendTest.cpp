// Appends to the log file: bytes unchanged, nothing for an empty text, whole
// records when two processes append at once, and a writer in another process
// holding the file makes the append wait rather than mix or fail.
#include "app/log/LogBase.h"
#include "platform/sys/Exception.h"

#include "AppLogSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace tavix::app;
using applog_test::ProbePath;
using applog_test::ReadFile;

namespace {

TEST(AppLogAppend, BytesAreAppendedUnchanged)
{
    QTemporaryDir dir;
    TKVLogBase log;
    EXPECT_FALSE(log.Active());
    EXPECT_EQ(log.LogFile(), "kvevents.log");
    log.SetLogFile(dir.filePath("events.log").toStdString());

    log.AppendToLog("");
    EXPECT_FALSE(QFile::exists(dir.filePath("events.log")));  // an empty text does not even create the file

    const std::string first("line one\r\n\0binary\xff", 19);
    log.AppendToLog(first);
    log.AppendToLog("no line end");
    EXPECT_EQ(ReadFile(dir.filePath("events.log")), first + "no line end");
}

TEST(AppLogAppend, AnUnwritableLogFileRaises)
{
    QTemporaryDir dir;
    TKVLogBase log;
    log.SetLogFile(dir.filePath("missing/events.log").toStdString());
    try {
        log.AppendToLog("x");
        FAIL() << "no exception";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_NE(e.Message().find("missing/events.log"), std::string::npos) << e.Message();
    }
}

TEST(AppLogAppend, TwoProcessesAppendingAtOnceDoNotInterleave)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("shared.log");
    QProcess first, second;
    first.start(ProbePath(), {"append", log, "40", "a"});
    second.start(ProbePath(), {"append", log, "40", "b"});
    ASSERT_TRUE(first.waitForFinished(-1));
    ASSERT_TRUE(second.waitForFinished(-1));
    ASSERT_EQ(first.exitCode(), 0);
    ASSERT_EQ(second.exitCode(), 0);

    // Each record is 256 KiB of one letter and a "|": any mixing shows up as
    // a record of another length or with two letters.
    const std::string text = ReadFile(log);
    std::map<char, int> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('|', start);
        ASSERT_NE(end, std::string::npos);
        const std::string record = text.substr(start, end - start);
        ASSERT_EQ(record.size(), 256u * 1024u);
        ASSERT_EQ(record.find_first_not_of(record[0]), std::string::npos);
        ++records[record[0]];
        start = end + 1;
    }
    EXPECT_EQ(records['a'], 40);
    EXPECT_EQ(records['b'], 40);
}

// True once /proc/locks shows a writer blocked on the file's inode.
bool SomeoneWaitsOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos)
            return true;
    return false;
}

TEST(AppLogAppend, AppendWaitsForAnotherProcessHoldingTheLog)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("held.log");
    const QByteArray path = log.toLocal8Bit();
    // Close-on-exec: a child that inherited this description would hold our lock too.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "held|", 5), 5);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);

    QProcess writer;
    writer.start(ProbePath(), {"append", log, "1", "w"});
    ASSERT_TRUE(writer.waitForStarted());
    // Wait until the writer is blocked on our lock (not a timing guess: the
    // kernel lists the waiting request), then check it has written nothing.
    while (!SomeoneWaitsOn(info.st_ino)) {
        ASSERT_EQ(writer.state(), QProcess::Running) << "the writer did not wait for the lock";
        QThread::msleep(5);
    }
    EXPECT_EQ(ReadFile(log), "held|");

    ::close(fd);  // releases the lock
    ASSERT_TRUE(writer.waitForFinished(-1));
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_EQ(ReadFile(log), "held|" + std::string(256 * 1024, 'w') + "|");
}

} // namespace
