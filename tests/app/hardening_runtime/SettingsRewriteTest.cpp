// Saving the settings with a recent list rewrites the file once, under the
// lock, and keeps what another program wrote to other sections.
#include "app/settings/Reopen.h"
#include "app/settings/Settings.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/TempFiles.h"

#include <gtest/gtest.h>

using namespace tavix;
using namespace tavix::app;

TEST(HardeningRuntimeSettingsSave, ASaveWithTheRecentListIsOneRewrite)
{
    sys::TempFolder folder;
    const std::string path = folder.Path() + "/tavix.INI";
    sys::IniFile other(path);
    other.WriteString("Elsewhere", "Kept", "yes");

    TTavixOptions options;
    for (int n = 1; n <= 5; ++n) {
        TDBPickItem item;
        item.DBType = 1;
        item.DBName = QString("/data/db%1").arg(n);
        item.UserName = QString("user%1").arg(n);
        item.Host = "localhost";
        AddRecent(options.RecentList, item);
    }
    options.FilterHistory = {"ID > 1", "Name = 'x'"};

    sys::IniFile ini(path);
    const auto before = sys::IniFile::RewriteCount();
    WriteSettings(ini, options);
    EXPECT_EQ(sys::IniFile::RewriteCount() - before, 1u);

    sys::IniFile reader(path);
    EXPECT_EQ(reader.ReadString("Elsewhere", "Kept", ""), "yes");
    TTavixOptions back;
    ReadSettings(reader, back);
    ASSERT_EQ(back.RecentList.size(), options.RecentList.size());
    EXPECT_EQ(back.RecentList.front().DBName, options.RecentList.front().DBName);
    EXPECT_EQ(back.FilterHistory, options.FilterHistory);

    // Saving the same options again changes nothing and writes nothing.
    WriteSettings(ini, options);
    EXPECT_EQ(sys::IniFile::RewriteCount() - before, 1u);
}
