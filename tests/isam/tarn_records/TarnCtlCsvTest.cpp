// tarnctl append and dump: CSV with quotes, separators, CR LF inside fields,
// a leading "=", accents and a memo goes into a table and comes back equal as
// python3's csv module reads both; a character outside the table's code page,
// a cut-off quoted field or a refused record fails with the table unchanged.
#include "isam/tarn_records/RecordsTestSupport.h"

#include <fstream>

namespace tarn::test {
namespace {

// Runs the tarnctl program on tables in a temporary folder and checks what CSV text does on its
// way in and out. The fixture writes CSV files, runs append and dump as shell commands and hands
// back their exit codes and output. The round-trip tests compare the dump with the input byte for
// byte and let python3 read the result independently. The refusal tests take a dump after the good
// appends and expect the same dump after each bad file. The table has to be created through Db
// before tarnctl is run on it.
TTableDefinition ItemsTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 40},
                                                  {"PRICE", TEngineDataType::edtFloat},
                                                  {"DAY", TEngineDataType::edtDate},
                                                  {"OK", TEngineDataType::edtBoolean},
                                                  {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    return definition;
}

class TarnRecordsTarnCtl : public ::testing::Test {
protected:
    // Binary mode keeps each CR LF as written. The stream is a temporary that closes at the end of
    // its statement, so the file is complete before another program opens it. Writing the same
    // name again replaces the earlier content.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = Folder.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Arguments go into the shell line as they are, so callers quote their paths. With /dev/null
    // as input the program can't wait for a terminal.
    TCommandResult Tarnctl(const std::string& arguments)
    {
        return RunCommand(Quoted(TarnCtlPath()) + " " + arguments + " </dev/null");
    }
    // Error output is dropped, so Output holds only the CSV and can be compared byte for byte.
    TCommandResult Dump(const std::string& extra = "")
    {
        return RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(Folder.Path()) + " ITEMS " + extra +
                          " 2>/dev/null </dev/null");
    }
    // python3's csv module reads both files; "same" when their rows are equal.
    std::string CompareWithPython(const std::string& a, const std::string& b)
    {
        // newline='' stops Python from translating line ends, so a CR LF inside a quoted field
        // reaches the csv module unchanged. Otherwise a field that came back with a bare LF would
        // still count as equal.
        const std::string script = Write("compare.py", "import csv, sys\n"
                                                       "def rows(p):\n"
                                                       "    with open(p, newline='', encoding='utf-8') as f:\n"
                                                       "        return list(csv.reader(f))\n"
                                                       "a, b = rows(sys.argv[1]), rows(sys.argv[2])\n"
                                                       "print('same' if a == b else 'differ %r %r' % (a, b))\n");
        return RunCommand("/usr/bin/python3 " + Quoted(script) + " " + Quoted(a) + " " + Quoted(b)).Output;
    }

    // Declared before Db, which takes its path, and so destroyed after it.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

// The dump has to reproduce this text exactly, so it is written the way dump writes: quotes only
// around fields with a comma, a quote or a line break, and True and False for the boolean. The
// prices 2.5, -0.125 and 100 have exact binary values, so no rounding can show. Record 5 is null
// in all fields but its key.
const std::string Input = "ID,NAME,PRICE,DAY,OK,NOTE\r\n"
                          "1,plain,2.5,2024-03-07,True,short note\r\n"
                          "2,\"with, comma\",-0.125,1999-12-31,False,\"two\r\nlines, \"\"quoted\"\"\"\r\n"
                          "3,=SUM(A1:A2),,,,=1+1\r\n"
                          "4,\"Crème brûlée \"\"à la\"\" façon\",100,,True,\"Ünïcödé memo, ß\"\r\n"
                          "5,,,,,\r\n";

TEST_F(TarnRecordsTarnCtl, CsvRoundTripsThroughAppendAndDump)
{
    Db.Create("ITEMS", ItemsTable());
    const std::string input = Write("in.csv", Input);
    const TCommandResult appended = Tarnctl("append " + Quoted(Folder.Path()) + " ITEMS " + Quoted(input));
    ASSERT_EQ(appended.ExitCode, 0) << appended.Output;
    const TCommandResult dumped = Dump();
    ASSERT_EQ(dumped.ExitCode, 0) << dumped.Output;
    // Records end with CR LF, as the input's do.
    EXPECT_EQ(dumped.Output, Input);
    EXPECT_EQ(CompareWithPython(input, Write("out.csv", dumped.Output)), "same\n");
    // By name: the null name first, then the code page's byte order.
    const TCommandResult byName = Dump("--index BYNAME");
    ASSERT_EQ(byName.ExitCode, 0) << byName.Output;
    // The csv module has to split the records, because the note of record 2 contains a line break.
    // r[1:] leaves out the header and x[0] is the ID.
    const std::string ids = RunCommand("/usr/bin/python3 -c " +
                                       Quoted("import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\","
                                              "encoding=\"utf-8\"))); print(\",\".join(x[0] for x in r[1:]))") +
                                       " " + Quoted(Write("byname.csv", byName.Output)))
                                .Output;
    // Record 5 has no name. The other names start with "=", "C", "p" and "w", whose byte values
    // rise in that order, giving 3, 4, 1, 2.
    EXPECT_EQ(ids, "5,3,4,1,2\n");
    const TCommandResult inspected = InspectTable(Folder, "ITEMS");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

TEST_F(TarnRecordsTarnCtl, AFailedAppendLeavesTheTableUnchanged)
{
    Db.Create("ITEMS", ItemsTable());
    const std::string first = Write("first.csv", "ID,NAME\r\n1,one\r\n");
    ASSERT_EQ(Tarnctl("append " + Quoted(Folder.Path()) + " ITEMS " + Quoted(first)).ExitCode, 0);
    const std::string before = Dump().Output;
    // A dump shows only records. The file sizes also reveal growth that a refused append left
    // behind.
    const std::vector<std::uint8_t> data = FileBytes(Folder.File("ITEMS.DAT"));
    const std::vector<std::uint8_t> index = FileBytes(Folder.File("ITEMS.IDX"));
    struct TCase {
        const char* Label;
        std::string Csv;
    };
    // In most cases a good record 2 comes before the bad row, so a program that stored rows as it
    // read them would leave a trace in the dump. The duplicate case has two good rows before ID 1
    // meets the record from first.csv, and the long name has 41 characters for a field of 40. A
    // hex escape in C++ takes in all the hex digits that follow it, so the character after each
    // run of escapes must not be one.
    const TCase cases[] = {
        {"a character outside the code page", "ID,NAME\r\n2,two\r\n3,\xd0\x96uk\r\n"},
        {"a memo outside the code page", "ID,NOTE\r\n2,\xe2\x82\xac ok\r\n3,\xe4\xb8\xad\r\n"},
        {"a quoted field cut off", "ID,NAME\r\n2,two\r\n3,\"never closed\r\n"},
        {"a duplicate key after good rows", "ID,NAME\r\n2,two\r\n3,three\r\n1,again\r\n"},
        {"a name too long for the field", "ID,NAME\r\n2,two\r\n3," + std::string(41, 'x') + "\r\n"},
        {"a number that is none", "ID,PRICE\r\n2,1.5\r\n3,cheap\r\n"},
        {"an unknown column", "ID,COLOUR\r\n2,red\r\n"},
        {"a short row", "ID,NAME\r\n2\r\n"},
    };
    // The cases share one table without a reset, which works because each of them has to leave it
    // as it was.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string file = Write("bad.csv", c.Csv);
        const TCommandResult result = Tarnctl("append " + Quoted(Folder.Path()) + " ITEMS " + Quoted(file));
        EXPECT_NE(result.ExitCode, 0) << result.Output;
        EXPECT_FALSE(result.Output.empty());
        EXPECT_EQ(Dump().Output, before);
    }
    const TCommandResult inspected = InspectTable(Folder, "ITEMS");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
    // Only the header's change counters may differ: records and keys are as before.
    EXPECT_EQ(FileBytes(Folder.File("ITEMS.DAT")).size(), data.size());
    EXPECT_EQ(FileBytes(Folder.File("ITEMS.IDX")).size(), index.size());
}

// An auto-increment key and a binary blob, which travels as hexadecimal.
TTableDefinition BlobsTable()
{
    // N is both the primary key and the auto-increment field, so a number supplied by a file must
    // also be unique.
    return MakeDefinition({{"N", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                           {"NAME", TEngineDataType::edtString, 20},
                           {"DATA", TEngineDataType::edtBlob, 0, TEngineSubType::estBinary}},
                          {1});
}

TEST_F(TarnRecordsTarnCtl, RecordNumbersAndBinaryBlobsRoundTrip)
{
    Db.Create("BLOBS", BlobsTable());
    // Becomes 512 digits, two for each byte value from 00 to FF, with the high half first: 171
    // gives A for 171 >> 4 and B for 171 & 15. The digits are upper case because the dump is
    // compared as text.
    std::string every;
    for (int b = 0; b < 256; ++b) {
        static const char digits[] = "0123456789ABCDEF";
        every += digits[b >> 4];
        every += digits[b & 15];
    }
    // Numbered by the file, in key order as a dump writes them.
    const std::string numbered = "N,NAME,DATA\r\n3,three,00FF10\r\n7,,\r\n10,every byte," + every + "\r\n";
    // The numbers 3, 7 and 10 have gaps on purpose: a table that numbered the records itself would
    // give 1, 2 and 3.
    const std::string input = Write("numbered.csv", numbered);
    const std::string folder = Quoted(Folder.Path());
    ASSERT_EQ(Tarnctl("append " + folder + " BLOBS " + Quoted(input)).ExitCode, 0);
    // Each call runs the program again, so the result shows the table as it is at that moment.
    const auto dump = [&] { return RunCommand(Quoted(TarnCtlPath()) + " dump " + folder + " BLOBS 2>/dev/null </dev/null"); };
    EXPECT_EQ(dump().Output, numbered);
    // python3 reads the bytes back from the digits.
    const std::string check = RunCommand("/usr/bin/python3 -c " +
                                         Quoted("import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\")));"
                                                "print(bytes.fromhex(r[3][2])==bytes(range(256)))") +
                                         " " + Quoted(Write("out.csv", dump().Output)))
                                  .Output;
    // Row 0 is the header, so r[3][2] is the DATA field of record 10.
    EXPECT_EQ(check, "True\n");
    // Without the column the table numbers on from the highest number.
    const std::string more = Write("more.csv", "NAME,DATA\r\neleven,AB\r\ntwelve,\r\n");
    ASSERT_EQ(Tarnctl("append " + folder + " BLOBS " + Quoted(more)).ExitCode, 0);
    const std::string before = dump().Output;
    // Numbering goes on after 10, the highest number, and leaves the gaps at 4 to 6 and 8 to 9
    // unfilled.
    EXPECT_EQ(before, numbered + "11,eleven,AB\r\n12,twelve,\r\n");

    struct TCase {
        const char* Label;
        std::string Csv;
    };
    // Where a good record 20 comes first, it must not remain after the refusal. An empty N is
    // refused when the column is present, although a file without the column gets its numbers from
    // the table. "ABC" has three digits and so ends in half a byte.
    const TCase refused[] = {
        {"an odd number of digits", "N,DATA\r\n20,ABC\r\n"},
        {"no hexadecimal digits", "N,DATA\r\n20,00\r\n21,XY\r\n"},
        {"a number taken", "N,NAME\r\n20,new\r\n7,again\r\n"},
        {"a record without a number", "N,NAME\r\n20,new\r\n,none\r\n"},
        {"a number below 1", "N,NAME\r\n0,zero\r\n"},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.Label);
        const TCommandResult result = Tarnctl("append " + folder + " BLOBS " + Quoted(Write("bad.csv", c.Csv)));
        EXPECT_NE(result.ExitCode, 0) << result.Output;
        // The reference dump includes records 11 and 12, so the automatically numbered records
        // have to survive each refusal too.
        EXPECT_EQ(dump().Output, before);
    }
    const TCommandResult inspected = InspectTable(Folder, "BLOBS");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

} // namespace
} // namespace tarn::test
