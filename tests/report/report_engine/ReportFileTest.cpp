// Saved report files: round trips, the layout as an independent Python
// reader sees it, selection and per-sheet files, and damaged or hostile
// files that must fail cleanly and leave the report's pages alone.
#include "EngineFixture.h"

#include "report/report_docexport/DocTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace tavix::report {
namespace {

using testing::TestReport;

// Walks the file with struct: the six strings, the counts and every record
// up to the end of the file, each metafile's length from its header.
const char* kReportReader = R"(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def i32():
    global pos
    v, = struct.unpack_from('<i', data, pos); pos += 4; return v
def s():
    global pos
    n = i32(); t = data[pos:pos + n]; pos += n; return t.decode('cp1252')
out = {'strings': [s() for _ in range(6)]}
out['pages'] = i32(); out['bars'] = i32()
recs = []
while pos < len(data):
    f = [i32() for _ in range(8)]
    assert struct.unpack_from('<I', data, pos)[0] == 1
    n, = struct.unpack_from('<I', data, pos + 48)
    assert data[pos + 40:pos + 44] == b' EMF'
    recs.append(f + [n]); pos += n
out['records'] = recs
out['end'] = pos == len(data)
print(json.dumps(out))
)";

// Binary mode keeps the bytes as they are, so offsets and comparisons hold. A file that cannot be
// opened gives an empty string.
std::string Bytes(const QString& path)
{
    std::ifstream file(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Load(TKVPrintBaseComponent& report, const std::string& bytes)
{
    std::istringstream stream(bytes);
    report.LoadFromStream(stream);
}

class ReportEngineFileTest : public ::testing::Test {
protected:
    // The margins must be set before Prepare, since each sheet takes them over when it is built.
    // ByDefault is switched off so that 300 and 150 count.
    void SetUp() override
    {
        report.PrinterSetting.Margins().ByDefault = false;
        report.PrinterSetting.Margins().Left = 300;
        report.PrinterSetting.Margins().Top = 150;
        report.Prepare();
        path = dir.filePath("rep.kvp");
    }

    FakePrinterDevice printer;
    CurrentPrinter current{printer};
    QTemporaryDir dir;
    // The report comes after the printer guard and is therefore constructed while the fake printer
    // is current. It has six sheets, which every test starts from.
    TestReport report{3, 2};
    QString path;
};

TEST_F(ReportEngineFileTest, WholeReportRoundTrip)
{
    // The properties are set after the sheets were built and must reach the file all the same.
    report.KVProperty.Author = "Ann";
    report.KVProperty.Title = "Sales";
    report.KVProperty.Subject = "Q1";
    report.KVProperty.Keywords = "a, b";
    report.SaveToFile(path);

    const QJsonObject layout = testing::Python(kReportReader, path).object();
    // The file begins with the identification and 200 blanks, then come author, keywords, subject
    // and title, which is not the order of the assignments above.
    const QJsonArray strings = layout["strings"].toArray();
    EXPECT_EQ(strings[0].toString().toStdString(), ReportFileIdentification());
    EXPECT_TRUE(strings[0].toString().startsWith("KVRP"));
    EXPECT_EQ(strings[1].toString(), QString(200, ' '));
    EXPECT_EQ(strings[2].toString(), "Ann");
    EXPECT_EQ(strings[3].toString(), "a, b");
    EXPECT_EQ(strings[4].toString(), "Q1");
    EXPECT_EQ(strings[5].toString(), "Sales");
    EXPECT_EQ(layout["pages"].toInt(), 3);
    EXPECT_EQ(layout["bars"].toInt(), 2);
    EXPECT_TRUE(layout["end"].toBool());
    const QJsonArray records = layout["records"].toArray();
    ASSERT_EQ(records.size(), 6);
    // The file is ordered page by page with the bars inside, so record 3 is page 1, bar 1.
    // Building goes the other way, through all pages of a bar first.
    for (int n = 0; n < 6; ++n) {
        const QJsonArray r = records[n].toArray();
        const TPageInfo* sheet = report.FindPage(n / 2, n % 2);
        EXPECT_EQ(r[0].toInt(), n / 2);
        EXPECT_EQ(r[1].toInt(), n % 2);
        EXPECT_EQ(r[2].toInt(), sheet->Width);
        EXPECT_EQ(r[3].toInt(), sheet->Height);
        EXPECT_EQ(r[4].toInt(), sheet->LeftMargin);
        EXPECT_EQ(r[6].toInt(), sheet->TopMargin);
        // Entry 8 is no stored field. The script adds the length it read from the metafile's own
        // header at byte 48, because the record itself states none.
        EXPECT_EQ(r[8].toInt(), int(sheet->MetafileBytes().size()));
    }

    // This report was never prepared; loading alone makes it ready and gives it its counts.
    TestReport loaded(0, 0);
    loaded.LoadFromFile(path);
    EXPECT_TRUE(loaded.Ready());
    EXPECT_EQ(loaded.PageIndex(), 0);
    EXPECT_EQ(loaded.PageCount(), 3);
    EXPECT_EQ(loaded.BarCount(), 2);
    EXPECT_EQ(loaded.KVProperty.Keywords, "a, b");
    ASSERT_EQ(loaded.Pages().size(), 6u);
    for (int n = 0; n < 6; ++n) {
        const TPageInfo& back = loaded.Pages()[std::size_t(n)];
        const TPageInfo* sheet = report.FindPage(n / 2, n % 2);
        EXPECT_EQ(back.PageIndex, n / 2);
        EXPECT_EQ(back.BarIndex, n % 2);
        EXPECT_EQ(back.LeftMargin, sheet->LeftMargin);
        EXPECT_EQ(back.RightMargin, sheet->RightMargin);
        EXPECT_EQ(back.TopMargin, sheet->TopMargin);
        EXPECT_EQ(back.BottomMargin, sheet->BottomMargin);
        EXPECT_EQ(back.MetafileBytes(), sheet->MetafileBytes());
    }
    // Loaded and saved again as a whole: the same bytes.
    const QString again = dir.filePath("again.kvp");
    loaded.SaveToFile(again);
    // Equal bytes show that loading loses nothing the file holds, including the order of the
    // records.
    EXPECT_EQ(Bytes(again), Bytes(path));
}

TEST_F(ReportEngineFileTest, EmptyPropertiesAreZeroLengthStrings)
{
    report.SaveToFile(path);
    const std::string bytes = Bytes(path);
    // A string is stored as a length of 4 bytes followed by its text. The identification comes
    // first, then the 200 blanks with their own length.
    const std::size_t ident = 4 + ReportFileIdentification().size();
    const std::size_t properties = ident + 4 + 200;
    // Four properties without text leave just their four lengths, 16 zero bytes in all.
    EXPECT_EQ(bytes.substr(properties, 16), std::string(16, '\0'));
}

TEST_F(ReportEngineFileTest, SelectionAndSeparateFilesReload)
{
    report.SaveToFile(path, false, QStringList{"1", "3"});
    TestReport loaded(0, 0);
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Pages().size(), 4u);
    // Sheets keep their page index when only some are saved. Numbers "1" and "3" come back as 0
    // and 2, and page 1 stays a gap instead of being closed up.
    for (const int page : {0, 2})
        for (const int bar : {0, 1}) {
            const TPageInfo* sheet = loaded.FindPage(page, bar);
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->MetafileBytes(), report.FindPage(page, bar)->MetafileBytes());
        }
    EXPECT_EQ(loaded.FindPage(1, 0), nullptr);

    // Separate files: the name is cut at the file name's own first ".".
    ASSERT_TRUE(QDir(dir.path()).mkdir("a.b"));
    const QString separate = dir.filePath("a.b/rep.x.kvp");
    // Page number 2 has index 1, so the two bars go to rep1_0.x.kvp and rep1_1.x.kvp.
    report.SaveToFile(separate, true, QStringList{"2"});
    EXPECT_FALSE(QFile::exists(dir.filePath("a0_0.b/rep.x.kvp")));
    for (const int bar : {0, 1}) {
        const QString one = dir.filePath(QStringLiteral("a.b/rep1_%1.x.kvp").arg(bar));
        ASSERT_TRUE(QFile::exists(one)) << one.toStdString();
        TestReport single(0, 0);
        single.LoadFromFile(one);
        ASSERT_EQ(single.Pages().size(), 1u);
        // A file with a single sheet still states where the sheet belongs; it is not renumbered to
        // page 0.
        EXPECT_EQ(single.Pages()[0].PageIndex, 1);
        EXPECT_EQ(single.Pages()[0].BarIndex, bar);
    }
    // A name without a dot gets the numbers at its end.
    EXPECT_EQ(SeparateFileName("report", 2, 1), "report2_1");
    EXPECT_EQ(SeparateFileName("/out/r.kvp", 2, 1), "/out/r2_1.kvp");
    EXPECT_EQ(SeparateFileName("a.b/rep.kvp", 0, 0), "a.b/rep0_0.kvp");
}

TEST_F(ReportEngineFileTest, DamagedAndHostileFilesFailCleanly)
{
    report.KVProperty.Title = "Original";
    report.SaveToFile(path);
    const std::string good = Bytes(path);
    const std::size_t ident = 4 + ReportFileIdentification().size();
    const std::size_t author = ident + 4 + 200;           // length of the author string
    // Author, keywords and subject are empty and take 4 bytes each. The title takes 4 for its
    // length and 8 for "Original", and the page count follows.
    const std::size_t counts = author + 4 * 3 + 4 + 8;     // Title = "Original"
    // Two counts of 4 bytes come before the records. A record is eight 4-byte fields, 32 bytes,
    // and then the metafile.
    const std::size_t record = counts + 8;                 // first sheet record
    const std::size_t sheetBytes = report.FindPage(0, 0)->MetafileBytes().size();
    // The text is passed by value, so good stays as it is and calls can be nested. The number is
    // written with its lowest byte first, as the file has it: 0x80000000 becomes 00 00 00 80.
    const auto put = [](std::string bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Each case changes one thing in a good file and names a part of the message, so that the
    // intended check has to be the one that refuses it. Page index 3 is the first one outside 3
    // pages. For the same sheet twice, the bar index of the second record is turned from 1 to 0.
    // In a metafile the signature is at byte 40 and the length at byte 48.
    const Case cases[] = {
        {"empty file", "", "ends inside"},
        {"cut in identification", good.substr(0, 10), "ends inside"},
        {"huge string length", put(good, author, 0x7FFFFFFF), "ends inside"},
        {"negative string length", put(good, author, 0xFFFFFFFF), "negative"},
        {"negative page count", put(good, counts, 0xFFFFFFFE), "negative page or bar count"},
        {"negative bar count", put(good, counts + 4, 0x80000000), "negative page or bar count"},
        {"cut in record fields", good.substr(0, record + 12), "ends inside"},
        {"cut in metafile header", good.substr(0, record + 32 + 40), "header is cut off"},
        {"cut in metafile", good.substr(0, record + 32 + sheetBytes - 4), "states"},
        {"nBytes past the end", put(good, record + 32 + 48, 0x7FFFFFF0), "states"},
        {"nBytes below header", put(good, record + 32 + 48, 8), "below its header"},
        {"page index outside", put(good, record, 3), "outside the report"},
        {"negative bar index", put(good, record + 4, 0xFFFFFFFF), "outside the report"},
        {"same sheet twice", put(good, record + 32 + sheetBytes + 4, 0), "same page and bar"},
        {"bad metafile signature", put(good, record + 32 + 40, 0), "Invalid metafile"},
        {"trailing bytes", good + "xyz", "bytes follow"},
    };
    TestReport target(2, 1);
    target.Prepare();
    target.KVProperty.Title = "Kept";
    const std::vector<std::uint8_t> before = target.FindPage(1, 0)->MetafileBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exception is caught by hand because its message is checked too. One of another type
        // is not caught here and fails the test.
        try {
            Load(target, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EReportFile& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // The old sheets and the title must survive every failure. The trailing bytes are found
        // only after six good records, so loading may not replace anything before the whole file
        // has been accepted.
        EXPECT_TRUE(target.Ready());
        EXPECT_EQ(target.Pages().size(), 2u);
        EXPECT_EQ(target.FindPage(1, 0)->MetafileBytes(), before);
        EXPECT_EQ(target.KVProperty.Title, "Kept");
    }

    // Huge counts only bound the records; the file holds six.
    TestReport huge(0, 0);
    // Both counts are the largest positive ones, so no memory may be set aside by them. PageCount
    // becomes 3, after the sheets really present.
    Load(huge, put(put(good, counts, 0x7FFFFFFF), counts + 4, 0x7FFFFFFF));
    EXPECT_EQ(huge.Pages().size(), 6u);
    EXPECT_EQ(huge.PageCount(), 3);

    // Cut at a record boundary the file loads what it holds; anywhere inside
    // a record it is an error.
    std::size_t boundary = record;
    // With n = 0 the file ends right after the counts, which still loads, as a report without
    // sheets.
    for (int n = 0; n <= 6; ++n) {
        TestReport cut(0, 0);
        EXPECT_NO_THROW(Load(cut, good.substr(0, boundary))) << n;
        EXPECT_EQ(cut.Pages().size(), std::size_t(n));
        if (n == 6)
            break;
        const std::size_t next = boundary + 32 + report.FindPage(n / 2, n % 2)->MetafileBytes().size();
        // Cuts are tried from the first byte of a record on, in steps of 37, which samples the
        // fields and the metafile without loading once for every byte.
        for (std::size_t at = boundary + 1; at < next; at += 37)
            EXPECT_THROW(Load(cut, good.substr(0, at)), EReportFile) << at;
        boundary = next;
    }
    // After six records the boundary must be the end of the file; otherwise the cuts above were
    // not at record borders.
    EXPECT_EQ(boundary, good.size());
}

TEST_F(ReportEngineFileTest, MissingOrUnwritableFiles)
{
    TestReport target(0, 0);
    EXPECT_THROW(target.LoadFromFile(dir.filePath("none.kvp")), EReportFile);
    // A failed load must not turn a report that was never prepared into a ready one.
    EXPECT_FALSE(target.Ready());
    // Saving does not create a missing folder; like the refusal by /proc, this is reported as an
    // exception.
    EXPECT_THROW(report.SaveToFile(dir.filePath("missing/rep.kvp")), sys::Exception);
    EXPECT_THROW(report.SaveToFile("/proc/rep.kvp"), sys::Exception);
}

} // namespace
} // namespace tavix::report
