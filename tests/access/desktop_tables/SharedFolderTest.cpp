// Two programs on one folder, as on a shared drive: appends from both keep
// every row, a stale program never writes its count back, a record is held
// from edit to post, and a record changed or deleted by the other program
// is refused instead of overwritten. Each outcome is read back by two
// independent readers (python3-dbf and dbfread).

#include "access/desktop_tables/TablePeer.h"
#include "platform/access/bde/DbfFile.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace tavix::access::bde;
using tavix::test::RunPython;
using tavix::test::ScratchFolder;
using tavix::test::TablePeer;

namespace {

const char* kMakeOrders = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import dbf
t = dbf.Table(sys.argv[1] + '/orders.dbf', 'name C(10); city C(10); price N(12,3)', dbf_type='db3')
t.open(dbf.READ_WRITE)
for i, name in enumerate(['ann', 'bob', 'cyd', 'dan']):
    t.append((name, 'oslo', 100000 + i))
t.close()
)PY";

// The live rows as each reader sees them, and the header's count: both
// readers must agree, or the table is damaged.
const char* kReadBack = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import dbf, dbfread
path = sys.argv[1] + '/orders.dbf'
t = dbf.Table(path)
t.open(dbf.READ_ONLY)
a = ['%s|%s' % (r.name.strip(), r.city.strip()) for r in t if not dbf.is_deleted(r)]
count = len(t)
t.close()
b = ['%s|%s' % (r['NAME'].strip(), r['CITY'].strip()) for r in dbfread.DBF(path)]
if a != b:
    print('readers disagree:', a, b)
    sys.exit(1)
print('%d:%s' % (count, ' '.join(a)))
)PY";

std::string ReadBack(const ScratchFolder& folder) {
    auto run = RunPython({"-c", kReadBack, folder.Path()});
    EXPECT_TRUE(run.Succeeded()) << run.Output << run.ErrorOutput;
    while (!run.Output.empty() && run.Output.back() == '\n') run.Output.pop_back();
    return run.Output;
}

class DesktopTablesSharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        auto run = RunPython({"-c", kMakeOrders, folder.Path()});
        ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    }
    ScratchFolder folder;
};

} // namespace

TEST_F(DesktopTablesSharedFolder, AppendsFromTwoProgramsKeepBothRows) {
    TablePeer a(folder.Path(), "orders.dbf"), b(folder.Path(), "orders.dbf");
    ASSERT_EQ(a.Ask("append NAME=from a;CITY=rome"), "ok");
    // B still shows four rows; its row must go after A's, not over it.
    ASSERT_EQ(b.Ask("append NAME=from b;CITY=oslo"), "ok");
    EXPECT_EQ(ReadBack(folder), "6:ann|oslo bob|oslo cyd|oslo dan|oslo from a|rome from b|oslo");
    ASSERT_EQ(a.Ask("append NAME=again a;CITY=rome"), "ok");
    EXPECT_EQ(ReadBack(folder), "7:ann|oslo bob|oslo cyd|oslo dan|oslo from a|rome from b|oslo again a|rome");
}

TEST_F(DesktopTablesSharedFolder, AStaleProgramNeverWritesItsCountBack) {
    {
        TablePeer a(folder.Path(), "orders.dbf"), b(folder.Path(), "orders.dbf");
        ASSERT_EQ(b.Ask("append NAME=from b"), "ok");
        // A read four records; its edit and its close must leave B's count.
        ASSERT_EQ(a.Ask("set 1 CITY=rome"), "ok");
        EXPECT_EQ(ReadBack(folder), "5:ann|rome bob|oslo cyd|oslo dan|oslo from b|");
        ASSERT_EQ(a.Ask("append NAME=from a"), "ok");
    }
    EXPECT_EQ(ReadBack(folder), "6:ann|rome bob|oslo cyd|oslo dan|oslo from b| from a|");
}

TEST_F(DesktopTablesSharedFolder, ARecordIsHeldFromEditToPost) {
    TablePeer a(folder.Path(), "orders.dbf"), b(folder.Path(), "orders.dbf");
    ASSERT_EQ(b.Ask("edit 2 CITY=from b"), "ok");
    EXPECT_EQ(a.Ask("set 2 CITY=from a"), "error: Record locked by another user.");
    EXPECT_EQ(a.Ask("delete 2"), "error: Record locked by another user.");
    ASSERT_EQ(b.Ask("post"), "ok");
    EXPECT_EQ(ReadBack(folder), "4:ann|oslo bob|from b cyd|oslo dan|oslo");
    // A cancelled edit lets the record go too.
    ASSERT_EQ(b.Ask("edit 3 CITY=never"), "ok");
    ASSERT_EQ(b.Ask("cancel"), "ok");
    ASSERT_EQ(a.Ask("set 3 CITY=from a"), "ok");
    EXPECT_EQ(ReadBack(folder), "4:ann|oslo bob|from b cyd|from a dan|oslo");
}

TEST_F(DesktopTablesSharedFolder, AChangedOrDeletedRecordIsRefusedNotOverwritten) {
    TablePeer a(folder.Path(), "orders.dbf"), b(folder.Path(), "orders.dbf");
    ASSERT_EQ(a.Ask("set 2 CITY=from a"), "ok");
    ASSERT_EQ(a.Ask("delete 4"), "ok");
    // B still shows the rows as it read them.
    const struct {
        const char* command;
        const char* refusal;
    } cases[] = {
        {"set 2 NAME=bobby", "was changed by another user"},
        {"set 4 CITY=back", "was deleted by another user"},
        {"delete 2", "was changed by another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string reply = b.Ask(c.command);
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply;
        EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
        b.Ask("cancel");
    }
    EXPECT_EQ(ReadBack(folder), "4:ann|oslo bob|from a cyd|oslo");
    // Read again, B sees A's change and may edit on top of it.
    ASSERT_EQ(b.Ask("refresh"), "ok");
    ASSERT_EQ(b.Ask("set 2 NAME=bobby"), "ok");
    EXPECT_EQ(ReadBack(folder), "4:ann|oslo bobby|from a cyd|oslo");
}

TEST(DesktopTablesCodec, ACountIsNeverWrittenLowerThanTheOneOnDisk) {
    ScratchFolder folder;
    const std::string name = folder.File("t.dbf");
    TDbfFile::Create(name, TDbfKind::dBase3, {{"N", 'C', 4, 0, false}}, 1252);
    auto a = TDbfFile::Open(name, false);
    auto b = TDbfFile::Open(name, false);
    a->Append({std::string("a1")});
    EXPECT_EQ(b->Append({std::string("b1")}), 1u);   // after a's record, not over it
    a->Put(0, 0, std::string("a2"));
    a->Close();
    auto check = TDbfFile::Open(name, true);
    ASSERT_EQ(check->RecordCount(), 2u);
    EXPECT_EQ(check->Get(0, 0), "a2");
    EXPECT_EQ(check->Get(1, 0), "b1");
    // a took b's record in while appending, so it reads it too.
    EXPECT_EQ(a->RecordCount(), 2u);
}

TEST(DesktopTablesCodec, MemosWrittenByTwoProgramsDoNotShareABlock) {
    ScratchFolder folder;
    const std::string name = folder.File("notes.dbf");
    TDbfFile::Create(name, TDbfKind::dBase3, {{"ID", 'N', 4, 0, false}, {"BODY", 'M', 10, 0, false}}, 1252);
    {
        auto t = TDbfFile::Open(name, false);
        t->Append({std::string("1"), std::nullopt});
        t->Append({std::string("2"), std::nullopt});
    }
    auto a = TDbfFile::Open(name, false);
    auto b = TDbfFile::Open(name, false);
    a->Put(0, 1, std::string(700, 'a'));
    b->Put(1, 1, std::string(300, 'b'));   // b read the memo file before a's memo went in
    a->Put(0, 1, std::string(10, 'c'));
    a.reset();
    b.reset();
    auto run = RunPython({"-c", R"PY(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1]):
    print(r['ID'], len(r['BODY'] or ''), (r['BODY'] or ' ')[0])
)PY", name});
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    EXPECT_EQ(run.Output, "1 10 c\n2 300 b\n");
}
