// Visual FoxPro currency (Y) and date-time (T) fields read and written as
// their types, numbers kept in their declared width and decimals, and a post
// that changes exactly the bytes of the fields it changed, all or nothing.
// python3-dbf writes the tables and reads back what this layer wrote.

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

// The second row holds edge values: -0.0001 is the smallest step a currency field can store, and
// its stamp is 1899-12-30 at midnight. The tests below rely on these exact values and on the row
// order.
const char* kMakeStock = R"PY(
import sys, warnings, datetime
warnings.simplefilter('ignore')
import dbf
t = dbf.Table(sys.argv[1] + '/stock.dbf',
              'name C(10); city C(10); cur Y; stamp T; price N(12,3); qty N(10,2); note M',
              dbf_type='vfp', codepage='cp1251')
t.open(dbf.READ_WRITE)
t.append(('ann', 'oslo', 1234.56, datetime.datetime(2024, 2, 29, 13, 30, 1), 100000, 7.25, 'first'))
t.append(('bob', 'rome', -0.0001, datetime.datetime(1899, 12, 30, 0, 0, 0), 1.5, 0, 'second'))
t.close()
)PY";

const char* kReadStock = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import dbf
t = dbf.Table(sys.argv[1] + '/stock.dbf')
t.open(dbf.READ_ONLY)
for r in t:
    print('%s|%s|%s|%s|%s|%s|%s' % (r.name.strip(), r.city.strip(), r.cur, r.stamp, r.price, r.qty, r.note))
t.close()
)PY";

// A run that fails is reported with EXPECT, since gtest's ASSERT macros cannot be used in a
// function that returns a value; the caller then still compares whatever was printed.
std::string ReadStock(const ScratchFolder& folder) {
    auto run = RunPython({"-c", kReadStock, folder.Path()});
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    return run.Output;
}

// The offsets where two versions of a file differ, outside the header's
// date of last change (bytes 1 to 3).
std::vector<size_t> Changed(const std::string& before, const std::string& after) {
    std::vector<size_t> out;
    // Running to the longer length makes every byte added or cut off count as a difference. The
    // length checks come before before[i] != after[i], so neither string is indexed past its end.
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i)
        if ((i < 1 || i > 3) && (i >= before.size() || i >= after.size() || before[i] != after[i]))
            out.push_back(i);
    return out;
}

class DesktopTablesFoxPro : public ::testing::Test {
protected:
    void SetUp() override {
        auto run = RunPython({"-c", kMakeStock, folder.Path()});
        // A fatal failure here makes gtest skip the test body, so no test runs without its table.
        ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    }
    // Gives the position in the file of a field's first byte. Records count from 0 here, while the
    // peer's commands count from 1, so Offset(0, ...) belongs to "set 1".
    int Offset(uint32_t record, const char* field) {
        auto t = TDbfFile::Open(folder.File("stock.dbf"), true);
        const TDbfField& f = t->Fields()[size_t(t->FieldIndex(field))];
        const std::string bytes = folder.Read("stock.dbf");
        // Both sizes are little-endian 16-bit values. Without the uint8_t casts a byte of 0x80 or
        // more could be sign-extended where char is signed, and spoil the sum.
        const int header = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
        const int size = uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8;
        return header + int(record) * size + f.Offset;
    }
    // gtest builds a new fixture for each test, so a change made by one test is not seen by the
    // next.
    ScratchFolder folder;
};

} // namespace

TEST_F(DesktopTablesFoxPro, CurrencyAndDateTimeReadAsTheirTypes) {
    auto t = TDbfFile::Open(folder.File("stock.dbf"), true);
    EXPECT_EQ(t->Get(0, t->FieldIndex("CUR")), "1234.5600");
    EXPECT_EQ(t->Get(1, t->FieldIndex("CUR")), "-0.0001");
    EXPECT_EQ(t->Get(0, t->FieldIndex("STAMP")), "20240229133001");
    EXPECT_EQ(t->Get(1, t->FieldIndex("STAMP")), "18991230000000");
    TablePeer peer(folder.Path(), "stock.dbf");
    // The codec gives all four decimals, but the dataset shows the same amount without trailing
    // zeros.
    EXPECT_EQ(peer.Ask("get 1 CUR"), "ok 1234.56");
}

TEST_F(DesktopTablesFoxPro, CurrencyAndDateTimeWrittenAsTheirTypes) {
    {
        auto t = TDbfFile::Open(folder.File("stock.dbf"), false);
        t->PutRecord(0, {{t->FieldIndex("CUR"), std::string("-98765.4321")},
                         {t->FieldIndex("STAMP"), std::string("20011231235959")}});
        // Values follow the column order of the table; the empty last one is the memo, which reads
        // back as an empty note.
        t->Append({std::string("cyd"), std::string("kiev"), std::string("0.5"), std::string("19700101000000"),
                   std::string("2"), std::string("3"), std::nullopt});
        // 30 February does not exist and "12x" is only partly a number. Both must be refused, and
        // bob's unchanged row in the read-back shows that neither left a trace.
        EXPECT_THROW(t->Put(1, t->FieldIndex("STAMP"), std::string("20230230120000")), EDbfError);
        EXPECT_THROW(t->Put(1, t->FieldIndex("CUR"), std::string("12x")), EDbfError);
    }
    EXPECT_EQ(ReadStock(folder),
              "ann|oslo|-98765.4321|2001-12-31 23:59:59|100000.0|7.25|first\n"
              "bob|rome|-0.0001|1899-12-30 00:00:00|1.5|0.0|second\n"
              "cyd|kiev|0.5000|1970-01-01 00:00:00|2.0|3.0|\n");
}

TEST_F(DesktopTablesFoxPro, AnEditChangesOnlyTheBytesOfItsField) {
    const std::string before = folder.Read("stock.dbf");
    {
        TablePeer peer(folder.Path(), "stock.dbf");
        // A row whose currency, date-time and decimals the dataset shows in
        // its own form: none of them may be written back.
        ASSERT_EQ(peer.Ask("set 1 CITY=rome"), "ok");
        ASSERT_EQ(peer.Ask("set 2 CUR=17.5"), "ok");
    }
    const std::string after = folder.Read("stock.dbf");
    const int city = Offset(0, "CITY"), cur = Offset(1, "CUR");
    std::vector<size_t> expected;
    // All four letters differ between the two words, so each position must appear; the padding
    // after them stays the same.
    for (int i = 0; i < 4; ++i) expected.push_back(size_t(city + i));   // "oslo" -> "rome"
    // Takes whichever of the eight currency bytes changed, so any change outside this window and
    // the four city letters fails the comparison. The new amount itself is checked by the
    // read-back at the end.
    for (size_t i : Changed(before, after))
        if (int(i) >= cur && int(i) < cur + 8) expected.push_back(i);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Changed(before, after), expected);
    EXPECT_EQ(after.substr(size_t(Offset(0, "PRICE")), 12), "  100000.000");
    EXPECT_EQ(ReadStock(folder),
              "ann|rome|1234.5600|2024-02-29 13:30:01|100000.0|7.25|first\n"
              "bob|rome|17.5000|1899-12-30 00:00:00|1.5|0.0|second\n");
}

TEST_F(DesktopTablesFoxPro, NumbersKeepTheirDeclaredDecimals) {
    TablePeer peer(folder.Path(), "stock.dbf");
    ASSERT_EQ(peer.Ask("append NAME=dot;QTY=7.5;PRICE=2.0005;CUR=1"), "ok");
    // The peer is still running, so the appended row must already be in the file once it has
    // answered "ok".
    const std::string bytes = folder.Read("stock.dbf");
    EXPECT_EQ(bytes.substr(size_t(Offset(2, "QTY")), 10), "      7.50");
    // 2.0005 lies halfway between 2.000 and 2.001 and must round up, then be padded on the left to
    // 12 characters.
    EXPECT_EQ(bytes.substr(size_t(Offset(2, "PRICE")), 12), "       2.001");
}

TEST_F(DesktopTablesFoxPro, APostWritesTheWholeRecordOrNothing) {
    const std::string before = folder.Read("stock.dbf");
    {
        auto t = TDbfFile::Open(folder.File("stock.dbf"), false);
        // The valid NAME comes before the bad QTY, so a write done field by field would leave
        // "zed" behind.
        EXPECT_THROW(t->PutRecord(0, {{t->FieldIndex("NAME"), std::string("zed")},
                                      {t->FieldIndex("QTY"), std::string("not a number")}}),
                     EDbfError);
        EXPECT_EQ(t->Get(0, t->FieldIndex("NAME")), "ann");
    }
    // Compares the whole file, date of last change included, after the table has been closed, so
    // closing must not write either.
    EXPECT_EQ(folder.Read("stock.dbf"), before);
    // Through the dataset: the refused post leaves the file as it was, and
    // a cancel shows what the file holds.
    TablePeer peer(folder.Path(), "stock.dbf");
    // The edit is accepted and the post refused: currency is a 64-bit integer scaled by 10,000,
    // which ends near 922,337,203,685,477, far below this amount.
    ASSERT_EQ(peer.Ask("edit 1 NAME=zed;CUR=99999999999999999"), "ok");
    // rfind with position 0 matches only at the start, so this checks the prefix of the reply.
    EXPECT_EQ(peer.Ask("post").rfind("error: ", 0), 0u);
    ASSERT_EQ(peer.Ask("cancel"), "ok");
    EXPECT_EQ(peer.Ask("get 1 NAME"), "ok ann");
    EXPECT_EQ(folder.Read("stock.dbf").substr(0, 1), before.substr(0, 1));
    EXPECT_TRUE(Changed(before, folder.Read("stock.dbf")).empty());
}
