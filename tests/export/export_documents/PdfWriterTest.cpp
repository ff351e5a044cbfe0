// The PDF writer against poppler's and qpdf's tools: the structure checks
// clean for one, eleven and twenty-five pages, wide tables, images and all
// options; every cell comes back as text in 1252 and 1251; the fonts,
// page sizes and images are what the writer declared; the glyph lists are
// what the Adobe glyph list and Python's codecs give.
#include "export/KVE2PDF.h"
#include "support/BuildPaths.h"
#include "platform/db/CachedDataSet.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// An exit code of -1 stands for a tool that did not start, ran out of time or crashed, so a check
// for 0 fails in those cases as well.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ToolRun Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // Waits up to 60 seconds. On failure the untouched ToolRun is returned, with empty output.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

std::string ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping occurrences are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// RGB32 has no alpha channel, so the PNG holds plain three-component colour, which is what the
// pdfimages test expects to find.
QByteArray Png(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The value pdfinfo gives for a key ("Pages", "Page size").
std::string InfoValue(const std::string& out, const std::string& key)
{
    // The colon is part of the prefix, so a key has to match in full. A missing key gives an empty
    // string, and the caller's comparison then fails with a visible difference.
    for (const QString& line : QString::fromStdString(out).split('\n'))
        if (line.startsWith(QString::fromStdString(key + ":")))
            return line.mid(qsizetype(key.size()) + 1).trimmed().toStdString();
    return std::string();
}

// A line of pdffonts whose name is `name` and that holds every word given.
bool FontLine(const std::string& out, const std::string& name, std::initializer_list<const char*> words)
{
    for (const QString& line : QString::fromStdString(out).split('\n')) {
        // Words are compared whole and in any column, and a type such as "Type 1" arrives as two
        // words, which the callers list separately. The name must match exactly, so a subset
        // prefix in front of it would not be accepted.
        QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts[0].toStdString() != name)
            continue;
        bool all = true;
        for (const char* word : words)
            all = all && parts.contains(QString(word));
        // A line with the right name but lacking a word does not end the search; the same base
        // name can be listed more than once.
        if (all)
            return true;
    }
    return false;
}

// The object number of the first font object.
int FontObject(const std::string& pdf)
{
    // Walks back from the font dictionary to its " 0 obj" and then to the line break before that,
    // so "\r\n12 0 obj" gives 12; stoi stops at the space. The blank after /Font in the search
    // text keeps /FontDescriptor from matching. The PDF must contain a font object.
    std::size_t at = pdf.find("<< /Type /Font ");
    std::size_t start = pdf.rfind("\r\n", pdf.rfind(" 0 obj", at)) + 2;
    return std::stoi(pdf.substr(start));
}

// Each test fills the dataset once and may then run several writers over it. They share one output
// path, so a PDF has to be checked or read before the next Execute replaces it.
class ExportDocumentsPdf : public ::testing::Test {
protected:
    void Fill(int rows, const std::vector<std::string>& names = {})
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
        data_.Open();
        // Rows beyond the given names get "row 4", "row 5" and so on, counted from 1 like the Id.
        for (int i = 1; i <= rows; ++i)
            data_.AppendRecord({Variant(i), Variant(i <= int(names.size()) ? names[std::size_t(i - 1)]
                                                                            : "row " + std::to_string(i))});
        data_.First();
    }
    std::unique_ptr<TKVExportToPDF> Writer(int width = 10)
    {
        // An earlier writer in the same test leaves the cursor where its export stopped, so the
        // dataset is rewound for the new one.
        data_.First();
        auto writer = std::make_unique<TKVExportToPDF>();
        writer->AnimatedStatus = false;
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data_);
        writer->FileName = Path().toStdString();
        // Set explicitly because the default orientation can depend on the machine's printer; the
        // page sizes and page counts expected here are for portrait.
        writer->PageSetup.Orientation = TKVEOrientation::emPortrait;
        for (const char* name : {"Id", "Name"}) {
            TKVEColumn& column = writer->Columns.Add();
            column.FieldName = name;
            column.Title.Caption = name;
            column.Width = width;
            column.Font.setFamily("Arial");
            column.Font.setPointSize(10);
            // The caption has a font of its own. Giving it the column's font keeps a different one
            // from turning up in the font list.
            column.Title.Font = column.Font;
        }
        return writer;
    }
    QString Path() const { return dir_.filePath("out.pdf"); }
    void ExpectCleanCheck()
    {
        // Looks at the exit code, at the word WARNING and at the error stream, so a file that qpdf
        // can read but complains about fails too.
        ToolRun check = Tool("qpdf", {"--check", Path()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
        EXPECT_EQ(check.err, "");
    }
    std::string Text()
    {
        // The final dash sends the text to standard output, and -layout keeps the cells of a row
        // on one line.
        ToolRun text = Tool("pdftotext", {"-layout", Path(), "-"});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        return text.out;
    }

    // The writers keep a pointer to this dataset, so it has to outlive them; as locals of the
    // tests they are gone before the fixture is.
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

TEST_F(ExportDocumentsPdf, QpdfFindsNoFaultInOneElevenAndTwentyFivePages)
{
    Fill(980);
    struct Case {
        int records;
        int pages;
        int nodes;
    };
    // Page tree nodes hold up to ten pages: 11 pages need 10 + 1, thus 2 nodes, and 25 need 10 +
    // 10 + 5, thus 3.
    for (const Case& c : {Case{5, 1, 1}, Case{420, 11, 2}, Case{979, 25, 3}}) {
        SCOPED_TRACE(c.pages);
        auto writer = Writer();
        // The dataset is filled once with 980 rows, and the callback lets the first c.records of
        // them through. The counter lives in the lambda, so it starts at zero for each writer.
        writer->OnBeforeRecord = [&, n = 0](QObject&, bool& accept) mutable { accept = ++n <= c.records; };
        writer->Header = QStringList{"Header"};
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        ExpectCleanCheck();
        ToolRun info = Tool("pdfinfo", {Path()});
        EXPECT_EQ(InfoValue(info.out, "Pages"), std::to_string(c.pages));
        EXPECT_EQ(InfoValue(info.out, "Page size"), "612 x 792 pts (letter)");
        std::string pdf = ReadFile(Path());
        // The root is a /Pages object as well, hence the + 1. Single pages are /Type /Page without
        // the s and do not match.
        EXPECT_EQ(Count(pdf, "/Type /Pages"), c.nodes + 1) << "intermediate nodes of ten pages under the root";
    }
}

TEST_F(ExportDocumentsPdf, EveryCellComesBackAsTextWithAllOptions)
{
    // Parentheses and backslashes delimit and escape PDF strings, and the third name has
    // characters beyond ASCII that exist in code page 1252. Any of them would come back damaged if
    // written without conversion.
    Fill(3, {"(x)", "a\\b", "\xC3\xA9\xE2\x82\xAC tail"});
    auto writer = Writer();
    writer->AddTitle = true;
    writer->Options.Include(TKVOption::soColorsFonts);
    writer->Options.Include(TKVOption::soExportBands);
    writer->Bands.Add().Caption = "Band (all)";
    writer->Columns[0].BandIndex = 0;
    writer->Columns[1].BandIndex = 0;
    writer->Columns[1].Color = tavix::ui::clYellow;
    writer->Columns[1].Font.SetColor(Qt::red);
    writer->Footer = QStringList{"Footer \\ (end)"};
    // This property ends up as the document title, as the pdfinfo check below shows. It needs the
    // same escaping as the cell text.
    writer->KeyGenerator = "Title (with) \\ parens";
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    ExpectCleanCheck();
    std::string text = Text();
    for (const char* cell : {"Band (all)", "Id", "Name", "(x)", "a\\b", "\xC3\xA9\xE2\x82\xAC tail", "Footer \\ (end)"})
        EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
    std::string pdf = ReadFile(Path());
    // In the file itself the cell reads (\(x\)), with the inner parentheses escaped, and the next
    // one (a\\b), with the backslash doubled.
    EXPECT_NE(pdf.find("Td (\\(x\\)) Tj"), std::string::npos);
    EXPECT_NE(pdf.find("(a\\\\b)"), std::string::npos);
    // Operands are colour parts from 0 to 1; rg sets the fill colour and RG the line colour.
    // Silver is 192 / 255 = 0.753.
    EXPECT_NE(pdf.find("1.000 1.000 0.000 rg"), std::string::npos) << "the yellow background";
    EXPECT_NE(pdf.find("1.000 0.000 0.000 rg"), std::string::npos) << "the red text";
    EXPECT_NE(pdf.find("0.753 0.753 0.753 RG"), std::string::npos) << "silver grid lines";
    ToolRun info = Tool("pdfinfo", {Path()});
    EXPECT_EQ(InfoValue(info.out, "Title"), "Title (with) \\ parens");

    writer = Writer();
    writer->Options.Exclude(TKVOption::soColLines);
    writer->Options.Exclude(TKVOption::soRowLines);
    writer->Execute();
    pdf = ReadFile(Path());
    // The re operator draws a rectangle. With row and column lines off, and colours not switched
    // on for this writer, none should remain.
    EXPECT_EQ(pdf.find(" re\r\n"), std::string::npos) << "without options only text";
}

TEST_F(ExportDocumentsPdf, CyrillicUnder1251AndTheFontsPdffontsShows)
{
    Fill(2, {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "bold"}); // Привет
    auto writer = Writer();
    writer->CodePage = 1251;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    ExpectCleanCheck();
    EXPECT_NE(Text().find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), std::string::npos) << Text();
    std::string pdf = ReadFile(Path());
    // Code page 1251 differs from the built-in encodings from code 128 on, so the font carries a
    // list of glyph names. Its first entry is the same one that GlyphList(204) starts with.
    EXPECT_NE(pdf.find("/Differences [\r\n128 /afii10051\r\n129 /afii10052\r\n"), std::string::npos);
    bool embedded = pdf.find("/FontFile2") != std::string::npos;
    ToolRun fonts = Tool("pdffonts", {Path()});
    EXPECT_EQ(fonts.exitCode, 0) << fonts.err;
    // The test profile's Arial is Liberation Sans, whose licence bits allow embedding.
    EXPECT_TRUE(embedded);
    // The base name is Helvetica because Arial is mapped to it, yet the font program in the file
    // is that of the installed font.
    EXPECT_TRUE(FontLine(fonts.out, "Helvetica", {"TrueType", "yes"})) << fonts.out;
    ToolRun detail = Tool("qpdf", {"--show-object=" + QString::number(FontObject(pdf)), Path()});
    EXPECT_EQ(detail.exitCode, 0) << detail.err;

    // The second half runs under the default code page, where WinAnsi replaces the list of
    // differences.
    auto bold = Writer();
    bold->Columns[1].Font.setBold(true);
    // Only the second record: the first cannot be written in 1252.
    bold->OnBeforeRecord = [n = 0](QObject&, bool& accept) mutable { accept = ++n == 2; };
    bold->Execute();
    ASSERT_EQ(bold->Statistic.Result, TKVEResult::erCompleted);
    ExpectCleanCheck();
    fonts = Tool("pdffonts", {Path()});
    EXPECT_TRUE(FontLine(fonts.out, "Helvetica", {"Type", "1", "WinAnsi", "no"})) << fonts.out;
    // The bold face is listed as TrueType, unlike the plain one above, in line with
    // IsStandardPDFFont, which rejects Helvetica-Bold.
    EXPECT_TRUE(FontLine(fonts.out, "Helvetica-Bold", {"TrueType", "WinAnsi", "no"})) << fonts.out;
}

TEST_F(ExportDocumentsPdf, AFontWithTheRestrictedLicenceBitIsNotEmbedded)
{
    // Copies of the test profile's sans font under names of their own, one
    // with the restricted-licence bit, known to Qt and to fontconfig.
    const char* script = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont('/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf')
f['OS/2'].fsType = int(sys.argv[3])
for record in f['name'].names:
    if record.nameID in (1, 4, 6, 16):
        record.string = sys.argv[2]
f.save(sys.argv[1])
)";
    // The name is Cyrillic so that the export needs code page 1251, under which the earlier test
    // found its font embedded. The licence value is then what decides.
    Fill(1, {"\xD0\x9F\xD1\x80\xD0\xB8"});
    // The second value goes into the font's fsType: 2 sets the restricted-licence bit, 0 sets no
    // restriction. Separate family names keep the two copies from being mistaken for each other or
    // for the system font.
    for (const auto& [family, fsType, embedded] :
         {std::tuple{"TavixRestricted", 2, false}, std::tuple{"TavixInstallable", 0, true}}) {
        SCOPED_TRACE(family);
        QString fontPath = dir_.filePath(QString(family) + ".ttf");
        // With -c the script's arguments start at argv[1]: the output path, the family name and
        // the fsType. The family replaces name records 1, 4, 6 and 16, so the copy is found under
        // the new name.
        ToolRun patch = Tool("/usr/bin/python3", {"-c", script, fontPath, family, QString::number(fsType)});
        ASSERT_EQ(patch.exitCode, 0) << patch.err;
        // Returns -1 on failure, otherwise an id from 0 up. The font has to be known to Qt and to
        // fontconfig before the writer runs, hence both registrations.
        ASSERT_GE(QFontDatabase::addApplicationFont(fontPath), 0);
        ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(fontPath.toUtf8().constData())));
        auto writer = Writer();
        writer->CodePage = 1251;
        for (int i = 0; i < 2; ++i)
            writer->Columns[i].Font.setFamily(family);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        ExpectCleanCheck();
        std::string pdf = ReadFile(Path());
        EXPECT_NE(pdf.find("/Subtype /TrueType"), std::string::npos);
        EXPECT_EQ(pdf.find("/FontFile2") != std::string::npos, embedded);
        ToolRun fonts = Tool("pdffonts", {Path()});
        // A family the writer has no mapping for is named Times-Roman, as the Verdana case in the
        // last test also shows.
        EXPECT_TRUE(FontLine(fonts.out, "Times-Roman", {"TrueType", embedded ? "yes" : "no"})) << fonts.out;
        // The text must be readable in both rounds, so leaving out the font program may not cost
        // the encoding.
        EXPECT_NE(Text().find("\xD0\x9F\xD1\x80\xD0\xB8"), std::string::npos);
    }
}

TEST_F(ExportDocumentsPdf, JapaneseAndChineseRowsUseACompositeFont)
{
    Fill(2, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE8\xA1\xA8", // 日本語の表
             "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95 (x)"});               // 中文测试 (x)
    // Both rows are expected back under both code pages, although 932 lacks some of the simplified
    // characters in the second row. The code page selects the base name of the font; it does not
    // limit the text.
    for (const auto& [codePage, baseName] : {std::pair{932, "JapanFont"}, std::pair{936, "ChineseSimplifiedFont"}}) {
        SCOPED_TRACE(codePage);
        auto writer = Writer();
        writer->CodePage = codePage;
        writer->AddTitle = true;
        for (int i = 0; i < 2; ++i) {
            writer->Columns[i].Font.setFamily("WenQuanYi Micro Hei");
            // Writer assigned the caption font while the column was still Arial, so it is assigned
            // again after the change of family.
            writer->Columns[i].Title.Font = writer->Columns[i].Font;
        }
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        ExpectCleanCheck();
        std::string text = Text();
        EXPECT_NE(text.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE8\xA1\xA8"), std::string::npos) << text;
        EXPECT_NE(text.find("\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95 (x)"), std::string::npos) << text;
        EXPECT_NE(text.find("Name"), std::string::npos) << text;
        ToolRun fonts = Tool("pdffonts", {Path()});
        EXPECT_TRUE(FontLine(fonts.out, baseName, {"CID", "TrueType", "Identity-H"})) << fonts.out;
        std::string pdf = ReadFile(Path());
        EXPECT_NE(pdf.find("/Subtype /CIDFontType2 "), std::string::npos);
        // With the Identity map and Identity-H the two-byte codes in the page are glyph numbers of
        // the font itself.
        EXPECT_NE(pdf.find("/CIDToGIDMap /Identity >> "), std::string::npos);
    }
}

TEST_F(ExportDocumentsPdf, WideTablesLandscapeAndImages)
{
    Fill(2);
    // Two columns of width 40 no longer fit 612 points, so the page becomes 1224 points wide,
    // twice as much, and keeps its height.
    auto writer = Writer(40);
    writer->Execute();
    ExpectCleanCheck();
    EXPECT_EQ(InfoValue(Tool("pdfinfo", {Path()}).out, "Page size"), "1224 x 792 pts");
    writer = Writer();
    writer->PageSetup.Orientation = TKVEOrientation::emDefault;
    writer->Execute();
    EXPECT_EQ(InfoValue(Tool("pdfinfo", {Path()}).out, "Page size"), "612 x 792 pts (letter)")
        << "portrait without a default printer";
    writer = Writer();
    writer->PageSetup.Orientation = TKVEOrientation::emLandscape;
    writer->Execute();
    EXPECT_EQ(InfoValue(Tool("pdfinfo", {Path()}).out, "Page size"), "792 x 612 pts (letter)");

    tavix::db::TCachedDataSet pictures;
    pictures.FieldDefs().Add("Picture", TFieldType::ftGraphic);
    pictures.Open();
    // Even rows are red and 12 by 5, odd rows blue and 7 by 30. At one point per pixel the 22 blue
    // and 23 red images add up to 660 + 115 = 775 of the page's 792 points, before any margin.
    for (int i = 0; i < 45; ++i)
        pictures.AppendRecord({Variant((i % 2 ? Png(7, 30, Qt::blue) : Png(12, 5, Qt::red)).toStdString())});
    pictures.First();
    TKVExportToPDF images;
    images.AnimatedStatus = false;
    images.Options.Exclude(TKVOption::soShowMessage);
    images.ColumnSource = TColumnSource::csDataSet;
    images.SetDataSet(&pictures);
    images.FileName = Path().toStdString();
    images.PageSetup.Orientation = TKVEOrientation::emPortrait;
    // No columns are added here, unlike in Writer; the picture field has to be exported all the
    // same.
    images.Execute();
    ASSERT_EQ(images.Statistic.Result, TKVEResult::erCompleted);
    ExpectCleanCheck();
    ToolRun list = Tool("pdfimages", {"-list", Path()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("image      12     5  rgb     3   8  image"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("image       7    30  rgb     3   8  image"), std::string::npos) << list.out;
    std::string pdf = ReadFile(Path());
    // The numbers are the scale of the image matrix, 7 points wide and 30 high, so the image is
    // drawn at its pixel size and not squeezed to the height of a text line.
    EXPECT_NE(pdf.find("7 0 0 30 "), std::string::npos) << "a taller image makes its line taller";
    EXPECT_NE(pdf.find("[ /PDF /Text /ImageC ] "), std::string::npos);
}

TEST_F(ExportDocumentsPdf, GlyphListsEqualTheGlyphListAndCodecs)
{
    const char* script = R"(
import importlib.util, json, sys
spec = importlib.util.spec_from_file_location('gen', sys.argv[1])
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)
print(json.dumps({str(cs): [[c, n] for c, n in gen.glyphs(cp, left)] for _, cp, cs, left in gen.PAGES}))
)";
    // The script loads the generator as a module and prints its lists as JSON, keyed by character
    // set, with pairs of code and glyph name. The tables in the program are then compared with
    // freshly made ones.
    ToolRun run = Tool("/usr/bin/python3", {"-c", script, QString::fromStdString(tavix::test::SourcePath("/tools/gen_pdf_glyph_lists.py"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QJsonObject lists = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    // The lengths are written out so that a list losing entries in both the generator and the
    // program still fails. They also bound the loop that indexes both lists.
    const std::pair<int, int> sizes[] = {{161, 72}, {162, 6}, {177, 54}, {178, 61}, {186, 58}, {204, 96}, {238, 53}};
    for (const auto& [charSet, size] : sizes) {
        SCOPED_TRACE(charSet);
        std::span<const TPDFGlyph> glyphs = GlyphList(charSet);
        QJsonArray expected = lists[QString::number(charSet)].toArray();
        ASSERT_EQ(int(glyphs.size()), size);
        ASSERT_EQ(expected.size(), size);
        for (int i = 0; i < size; ++i) {
            EXPECT_EQ(glyphs[std::size_t(i)].Code, expected[i].toArray()[0].toInt());
            EXPECT_EQ(std::string(glyphs[std::size_t(i)].Name), expected[i].toArray()[1].toString().toStdString());
        }
    }
    EXPECT_EQ(std::string(GlyphList(204)[0].Name), "afii10051");
    EXPECT_EQ(std::string(GlyphList(161)[2].Name), "afii00208");
    // Set 0 belongs to code page 1252, which uses WinAnsi and needs no list.
    EXPECT_TRUE(GlyphList(0).empty());
}

TEST_F(ExportDocumentsPdf, FontNamesCharacterSetsAndLicences)
{
    EXPECT_EQ(PDFBaseName("Arial", false, false, 0), "Helvetica");
    EXPECT_EQ(PDFBaseName("Arial", true, true, 0), "Helvetica-BoldOblique");
    EXPECT_EQ(PDFBaseName("Courier New", false, true, 0), "Courier-Oblique");
    EXPECT_EQ(PDFBaseName("Times New Roman", false, true, 0), "Times-Italic");
    EXPECT_EQ(PDFBaseName("Verdana", false, false, 0), "Times-Roman");
    // The character set wins over the family: with 128 even Arial becomes JapanFont.
    EXPECT_EQ(PDFBaseName("Arial", false, false, 128), "JapanFont");
    EXPECT_EQ(PDFFullName("Helvetica", 204), "Helvetica-Russian");
    // A set without a name of its own is appended as its number.
    EXPECT_EQ(PDFFullName("Helvetica", 99), "Helvetica-99");
    EXPECT_TRUE(IsStandardPDFFont("helvetica"));
    EXPECT_FALSE(IsStandardPDFFont("Helvetica-Bold"));
    EXPECT_EQ(PDFEncodingName("Symbol", 0), "StandardEncoding");
    EXPECT_EQ(CharSetOfCodePage(1250), 238);
    EXPECT_EQ(CharSetOfCodePage(1251), 204);
    EXPECT_EQ(CharSetOfCodePage(1252), 0);
    EXPECT_TRUE(EmbeddingAllowed(0x0000));
    EXPECT_TRUE(EmbeddingAllowed(0x0008));
    EXPECT_FALSE(EmbeddingAllowed(0x0002)) << "the restricted-licence bit";
    // Another bit set beside the restricted one does not lift the restriction.
    EXPECT_FALSE(EmbeddingAllowed(0x0003));
    TPDFFonts fonts;
    int next = 10;
    QFont arial("Arial", 10);
    // The callback hands out object numbers and may run for new entries alone. The first call
    // takes 10, the repeated one takes none and the 1251 entry takes 11; a needless call would
    // make that 12.
    EXPECT_EQ(fonts.IndexOf(arial, 1252, [&] { return next++; }), 0);
    EXPECT_EQ(fonts.IndexOf(arial, 1252, [&] { return next++; }), 0) << "one entry per name and set";
    EXPECT_EQ(fonts.IndexOf(arial, 1251, [&] { return next++; }), 1);
    EXPECT_EQ(fonts[1].ObjectNumber, "11");
    // The length 8 counts the characters after C++ has resolved its escapes. Parentheses and the
    // backslash get a backslash in front, and control characters become three octal digits: 1 is
    // \001 and the line feed \012.
    EXPECT_EQ(TKVExportToPDF::PDFString(std::string("a(b)c\\\x01\n", 8)), "a\\(b\\)c\\\\\\001\\012");
}

} // namespace

} // namespace tavix::exporter::test
