// The Excel reader against damaged and hostile input: truncation at and
// inside every record, overlong bodies, impossible counts, sheet positions
// pointing back, damaged compound documents and VBA projects; and the VBA
// decompressor on the published examples. Every case ends in a clean error.
#include "import/CompoundFile.h"
#include "support/BuildPaths.h"
#include "import/KVXLS.h"
#include "import/VbaProject.h"

#include "platform/sys/Exception.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

using namespace tavix::importer;

namespace {

// Ends in a slash, so the tests append bare file names to it.
const std::string DataDir = tavix::test::SourcePath("/tests/data/import/excel/");

// Binary mode keeps the bytes as they are on disk, which the offsets computed later depend on. A
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Low byte first, as the records store their numbers: 0x0809 becomes 09 08.
std::string U16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string U32(uint32_t v)
{
    return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16));
}

// Code, length, body. The length is taken from the body, so a shortened body still makes a
// well-framed record; a test that wants a false length has to write the header by hand.
std::string Rec(uint16_t code, const std::string& body)
{
    return U16(code) + U16(uint16_t(body.size())) + body;
}

// Overwrites four bytes in place, so nothing behind them moves. The position must leave at least
// four bytes, or the string would grow.
void PutU32(std::string& bytes, size_t at, uint32_t v)
{
    const std::string raw = U32(v);
    bytes.replace(at, 4, raw);
}

// Copies in the order of the machine, which matches U32 on a little-endian host. memcpy avoids an
// unaligned read, and the caller must see to it that four bytes are there.
uint32_t GetU32(const std::string& bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Loads through a file (plain files) or a stream (compound documents).
std::string LoadError(const std::string& bytes, TMSExcel& reader)
{
    try {
        // The content decides the route, so a test that damages the very start of a file may send
        // it down the other one.
        if (TCompoundFile::IsCompoundFile(bytes)) {
            std::istringstream in(bytes);
            reader.LoadFromStream(in);
        } else {
            // The process id keeps test processes running side by side from overwriting each
            // other's file.
            const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_sheets_hostile.xls";
            {
                // The inner block closes the stream, so all bytes are on disk before the reader
                // opens the file.
                std::ofstream f(path, std::ios::binary | std::ios::trunc);
                f << bytes;
            }
            try {
                reader.LoadFromFile(path);
            } catch (...) {
                // The file is removed on the failing path too, then the exception goes on to the
                // outer handler, which turns it into text. Exceptions of other types are not
                // caught there and so fail the test.
                std::remove(path.c_str());
                throw;
            }
            std::remove(path.c_str());
        }
    } catch (const tavix::sys::Exception& e) {
        return e.what();
    }
    return "";
}

std::string LoadError(const std::string& bytes, int sheetToLoad = -1)
{
    TMSExcel reader;
    reader.SheetToLoad = sheetToLoad;
    // Reading of macros is switched on for all cases that come through here, so that code meets
    // the damaged input as well.
    reader.ParseVBA = true;
    return LoadError(bytes, reader);
}

// Offsets at which records start, and the end.
std::set<size_t> RecordStarts(const std::string& records)
{
    std::set<size_t> starts;
    size_t pos = 0;
    while (pos + 4 <= records.size()) {
        starts.insert(pos);
        // Steps over the four header bytes and the body: a record at 0 with a body of 6 puts the
        // next one at 10. The casts to uint8_t keep bytes above 0x7F from turning negative.
        pos += 4 + (uint8_t(records[pos + 2]) | (uint8_t(records[pos + 3]) << 8));
    }
    // The place where the walk stops. When the records fill the string exactly, this is its size.
    starts.insert(pos);
    return starts;
}

// The one place the bytes of a record of the workbook stream sit in the file.
size_t FindRecord(const std::string& file, const std::string& stream, uint16_t code, int nth = 0)
{
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        const size_t length = uint8_t(stream[pos + 2]) | (uint8_t(stream[pos + 3]) << 8);
        // The counter goes down only when the code matches, because the right side of the && is
        // skipped otherwise. An nth of 2 therefore picks the third record of that kind.
        if ((uint8_t(stream[pos]) | (uint8_t(stream[pos + 1]) << 8)) == code && nth-- == 0) {
            // The record and what follows it, so that like records tell apart.
            const std::string record = stream.substr(pos, 48);
            // The bytes are looked up in the whole file because the stream is scattered over
            // sectors. Up to 48 bytes have to lie together there and occur once, or the patch
            // would land in the wrong place.
            const size_t at = file.find(record);
            EXPECT_NE(at, std::string::npos);
            EXPECT_EQ(file.find(record, at + 1), std::string::npos) << "record " << code << " is not unique in the file";
            return at;
        }
        pos += 4 + length;
    }
    ADD_FAILURE() << "no record " << code;
    return 0;
}

size_t DirectoryEntry(const std::string& file, const std::u16string& name)
{
    std::string raw;
    for (char16_t c : name)
        raw += U16(uint16_t(c));
    // The terminating zero is part of the search, so a longer name that merely begins alike does
    // not match. The name opens its entry, which makes the position found the start of the entry.
    raw += std::string(2, '\0');
    const size_t at = file.find(raw);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(at % 128, 0u) << "directory entries are 128-byte aligned";
    return at;
}

TEST(ImportSheetsExcelHostile, PlainFileTruncatedAtEveryByte)
{
    for (const char* name : {"biff2.xls", "biff3.xls", "biff4.xls", "biff4nodim.xls"}) {
        const std::string whole = ReadFile(DataDir + name);
        const std::set<size_t> starts = RecordStarts(whole);
        // Each proper prefix is loaded. A cut between records leaves a shorter but valid file,
        // while a cut anywhere else leaves a header or body incomplete and has to be refused.
        for (size_t cut = 1; cut < whole.size(); ++cut) {
            const std::string error = LoadError(whole.substr(0, cut));
            if (starts.count(cut))
                EXPECT_EQ(error, "") << name << " cut at record boundary " << cut;
            else
                EXPECT_NE(error, "") << name << " cut inside a record at " << cut;
        }
    }
}

TEST(ImportSheetsExcelHostile, WorkbookStreamTruncatedAtEveryByte)
{
    // The stream's size in its directory entry shrinks; the sectors stay.
    const std::string file = ReadFile(DataDir + "office97.xls");
    const std::string stream = TCompoundFile(file).ReadStream("Workbook");
    const size_t entry = DirectoryEntry(file, u"Workbook");
    // Makes sure that the size field really sits 120 bytes into the entry before the loop starts
    // to overwrite it.
    ASSERT_EQ(GetU32(file, entry + 120), stream.size());
    const std::set<size_t> starts = RecordStarts(stream);
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        std::string damaged = file;
        PutU32(damaged, entry + 120, uint32_t(cut));
        const std::string error = LoadError(damaged);
        // Only cuts inside a record have a required outcome. For the others the load just has to
        // come back, with or without a message.
        if (!starts.count(cut)) {
            EXPECT_NE(error, "") << "cut inside a record at " << cut;
        }
    }
}

TEST(ImportSheetsExcelHostile, PlainRecordsShortOrOverlong)
{
    // Wraps the records in an opening and a closing record, so that the one under test is the sole
    // reason for a failure.
    const auto biff5 = [](const std::string& records) {
        return Rec(0x0809, U16(0x0500) + U16(0x0010) + U32(0)) + records + Rec(0x000A, "");
    };
    // Each body is complete; one byte less must be refused naming the record.
    const std::string sst = Rec(0x00FC, U32(1) + U32(1) + U16(1) + std::string(1, '\0') + "a");
    const struct {
        uint16_t code;
        std::string body;
        std::string before;
    } records[] = {
        {0x0203, U16(0) + U16(0) + U16(0) + std::string(8, '\0'), ""},
        {0x0204, U16(0) + U16(0) + U16(0) + U16(3) + "abc", ""},
        {0x027E, U16(0) + U16(0) + U16(0) + U32(2), ""},
        {0x0205, U16(0) + U16(0) + U16(0) + std::string{1, 0}, ""},
        {0x0006, U16(0) + U16(0) + U16(0) + std::string(8, '\0'), ""},
        {0x0018, U16(0) + std::string{0, 2} + U16(1) + std::string(8, '\0') + "ab" + "x", ""},
        {0x0031, std::string(14, '\0') + std::string(1, '\x02') + "ab", ""},
        {0x00E0, std::string(7, '\0'), ""},
        {0x041E, U16(164) + std::string(1, '\x02') + "yy", ""},
        {0x0085, U32(0) + U16(0) + std::string(1, '\x03') + "abc", ""},
        {0x00FD, U16(0) + U16(0) + U16(0) + U32(0), sst},
        {0x0200, U16(0) + U16(4) + U16(0) + U16(3), ""},
        {0x007D, U16(0) + U16(1) + U16(100), ""},
        {0x0042, U16(1252), ""},
    };
    for (const auto& r : records) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", r.code);
        // The full body has to load first. This proves that the failure after dropping one byte is
        // due to that byte and not to a badly built example.
        EXPECT_EQ(LoadError(biff5(r.before + Rec(r.code, r.body))), "") << code;
        const std::string error = LoadError(biff5(r.before + Rec(r.code, r.body.substr(0, r.body.size() - 1))));
        EXPECT_NE(error.find(std::string("Record ") + code + " is too short"), std::string::npos)
            << code << ": " << error;
    }
    const std::string overlong = U16(0x0203) + U16(0xFFFF) + std::string(0xFFFF, '\0');
    EXPECT_NE(LoadError(biff5(overlong)).find("longer than the 32768-byte record buffer"), std::string::npos);
    // 0x7000 is 28672, below the buffer limit, so this record passes the length check and fails on
    // its missing bytes instead.
    EXPECT_NE(LoadError(biff5(U16(0x0203) + U16(0x7000) + "abc")).find("is truncated"), std::string::npos);
    // Columns run from 0 to 255, which makes 256 the first one to be refused.
    EXPECT_NE(LoadError(biff5(Rec(0x0203, U16(0) + U16(256) + U16(0) + std::string(8, '\0')))).find("column 256"),
              std::string::npos);
    EXPECT_NE(LoadError(biff5(Rec(0x0200, U16(0) + U16(0xFFFF) + U16(0) + U16(0x7FFF)))).find("beyond"),
              std::string::npos);
    // Six bytes go to each value, so starting at column 250 the seventh value would land in column
    // 256, and sixty bytes hold more than that.
    EXPECT_NE(LoadError(biff5(Rec(0x00BD, U16(0) + U16(250) + std::string(60, '\0')))).find("column"),
              std::string::npos)
        << "MULRK running past the last column";
}

TEST(ImportSheetsExcelHostile, DamagedWorkbookStreams)
{
    const std::string file = ReadFile(DataDir + "workbook.xls");
    const std::string stream = TCompoundFile(file).ReadStream("Workbook");
    // The intact file must load with the same sheet selected, otherwise the messages below would
    // say nothing about the patches.
    ASSERT_EQ(LoadError(file, 2), "");

    std::string back = file;
    // The third sheet's record is patched four bytes in, just past its header, where the position
    // of the sheet is kept. Zero lies before the record itself.
    PutU32(back, FindRecord(file, stream, 0x0085, 2) + 4, 0);
    EXPECT_NE(LoadError(back, 2).find("points back"), std::string::npos);

    std::string beyond = file;
    PutU32(beyond, FindRecord(file, stream, 0x0085, 2) + 4, 0x7FFFFFFF);
    EXPECT_NE(LoadError(beyond, 2).find("lies past the end"), std::string::npos);

    std::string rows = file;
    // Eight bytes in means the header of four and the first row of four, which leads to the last
    // row. The declared count must be refused before storage is made for it.
    PutU32(rows, FindRecord(file, stream, 0x0200) + 8, 0xFFFFFFFF);
    EXPECT_NE(LoadError(rows).find("Dimensions record declares rows 0 to 4294967295"), std::string::npos);

    std::string strings = file;
    PutU32(strings, FindRecord(file, stream, 0x00FC) + 8, 0xFFFFFFFF);
    // The table claims far more strings than it holds, so the reader runs out of body and looks
    // for a continuation that is not there.
    EXPECT_EQ(LoadError(strings), "CONTINUE record is not found in the stream");

    // A body of 0xFFFF bytes is passed over, which here runs past the end.
    const std::string small = ReadFile(DataDir + "office97.xls");
    std::string length = small;
    length.replace(FindRecord(small, TCompoundFile(small).ReadStream("Workbook"), 0x0809) + 2, 2, U16(0xFFFF));
    EXPECT_NE(LoadError(length).find("is truncated"), std::string::npos);

    const size_t entry = DirectoryEntry(file, u"Workbook");
    std::string huge = file;
    PutU32(huge, entry + 120, 0x7FFFFFF0);
    EXPECT_NE(LoadError(huge), "") << "a stream claiming more than its file";

    // The workbook stream's first sector chained to itself.
    std::string cyclic = file;
    const uint32_t start = GetU32(file, entry + 116);
    const uint32_t fatSector = GetU32(file, 76);
    // Sector n begins at 512 * (n + 1) because the header fills the first 512 bytes, and the table
    // holds four bytes per sector. With the table in sector 0 and a start of 5 the entry is at
    // 532. Pointing it at itself makes a chain without end, which the reader must break off.
    PutU32(cyclic, 512 * (size_t(fatSector) + 1) + 4 * size_t(start), start);
    EXPECT_NE(LoadError(cyclic), "");

    // The directory's sector past the end of the file.
    std::string directory = file;
    PutU32(directory, 48, 0x00FFFFFF);
    EXPECT_EQ(LoadError(directory), "The compound document is damaged: its directory lies past the end of the file");

    // A first directory entry that is not the root (found by fuzzing: the
    // compound-file library leaked on it).
    std::string root = file;
    // Byte 66 of an entry holds its type, and the first entry has to be the root, whose type is 5.
    root[512 * (size_t(GetU32(file, 48)) + 1) + 66] = 1;
    EXPECT_EQ(LoadError(root), "The compound document is damaged: its first directory entry is not the root");
}

TEST(ImportSheetsExcelHostile, DamagedVbaProjects)
{
    const std::string file = ReadFile(DataDir + "vba.xls");
    ASSERT_EQ(LoadError(file), "");
    // The module count sits just before the first module's name.
    std::string name = U16(14);
    for (char c : std::string("Module1"))
        name += U16(uint16_t(c));
    // Searching for the count of 2 together with the name, and requiring a single match, makes
    // sure that the next line patches the count and not some other pair of equal bytes.
    const size_t first = file.find(U16(2) + name);
    ASSERT_NE(first, std::string::npos);
    ASSERT_EQ(file.find(U16(2) + name, first + 1), std::string::npos);

    std::string modules = file;
    modules.replace(first, 2, U16(0xFFFF));
    EXPECT_EQ(LoadError(modules), "The VBA project claims 65535 modules, more than its stream holds");
    TMSExcel withoutVba;
    // The same damaged bytes load without complaint when ParseVBA is left off, so a broken project
    // does not lock a user out of the cells.
    EXPECT_EQ(LoadError(modules, withoutVba), "") << "the project is read only on request";

    std::string offset = file;
    // Skips the fields between the module count and the module's source offset, 61 bytes in all
    // since the name with its length takes 16 each time. The assertion on 4096 would catch a wrong
    // sum.
    const size_t moduleEntry = first + 2 + name.size() + name.size() + 2 + 2 + 8 + 1 + 14;
    ASSERT_EQ(GetU32(file, moduleEntry), 4096u);
    PutU32(offset, moduleEntry, 0x7FFFFFFF);
    EXPECT_NE(LoadError(offset).find("is not a compressed container"), std::string::npos);
}

std::string Hex(const char* text)
{
    std::string out;
    unsigned value;
    // Reads pairs separated by blanks until the text ends, so the compressed samples can be
    // written just as they are printed.
    for (std::istringstream in(text); in >> std::hex >> value;)
        out += char(value);
    return out;
}

TEST(ImportSheetsExcelHostile, VbaDecompressionPublishedExamplesAndLimits)
{
    const struct {
        const char* compressed;
        std::string plain;
    } examples[] = {
        {"01 19 B0 00 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 2E",
         "abcdefghijklmnopqrstuv."},
        {"01 2F B0 00 23 61 61 61 62 63 64 65 82 66 00 70 61 67 68 69 6A 01 38 08 61 6B 6C 00 30 6D 6E 6F 70 06 71 02 "
         "70 04 10 72 73 74 75 76 10 77 78 79 7A 00 3C",
         "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa"},
        // Not a published example: one literal and one copy token reaching back one byte.
        {"01 03 B0 02 61 0B 00", "aaaaaaaaaaaaaaa"},
    };
    for (const auto& e : examples) {
        std::string out;
        DecompressVBA(Hex(e.compressed), 0, out);
        EXPECT_EQ(out, e.plain);
        std::string shifted;
        // The same data behind five foreign bytes has to give the same text, which shows that
        // copies reach back within the output and do not depend on where the container starts.
        DecompressVBA("pcode" + Hex(e.compressed), 5, shifted);
        EXPECT_EQ(shifted, e.plain) << "from the module's source offset";
    }
    // An uncompressed chunk holds its 4096 bytes as they stand.
    const std::string raw(4096, 'r');
    std::string out;
    DecompressVBA(Hex("01 FF 3F") + raw, 0, out);
    EXPECT_EQ(out, raw);

    const struct {
        std::string stream;
        const char* error;
    } failures[] = {
        {Hex("02 19 B0 00 61"), "is not a compressed container"},
        {Hex("01 19 C0 00 61"), "damaged chunk header"},
        {Hex("01 03 B0 01 00 00"), "reaching before its chunk"},
        {Hex("01 03 B0 02 61 0B"), "cut off"},
        {"", "is not a compressed container"},
    };
    for (const auto& f : failures) {
        std::string result;
        try {
            DecompressVBA(f.stream, 0, result);
            // Reached only when nothing was thrown; it names the message that was expected.
            ADD_FAILURE() << f.error;
        } catch (const tavix::sys::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(f.error), std::string::npos) << e.what();
        }
    }
    // Output is capped: the third example grows to 15 bytes.
    std::string capped;
    // The limit of 10 is passed in the middle of a copy. The call has to throw and may leave part
    // of the output behind, but not more than the limit.
    EXPECT_THROW(DecompressVBA(Hex("01 03 B0 02 61 0B 00"), 0, capped, 10), tavix::sys::Exception);
    EXPECT_LE(capped.size(), 10u);
}

} // namespace
