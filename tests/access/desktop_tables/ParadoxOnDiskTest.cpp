// A Paradox change is in the file once Post returns: the independent reader
// (pxlib itself) reads the table consistently while it is still open here,
// and a program killed right after its post keeps the change.

#include "access/desktop_tables/TablePeer.h"
#include "support/BuildPaths.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using tavix::test::RunProgram;
using tavix::test::ScratchFolder;
using tavix::test::TablePeer;

#ifdef TAVIX_HAVE_PX_ORACLE
namespace {

// The oracle's dump; its complaints (a count in the header that the blocks
// do not match) fail the check.
std::string Dump(const ScratchFolder& folder) {
    auto run = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", folder.File("PEOPLE.DB")});
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    EXPECT_EQ(run.ErrorOutput, "");
    return run.Output;
}

} // namespace

TEST(DesktopTablesParadox, PostsAndDeletesAreInTheFileWhileTheTableIsOpen) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    TablePeer peer(folder.Path(), "PEOPLE.DB");
    ASSERT_EQ(peer.Ask("set 2 Name=Bea"), "ok");
    EXPECT_EQ(Dump(folder), "1|Ada|10.25|20000229\n2|Bea|20.5|20010228\n3|Cyd|30.75|20020227\n");
    ASSERT_EQ(peer.Ask("delete 1"), "ok");
    EXPECT_EQ(Dump(folder), "2|Bea|20.5|20010228\n3|Cyd|30.75|20020227\n");
    ASSERT_EQ(peer.Ask("append Id=4;Name=Dot;Amount=1.5;Born=@20030405"), "ok");
    EXPECT_EQ(Dump(folder), "2|Bea|20.5|20010228\n3|Cyd|30.75|20020227\n4|Dot|1.5|20030405\n");
    // The table is still the peer's to change after those writes.
    ASSERT_EQ(peer.Ask("set 1 Name=Bee"), "ok");
    EXPECT_EQ(peer.Ask("get 1 Name"), "ok Bee");
}

TEST(DesktopTablesParadox, AProgramKilledAfterPostKeepsTheChange) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    {
        TablePeer peer(folder.Path(), "PEOPLE.DB");
        ASSERT_EQ(peer.Ask("set 3 Name=Cy"), "ok");
        ASSERT_EQ(peer.Ask("append Id=4;Name=Dot;Amount=1.5;Born=@20030405"), "ok");
        peer.Kill();
    }
    EXPECT_EQ(Dump(folder), "1|Ada|10.25|20000229\n2|Bob|20.5|20010228\n3|Cy|30.75|20020227\n4|Dot|1.5|20030405\n");
}
#endif
