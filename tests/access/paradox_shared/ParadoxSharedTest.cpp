// Two programs on one Paradox table, as on a shared drive: a record is held
// from edit to post, a record the other program changed or deleted is
// refused instead of overwritten, appends from both keep every record, and
// a program killed after its post keeps its change and the other's. After
// every step the table is read by the library's own reader, which checks
// the header's count against the blocks.

#include "access/desktop_tables/TablePeer.h"
#include "platform/access/bde/ParadoxFile.h"
#include "support/BuildPaths.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using tavix::test::RunProgram;
using tavix::test::ScratchFolder;
using tavix::test::TablePeer;

#ifdef TAVIX_HAVE_PX_ORACLE
namespace {

const char* kAda = "1|Ada|10.25|20000229\n";
const char* kBob = "2|Bob|20.5|20010228\n";
const char* kCyd = "3|Cyd|30.75|20020227\n";

class ParadoxSharedTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    }
    // The oracle's dump; its complaints (a count in the header that the
    // blocks do not match) fail the check.
    std::string Dump() {
        auto run = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", folder.File("PEOPLE.DB")});
        EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
        EXPECT_EQ(run.ErrorOutput, "");
        return run.Output;
    }
    ScratchFolder folder;
};

} // namespace

TEST_F(ParadoxSharedTable, ASecondEditorIsRefusedUntilThePost) {
    TablePeer a(folder.Path(), "PEOPLE.DB"), b(folder.Path(), "PEOPLE.DB");
    ASSERT_EQ(a.Ask("edit 1 Name=Ann"), "ok");
    EXPECT_EQ(b.Ask("edit 1 Name=Abe"), "error: Record locked by another user.");
    EXPECT_EQ(b.Ask("delete 1"), "error: Record locked by another user.");
    EXPECT_EQ(Dump(), std::string(kAda) + kBob + kCyd);
    ASSERT_EQ(a.Ask("post"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + kBob + kCyd);
    // B still shows "Ada": its edit is refused, not written over A's post.
    const std::string stale = b.Ask("set 1 Name=Abe");
    EXPECT_NE(stale.find("was changed by another user"), std::string::npos) << stale;
    b.Ask("cancel");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + kBob + kCyd);
    // A cancelled edit lets the record go too.
    ASSERT_EQ(a.Ask("edit 2 Name=Never"), "ok");
    ASSERT_EQ(a.Ask("cancel"), "ok");
    ASSERT_EQ(b.Ask("set 2 Name=Bea"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + "2|Bea|20.5|20010228\n" + kCyd);
}

TEST_F(ParadoxSharedTable, ARecordChangedOrDeletedElsewhereIsRefusedAtEditPostAndDelete) {
    TablePeer a(folder.Path(), "PEOPLE.DB"), b(folder.Path(), "PEOPLE.DB");
    ASSERT_EQ(a.Ask("set 2 Name=Bea"), "ok");
    ASSERT_EQ(a.Ask("delete 3"), "ok");
    EXPECT_EQ(Dump(), std::string(kAda) + "2|Bea|20.5|20010228\n");
    const struct {
        const char* command;
        const char* refusal;
    } cases[] = {
        {"edit 2 Name=Bobby", "was changed by another user"},
        {"set 2 Name=Bobby", "was changed by another user"},
        {"delete 2", "was changed by another user"},
        {"edit 3 Name=Cy", "was deleted by another user"},
        {"delete 3", "was deleted by another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string reply = b.Ask(c.command);
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply;
        EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
        b.Ask("cancel");
        EXPECT_EQ(Dump(), std::string(kAda) + "2|Bea|20.5|20010228\n");
    }
    // B's unchanged record is still B's to change, where A's delete put it.
    ASSERT_EQ(b.Ask("set 1 Name=Ida"), "ok");
    EXPECT_EQ(Dump(), "1|Ida|10.25|20000229\n2|Bea|20.5|20010228\n");
    ASSERT_EQ(b.Ask("refresh"), "ok");
    ASSERT_EQ(b.Ask("set 2 Name=Bobby"), "ok");
    EXPECT_EQ(Dump(), "1|Ida|10.25|20000229\n2|Bobby|20.5|20010228\n");
}

TEST_F(ParadoxSharedTable, AppendsFromBothProgramsKeepEveryRecord) {
    TablePeer a(folder.Path(), "PEOPLE.DB"), b(folder.Path(), "PEOPLE.DB");
    ASSERT_EQ(a.Ask("set 1 Name=Ann"), "ok");
    ASSERT_EQ(a.Ask("append Id=201;Name=FromA;Amount=1;Born=@20200101"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + kBob + kCyd + "201|FromA|1|20200101\n");
    // B never read A's change or A's record: its append goes after them.
    ASSERT_EQ(b.Ask("append Id=202;Name=FromB;Amount=2;Born=@20200202"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + kBob + kCyd + "201|FromA|1|20200101\n" +
                          "202|FromB|2|20200202\n");
    ASSERT_EQ(b.Ask("set 2 Name=Bea"), "ok");
    ASSERT_EQ(a.Ask("append Id=203;Name=AgainA;Amount=3;Born=@20200303"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + "2|Bea|20.5|20010228\n" + kCyd +
                          "201|FromA|1|20200101\n202|FromB|2|20200202\n203|AgainA|3|20200303\n");
    // Each program edits its own new records by the rows it shows them in:
    // B shows its own record after the three it read, A its two.
    ASSERT_EQ(b.Ask("count"), "ok 4");
    ASSERT_EQ(a.Ask("count"), "ok 5");
    ASSERT_EQ(b.Ask("set 4 Amount=22"), "ok");
    ASSERT_EQ(a.Ask("set 5 Amount=33"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + "2|Bea|20.5|20010228\n" + kCyd +
                          "201|FromA|1|20200101\n202|FromB|22|20200202\n203|AgainA|33|20200303\n");
}

TEST_F(ParadoxSharedTable, AProgramKilledAfterItsPostKeepsItsChangeAndTheOthers) {
    TablePeer b(folder.Path(), "PEOPLE.DB");
    {
        TablePeer a(folder.Path(), "PEOPLE.DB");
        ASSERT_EQ(a.Ask("set 3 Name=Cy"), "ok");
        ASSERT_EQ(b.Ask("set 1 Name=Ann"), "ok");
        ASSERT_EQ(a.Ask("append Id=4;Name=Dot;Amount=1.5;Born=@20030405"), "ok");
        ASSERT_EQ(a.Ask("edit 2 Name=Held"), "ok");   // its hold dies with it
        a.Kill();
    }
    const std::string both = std::string("1|Ann|10.25|20000229\n") + kBob + "3|Cy|30.75|20020227\n4|Dot|1.5|20030405\n";
    EXPECT_EQ(Dump(), both);
    ASSERT_EQ(b.Ask("set 2 Name=Bea"), "ok");
    ASSERT_EQ(b.Ask("append Id=5;Name=Eve;Amount=2;Born=@20040506"), "ok");
    EXPECT_EQ(Dump(), std::string("1|Ann|10.25|20000229\n") + "2|Bea|20.5|20010228\n3|Cy|30.75|20020227\n"
                      "4|Dot|1.5|20030405\n5|Eve|2|20040506\n");
}

// A delete leaves a gap in its block that the next insert fills, moving the
// records of the blocks after it: a record another program holds keeps its
// hold and gets its post where it went.
TEST(ParadoxSharedGaps, ARecordMovedByOthersKeepsItsHoldAndItsPost) {
    ScratchFolder folder;
    {
        // The library's codes: long 4, alpha 1, number 6, date 2; more
        // records than one block holds.
        auto t = tavix::access::bde::TParadoxFile::Create(folder.File("MANY.DB"),
                                                           {{"Id", 4, 4}, {"Name", 1, 20}, {"Amount", 6, 8}, {"Born", 2, 4}}, 1252);
        for (int id = 1; id <= 150; ++id)
            t->Append({std::to_string(id), "n" + std::to_string(id), std::string("1"), std::string("20000101")});
    }
    std::vector<std::string> model;
    for (int id = 1; id <= 150; ++id)
        model.push_back(std::to_string(id) + "|n" + std::to_string(id) + "|1|20000101");
    auto dump = [&] {
        auto run = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", folder.File("MANY.DB")});
        EXPECT_EQ(run.ErrorOutput, "");
        return run.Output;
    };
    auto modelText = [&] {
        std::string text;
        for (const auto& line : model)
            text += line + "\n";
        return text;
    };
    TablePeer a(folder.Path(), "MANY.DB"), b(folder.Path(), "MANY.DB");
    ASSERT_EQ(b.Ask("edit 140 Name=held"), "ok");
    ASSERT_EQ(a.Ask("delete 1"), "ok");
    model.erase(model.begin());
    EXPECT_EQ(dump(), modelText());
    EXPECT_EQ(a.Ask("edit 139 Name=other"), "error: Record locked by another user.");
    ASSERT_EQ(a.Ask("append Id=151;Name=gap;Amount=2;Born=@20010101"), "ok");
    const std::string text = dump();
    ASSERT_NE(text.find("151|gap|2|20010101\n"), std::string::npos) << text;
    // The record B holds is refused to A wherever it now lies.
    EXPECT_EQ(a.Ask("edit 139 Name=other"), "error: Record locked by another user.");
    ASSERT_EQ(b.Ask("post"), "ok");
    const std::string after = dump();
    EXPECT_NE(after.find("140|held|1|20000101\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("140|n140|"), std::string::npos) << after;
    // Every record is there once: 149 old ones and the new one.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 150);
    ASSERT_EQ(a.Ask("set 139 Name=other"), "error: Record 140 of '" + folder.File("MANY.DB") +
                                               "' was changed by another user since it was read; refresh the table to see the change");
}

// The file's blocks read here agree with the library's records, also in a
// table of many blocks: a keyed table's codes are stored big-endian with
// the sign bit flipped.
TEST(ParadoxSharedRecordsOnDisk, TheBlockChainHoldsTheLibrarysRecordsInOrder) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"bigkeyed", folder.File("BIG")}).Succeeded());
    auto table = tavix::access::bde::TParadoxFile::Open(folder.File("BIG.DB"), true);
    const std::vector<std::string> records = table->RecordsOnDisk();
    ASSERT_EQ(int(records.size()), table->RecordCount());
    ASSERT_EQ(records.size(), 3000u);
    for (size_t r = 0; r < records.size(); ++r) {
        const auto* p = reinterpret_cast<const unsigned char*>(records[r].data());
        const uint32_t code = (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) ^ 0x80000000u;
        ASSERT_EQ(code, r + 1) << "record " << r;
        ASSERT_EQ(table->Get(int(r), 0), std::to_string(r + 1));
    }
}
#endif
