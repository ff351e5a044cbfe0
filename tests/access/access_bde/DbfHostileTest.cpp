// Damaged and hostile table files: every one fails with a clear error naming
// what is wrong, and nothing is read past the end of a file.

#include "platform/access/bde/DbfFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavix::access::bde;
using tavix::test::ScratchFolder;

namespace {

// A dBase III table with one memo row, as bytes of the table and memo files.
struct Pair {
    // Held in memory so that a case can patch single bytes before both files are written back.
    std::string dbf, dbt;
};

// In the dBase III form the header is 32 + 2 * 32 bytes plus an end mark at offset 96, and the one
// record is 1 + 10 + 10 = 21 bytes, followed by an end-of-file byte. The offsets in the cases rely
// on this layout.
Pair MakeSample(ScratchFolder& folder, TDbfKind kind = TDbfKind::dBase3) {
    std::string name = folder.File("s.dbf");
    TDbfFile::Create(name, kind, {{"NAME", 'C', 10, 0, false}, {"NOTE", 'M', 10, 0, false}}, 1252);
    {
        auto t = TDbfFile::Open(name, false);
        t->Append({std::string("a"), std::string("first memo")});
        t->Close();
    }
    bool fpt = kind == TDbfKind::FoxPro || kind == TDbfKind::VisualFoxPro;
    return {folder.Read("s.dbf"), folder.Read(fpt ? "s.fpt" : "s.dbt")};
}

struct HostileCase {
    const char* what;
    TDbfKind kind;
    // Changes the bytes in place; the test writes them back afterwards.
    std::function<void(Pair&)> damage;
    const char* message;   // part of the error
};

} // namespace

TEST(AccessBdeHostile, DamagedFilesFailWithClearErrors) {
    // Header bytes 4 to 7 hold the record count, 8 and 9 the header length, 10 and 11 the record
    // size, low byte first: FF 7F claims a header of 32767 bytes, and a size of 5 is below the 21
    // needed. The dBase III memo pointer is the ten digits before the final byte, hence size - 11.
    const HostileCase cases[] = {
        {"truncated header", TDbfKind::dBase3, [](Pair& p) { p.dbf.resize(20); }, "too short for its header"},
        {"header length beyond the end", TDbfKind::dBase3,
         [](Pair& p) { p.dbf[8] = char(0xFF); p.dbf[9] = char(0x7F); }, "beyond the end of the file"},
        {"field list without its end", TDbfKind::dBase3,
         [](Pair& p) { p.dbf[32 + 64] = 'X'; }, "field"},
        {"record size smaller than the fields", TDbfKind::dBase3,
         [](Pair& p) { p.dbf[10] = 5; p.dbf[11] = 0; }, "more than its record size"},
        {"record count past the end", TDbfKind::dBase3,
         [](Pair& p) { p.dbf[4] = char(0xFF); p.dbf[5] = char(0xFF); }, "runs past the end of the file"},
        {"memo pointer beyond the memo file", TDbfKind::dBase3,
         [](Pair& p) { p.dbf.replace(p.dbf.size() - 11, 10, "      9999"); }, "beyond the end"},
        {"memo pointer not a number", TDbfKind::dBase3,
         [](Pair& p) { p.dbf.replace(p.dbf.size() - 11, 10, "     1x; -"); }, "not a number"},
        {"memo running off the end without its mark", TDbfKind::dBase3,
         [](Pair& p) {
             // A dBase III memo has no length and ends at this mark; with every mark gone the
             // search runs to the end of the file.
             for (auto& c : p.dbt)
                 if (c == '\x1A') c = ' ';
         },
         "leaves the file"},
        {"memo length past the memo file", TDbfKind::FoxPro,
         [](Pair& p) { p.dbt[512 + 4] = char(0x7F); }, "leaves the file"},
        {"memo pointer beyond the memo file (FoxPro)", TDbfKind::VisualFoxPro,
         [](Pair& p) {
             // The pointer is a four-byte binary number here, low byte first, just before the
             // final byte; setting its low three bytes gives block 16777215.
             std::string& d = p.dbf;
             d[d.size() - 5] = char(0xFF);
             d[d.size() - 4] = char(0xFF);
             d[d.size() - 3] = char(0xFF);
         },
         "beyond the end"},
        {"memo length wrapping past the end (dBase IV)", TDbfKind::dBase4,
         [](Pair& p) { for (int i = 4; i < 8; ++i) p.dbt[512 + size_t(i)] = char(0xFF); }, "leaves the file"},
        {"truncated memo file", TDbfKind::dBase4, [](Pair& p) { p.dbt.resize(100); }, "too short"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        Pair p = MakeSample(folder, c.kind);
        c.damage(p);
        bool fpt = c.kind == TDbfKind::FoxPro || c.kind == TDbfKind::VisualFoxPro;
        folder.Write("s.dbf", p.dbf);
        folder.Write(fpt ? "s.fpt" : "s.dbt", p.dbt);
        // Some damage shows on opening and some only when a cell is read, so both happen inside
        // the try and every cell is fetched.
        try {
            auto t = TDbfFile::Open(folder.File("s.dbf"), true);
            for (uint32_t r = 0; r < t->RecordCount(); ++r)
                for (size_t f = 0; f < t->Fields().size(); ++f)
                    t->Get(r, int(f));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EDbfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(AccessBdeHostile, UntouchedSampleReadsAndRecordsPastTheCountAreRefused) {
    for (TDbfKind kind : {TDbfKind::dBase3, TDbfKind::dBase4, TDbfKind::FoxPro, TDbfKind::VisualFoxPro}) {
        ScratchFolder folder;
        MakeSample(folder, kind);
        auto t = TDbfFile::Open(folder.File("s.dbf"), true);
        // Shows that the sample is sound before damage, so the errors above come from the damage
        // alone.
        EXPECT_EQ(t->Get(0, 1), std::optional<std::string>("first memo"));
        // There is one record, so number 1 is the first past the count.
        EXPECT_THROW(t->Get(1, 0), EDbfError);
        EXPECT_THROW(t->Put(0, 0, std::string("x")), EDbfError);   // read-only
    }
}
