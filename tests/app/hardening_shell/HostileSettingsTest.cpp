// Settings files a careless or hostile local user may leave behind: huge
// counts, a great many password keys, NUL bytes, a link to another user's
// file, a folder in the file's place, numbers out of range. The program
// starts, reads no more entries than the lists' limits, keeps the user's
// other settings and exits with one rewrite (entries and rewrites counted).
#include "app/MainWindowFixture.h"
#include "app/settings/Settings.h"
#include "platform/sys/IniFile.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace tavix::app::testing {

namespace {

class HardeningShellSettings : public MainWindowTest {
protected:
    // Opened without the Text flag, so "\r\n" and NUL bytes reach the file exactly as the test
    // gives them.
    void Write(const QByteArray& bytes)
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A missing file reads as empty, which would satisfy a bare "does not contain" check; the
    // tests pair those with something that must be there.
    QByteArray Read() const
    {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the main window on the file, runs `atStart` on it, closes it,
    // and answers how many times the file was rewritten in between.
    std::uint64_t StartAndExit(const std::function<void(TfrmMain&)>& atStart)
    {
        // The counter is shared by all IniFile objects and keeps running, so the difference is
        // what counts.
        const std::uint64_t before = sys::IniFile::RewriteCount();
        TfrmMain& main = CreateMain();
        // A failed ASSERT in `atStart` leaves just that function; the window is still closed and
        // the count returned.
        atStart(main);
        // Destroying the window is what saves the settings, so the count is read after this.
        Main.reset();
        return sys::IniFile::RewriteCount() - before;
    }
};

// Numbered("Filter", 2, "F") gives "Filter1=F" and "Filter2=F", each ended by "\r\n"; a count of 0
// gives nothing.
QByteArray Numbered(const char* key, int count, const QByteArray& value)
{
    QByteArray lines;
    for (int n = 1; n <= count; ++n)
        lines += key + QByteArray::number(n) + "=" + value + "\r\n";
    return lines;
}

// Settings unrelated to the damaged parts; finding them afterwards shows that the rest of the file
// survived.
const QByteArray kKeepGrid = "[Grid]\r\nFontName=Keep Me\r\nFontSize=11\r\n";

} // namespace

TEST_F(HardeningShellSettings, HugeCountsReadOnlyTheEntriesThere)
{
    // The count is the largest 32-bit int, far beyond the two recent names and two filters
    // present. The names sit at 1 and 7, so the reader has to pass over the gap. The second one is
    // saved as number 2, while the old key 7 stays in the file.
    Write("[ReOpen]\r\nCount=2147483647\r\nRDBType1=4\r\nRDBName1=/data/one\r\nRDBName7=/data/seven\r\n"
          "[Filters]\r\nCount=2147483647\r\nFilter1=A > 1\r\nFilter2=B < 2\r\n" + kKeepGrid);
    const auto rewrites = StartAndExit([](TfrmMain& main) {
        const TTavixOptions& options = main.TavixOptions();
        ASSERT_EQ(options.RecentList.size(), 2u);
        EXPECT_EQ(options.RecentList[0].DBName, "/data/one");
        EXPECT_EQ(options.FilterHistory, QStringList({"A > 1", "B < 2"}));
        EXPECT_EQ(options.GridFont.Name, "Keep Me");
    });
    EXPECT_EQ(rewrites, 1u);
    const QByteArray after = Read();
    EXPECT_TRUE(after.contains("Count=2\r\n"));
    EXPECT_TRUE(after.contains("FontName=Keep Me"));
    EXPECT_EQ(after.count("RDBName"), 3) << "entries written back that do not exist"; // 1, 2 and the stale 7
}

TEST_F(HardeningShellSettings, ACountOfTwentyThousandWritesBackOnlyTheEntriesThere)
{
    Write("[ReOpen]\r\nCount=20000\r\nRDBName1=/a\r\nRDBName2=/b\r\n[Filters]\r\nCount=20000\r\nFilter1=x\r\n");
    EXPECT_EQ(StartAndExit([](TfrmMain& main) { EXPECT_EQ(main.TavixOptions().RecentList.size(), 2u); }), 1u);
    const QByteArray after = Read();
    EXPECT_EQ(after.count("RDBName"), 2);
    EXPECT_EQ(after.count("Filter"), 2); // the section and Filter1
    // Even empty lines such as "Filter1=" take ten bytes with their line end, so writing back
    // 20000 of them would need at least 200000 bytes.
    EXPECT_LT(after.size(), 2000);
}

TEST_F(HardeningShellSettings, ManyEntriesAreCutToTheListsLimits)
{
    QByteArray file = "[ReOpen]\r\nCount=500\r\n";
    for (int n = 1; n <= 500; ++n)
        file += "RDBName" + QByteArray::number(n) + "=/data/" + QByteArray::number(n) + "\r\n";
    // The filters all have the value "F", so the size check below also expects repeated filters to
    // be kept on loading.
    file += "[Filters]\r\nCount=500\r\n" + Numbered("Filter", 500, "F");
    Write(file);
    EXPECT_EQ(StartAndExit([](TfrmMain& main) {
        const TTavixOptions& options = main.TavixOptions();
        ASSERT_EQ(options.RecentList.size(), static_cast<std::size_t>(MaxRecentEntries));
        EXPECT_EQ(options.RecentList.front().DBName, "/data/1");
        EXPECT_EQ(options.RecentList.back().DBName, "/data/" + QString::number(MaxRecentEntries));
        EXPECT_EQ(options.FilterHistory.size(), MaxFilterHistory);
    }), 1u);
}

TEST_F(HardeningShellSettings, AHundredThousandPasswordKeysCostOneRewrite)
{
    // There are 100000 password keys but one named database. The save must clear every value in a
    // single rewrite, not one rewrite per key.
    Write("[ReOpen]\r\nCount=100000\r\nRDBName1=/data/one\r\n" + Numbered("RPW", 100000, "49 217 ") + kKeepGrid);
    EXPECT_EQ(StartAndExit([](TfrmMain& main) { EXPECT_EQ(main.TavixOptions().RecentList.size(), 1u); }), 1u);
    const QByteArray after = Read();
    EXPECT_FALSE(after.contains("49 217")) << "a password key kept its value";
    EXPECT_TRUE(after.contains("FontName=Keep Me"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(Folder.path()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(HardeningShellSettings, ANulByteLosesOnlyItsOwnEntryAndTheFileIsNotWrittenOver)
{
    // The NULs sit inside the literal, so its length comes from sizeof, less one for the closing
    // NUL. Building the QByteArray from the pointer alone would stop at "ab".
    static const char damaged[] =
        "[PrintData]\r\nHeader=ab\0cd\r\nFooter=kept\r\n[Filters]\r\nCount=2\r\nFilter1=x\0y\r\nFilter2=z\r\n";
    const QByteArray before = QByteArray(damaged, sizeof damaged - 1) + kKeepGrid + "[SQLEditor]\r\nLiveQuery=0\r\n";
    Write(before);
    // The save at exit is refused, naming the file and its first line the
    // reader could not take, so whatever else that file held is not lost.
    Dialogs.ExpectWindow("frmKVLogErrorDialog", [](QDialog& dialog) {
        auto* message = dialog.findChild<QPlainTextEdit*>("lblErrorText");
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->toPlainText().contains("line 2")) << message->toPlainText().toStdString();
        dialog.accept();
    });
    EXPECT_EQ(StartAndExit([](TfrmMain& main) {
        const TTavixOptions& options = main.TavixOptions();
        EXPECT_EQ(options.Header, TTavixOptions().Header);
        EXPECT_EQ(options.Footer, "kept");
        // Filter1 is dropped and Filter2 still read, although Count says 2. LiveQuery comes after
        // both damaged lines, so reading went on to the end.
        EXPECT_EQ(options.FilterHistory, QStringList({"z"}));
        EXPECT_FALSE(options.LiveQuery);
    }), 0u);
    EXPECT_EQ(Read(), before);
}

TEST_F(HardeningShellSettings, OutOfRangeNumbersAreClampedOnLoad)
{
    // One number below zero, one font size too small and one too large. The clamped values differ
    // from the file, so the exit saves them, once.
    Write("[PrintData]\r\nPrintRecNo=-77\r\n[SQLEditor]\r\nFontSize=-5\r\n[Grid]\r\nFontSize=99999\r\n");
    EXPECT_EQ(StartAndExit([](TfrmMain& main) {
        const TTavixOptions& options = main.TavixOptions();
        EXPECT_EQ(options.PrintRecNo, 0);
        EXPECT_EQ(options.SQLEditorFont.Size, MinFontSize);
        EXPECT_EQ(options.GridFont.Size, MaxFontSize);
    }), 1u);
    const QByteArray after = Read();
    EXPECT_TRUE(after.contains("PrintRecNo=0"));
    EXPECT_FALSE(after.contains("-77"));
    EXPECT_FALSE(after.contains("FontSize=-5"));
}

TEST_F(HardeningShellSettings, TheFileIsTheOwnersOnly)
{
    // No settings file exists yet; this exit creates it, which is the one rewrite.
    EXPECT_EQ(StartAndExit([](TfrmMain&) {}), 1u);
    struct stat info {};
    ASSERT_EQ(stat(SettingsPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A file an older version left readable by everyone is narrowed too.
    ASSERT_EQ(chmod(SettingsPath().toLocal8Bit().constData(), 0644), 0);
    EXPECT_EQ(StartAndExit([](TfrmMain& main) { main.TavixOptions(); }), 0u) << "nothing changed, nothing written";
    // A file with a single key lacks the other settings, so the next exit has to save and the mode
    // can be checked after a real write.
    Write("[PrintData]\r\nAutoFit=1\r\n");
    ASSERT_EQ(chmod(SettingsPath().toLocal8Bit().constData(), 0644), 0);
    EXPECT_EQ(StartAndExit([](TfrmMain&) {}), 1u);
    ASSERT_EQ(stat(SettingsPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HardeningShellSettings, ALinkToAnotherUsersFileIsNeitherReadNorWrittenThrough)
{
    // A file of another user: root's own when we are not root, else one
    // given to "nobody".
    std::string target = "/etc/passwd";
    QByteArray before;
    // To root, /etc/passwd would be its own file, so a file in the test's folder is handed to user
    // 65534 instead, which takes root's rights to do.
    if (geteuid() == 0) {
        target = Folder.filePath("foreign.ini").toStdString();
        QFile foreign(QString::fromStdString(target));
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
        foreign.write("[Grid]\r\nFontName=Foreign\r\n");
        foreign.close();
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    {
        QFile original(QString::fromStdString(target));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        before = original.readAll();
    }
    // symlink fails if the path exists, so this must come before the first start of the program.
    ASSERT_EQ(symlink(target.c_str(), SettingsPath().toLocal8Bit().constData()), 0);
    EXPECT_EQ(StartAndExit([](TfrmMain& main) { EXPECT_NE(main.TavixOptions().GridFont.Name, "Foreign"); }), 1u);
    QFile original(QString::fromStdString(target));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before) << "the link's target was written";
    struct stat info {};
    // lstat looks at the path itself. stat would follow a link still in place and report its
    // target as a regular file.
    ASSERT_EQ(lstat(SettingsPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link was not replaced by the user's own file";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HardeningShellSettings, AFolderInThePlaceOfTheFileIsReportedAtStartAndExit)
{
    ASSERT_TRUE(QDir().mkpath(SettingsPath()));
    // The main window's logger reports through its error dialog.
    auto expectError = [this](const QString& text) {
        // `text` is captured by value because the dialog opens after this helper has returned.
        Dialogs.ExpectWindow("frmKVLogErrorDialog", [text](QDialog& dialog) {
            auto* message = dialog.findChild<QPlainTextEdit*>("lblErrorText");
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(message->toPlainText().contains(text)) << message->toPlainText().toStdString();
            dialog.accept();
        });
    };
    expectError("not a regular file");
    // Counted by hand instead of through StartAndExit, because the second error has to be
    // announced between start and exit.
    const std::uint64_t before = sys::IniFile::RewriteCount();
    TfrmMain& main = CreateMain();
    EXPECT_EQ(main.TavixOptions().GridFont.Name, TTavixOptions().GridFont.Name);
    expectError("Unable to write to");
    Main.reset();
    EXPECT_EQ(sys::IniFile::RewriteCount(), before);
    EXPECT_TRUE(QFileInfo(SettingsPath()).isDir());
}

} // namespace tavix::app::testing
