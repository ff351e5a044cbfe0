// The engine's information page: its sixteen lines in order, and the counts
// of sessions, databases and tables following what is open.

#include "platform/access/bde/EngineInfo.h"
#include "platform/access/bde/TableFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace tavix::access::bde;
using tavix::test::ScratchFolder;

// Follows the engine's counts while a session, a database and a table are opened and closed, then
// checks the rows made from the last snapshot. Counts are compared with a snapshot taken at the
// start, so objects already open in the process do not disturb them. The rows are checked by
// position, which fixes their order as well as their text.
TEST(AccessBdeEngineInfo, ThePageListsItsLinesAndCountsWhatIsOpen) {
    ScratchFolder folder;
    TDbfFile::Create(folder.File("T.DBF"), TDbfKind::dBase3, {{"ID", 'N', 4, 0, false}}, 1252);
    const TEngineInfo before = EngineInformation(folder.File("aliases.ini"));
    {
        TSession session;
        TDatabase db(session);
        db.DatabaseName = folder.Path();
        db.AliasFileName = folder.File("aliases.ini");
        TTableFile t(db);
        t.TableName = "T.DBF";
        t.Open();
        t.Open();   // a second open is the same cursor
        const TEngineInfo open = EngineInformation(folder.File("aliases.ini"));
        EXPECT_EQ(open.Sessions, before.Sessions + 1);
        EXPECT_EQ(open.Databases, before.Databases + 1);
        EXPECT_EQ(open.Cursors, before.Cursors + 1);
        // At least the size of the table file must be added once the table is open.
        EXPECT_GE(open.BufferSize, before.BufferSize + (long long)folder.Read("T.DBF").size());
        t.Close();
        db.Close();
        const TEngineInfo closed = EngineInformation(folder.File("aliases.ini"));
        EXPECT_EQ(closed.Databases, before.Databases);
        EXPECT_EQ(closed.Cursors, before.Cursors);
        // Closing the database does not end the session; it counts until its object is destroyed
        // at the end of this block.
        EXPECT_EQ(closed.Sessions, before.Sessions + 1);
    }
    const TEngineInfo after = EngineInformation(folder.File("aliases.ini"));
    EXPECT_EQ(after.Sessions, before.Sessions);

    auto rows = EngineInformationRows(after);
    std::vector<std::string> labels;
    for (const auto& r : rows) labels.push_back(r.Label);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "CFG File Path", "Engine Version", "Interface Level", "Version Date", "Local Share",
                          "Network Type", "Network Share", "Net User Name", "Language Driver", "Active Drivers",
                          "Active Clients", "Active Sessions", "Active Databases", "Active Cursors", "Buffer Size",
                          "Heap Size"}));
    EXPECT_EQ(rows[0].Value, folder.File("aliases.ini"));
    EXPECT_EQ(rows[1].Value, "5.00");
    EXPECT_EQ(rows[2].Value, "5.00");
    EXPECT_NE(rows[3].Value.find("December 13"), std::string::npos) << rows[3].Value;
    EXPECT_EQ(rows[4].Value, "OFF");
    EXPECT_EQ(rows[6].Value, "OFF");
    // The expected name is looked up from the effective user ID, so the test holds for whichever
    // account runs it.
    EXPECT_EQ(rows[7].Value, ::getpwuid(::geteuid())->pw_name);
    EXPECT_EQ(rows[9].Value, "7");
    EXPECT_EQ(rows[11].Value, std::to_string(after.Sessions));
    // The heap size varies from run to run, so it only has to be a number above zero.
    EXPECT_GT(std::stoll(rows[15].Value), 0);
}
