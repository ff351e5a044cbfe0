// The Excel reader on the committed fixtures (xlwt, LibreOffice, gnumeric and
// struct-written files, make_excel.py and make_excel_office.sh), checked cell
// by cell against xlrd and, for compound documents, against olefile's storage
// tree and document properties; and the VBA project of vba.xls.
#include "import/CompoundFile.h"
#include "support/BuildPaths.h"
#include "import/KVXLS.h"

#include "platform/sys/DateTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

const std::string DataDir = tavix::test::SourcePath("/tests/data/import/excel/");

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Text that does not parse gives an empty object, so looking up a key in it yields empty values
// and not an exception.
QJsonObject ReadJson(const std::string& path)
{
    const std::string text = ReadFile(path);
    return QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size()))).object();
}

// The comparison needs this count: walking the expected cells finds missing ones, and only the
// total reveals cells that the reader made up. Rows without storage are null and skipped.
int StoredCells(const TSpreadSheet& sheet)
{
    int count = 0;
    for (int r = 0; r < sheet.Cells.RowCount; ++r)
        if (const TSpreadSheetRow* row = sheet.Cells.Row(r))
            count += int(row->Cols.size());
    return count;
}

// Lists the plain files and takes the rest as compound, so a new plain fixture has to be added
// here or its caption would be compared.
bool IsCompound(const std::string& name)
{
    return name != "biff2.xls" && name != "biff3.xls" && name != "biff4.xls" && name != "biff4nodim.xls";
}

class ImportSheetsExcelOracle : public testing::TestWithParam<const char*> {};

TEST_P(ImportSheetsExcelOracle, EveryCellAgreesWithXlrd)
{
    const std::string name = GetParam();
    const QJsonObject oracle = ReadJson(DataDir + name + ".xlrd.json");
    TMSExcel reader;
    reader.LoadFromFile(DataDir + name);
    const QJsonArray sheets = oracle["sheets"].toArray();
    // The reader may know more sheets than the oracle lists, but not fewer. Sheets are paired by
    // position, so the shared ones must come first and in the same order.
    ASSERT_GE(reader.Sheets.Count(), sheets.size());
    for (int s = 0; s < sheets.size(); ++s) {
        const QJsonObject expected = sheets[s].toObject();
        const TSpreadSheet& sheet = reader.Sheets.Items(s);
        if (IsCompound(name)) {
            EXPECT_EQ(QString::fromStdU16String(sheet.Caption), expected["name"].toString()) << name;
        }
        const QJsonArray cells = expected["cells"].toArray();
        EXPECT_EQ(StoredCells(sheet), cells.size()) << name << " sheet " << s;
        for (const QJsonValue& entry : cells) {
            // An expected cell is an array of row, column, kind and value.
            const QJsonArray cell = entry.toArray();
            const int row = cell[0].toInt(), column = cell[1].toInt();
            const QString kind = cell[2].toString();
            const TKVICell* got = sheet.Cells.Cell(row, column);
            const std::string where = name + " " + std::to_string(s) + ":" + std::to_string(row) + "," +
                                      std::to_string(column);
            ASSERT_NE(got, nullptr) << where;
            const Variant& v = got->Value;
            // Error cells are stored as their text, so they are checked like strings.
            if (kind == "text" || kind == "error") {
                ASSERT_EQ(v.VarType(), TVarType::varString) << where;
                EXPECT_EQ(v.AsString(), cell[3].toString().toStdString()) << where;
            } else if (kind == "bool") {
                ASSERT_EQ(v.VarType(), TVarType::varBoolean) << where;
                EXPECT_EQ(v.AsBoolean(), cell[3].toBool()) << where;
            } else if (kind == "date") {
                ASSERT_EQ(v.VarType(), TVarType::varDate) << where;
                // Compared exactly, without a tolerance, since both sides are meant to decode the
                // same stored number.
                EXPECT_EQ(v.AsDouble(), cell[3].toDouble()) << where;
            } else {
                // Numbers may arrive in more than one numeric type, so the test rules out dates
                // and strings and does not insist on one type.
                ASSERT_NE(v.VarType(), TVarType::varDate) << where;
                ASSERT_NE(v.VarType(), TVarType::varString) << where;
                EXPECT_EQ(v.AsDouble(), cell[3].toDouble()) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ImportSheetsExcel, ImportSheetsExcelOracle,
                         testing::Values("workbook.xls", "biff2.xls", "biff3.xls", "biff4.xls", "biff4nodim.xls",
                                         "vba.xls", "office95.xls", "office97.xls"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             // Test names may not contain a dot, so biff2.xls becomes biff2. The
                             // part before the dot must therefore differ between fixtures.
                             return n.substr(0, n.find('.'));
                         });

TEST(ImportSheetsExcel, VersionsFollowTheFileKind)
{
    // The two files expected as evExcel8 and evExcel9 both keep a Workbook stream, so the version
    // must come from the records within and not from the container.
    const std::pair<const char*, TExcelVersion> cases[] = {
        {"biff2.xls", TExcelVersion::evExcel2},     {"biff3.xls", TExcelVersion::evExcel3},
        {"biff4.xls", TExcelVersion::evExcel4},     {"office95.xls", TExcelVersion::evExcel7},
        {"office97.xls", TExcelVersion::evExcel9}, {"workbook.xls", TExcelVersion::evExcel8},
    };
    for (const auto& [name, version] : cases) {
        TMSExcel reader;
        reader.LoadFromFile(DataDir + name);
        EXPECT_EQ(reader.Version, version) << name;
    }
}

void ListTree(const TCompoundFile& file, const std::string& path, std::set<std::pair<std::string, long long>>& out)
{
    for (const TCompoundFile::TElement& e : file.Elements(path)) {
        const std::string at = path.empty() ? e.Name : path + "/" + e.Name;
        // A storage is entered as -1 and a stream as the number of bytes actually read, so an
        // empty stream with 0 stays distinct from a storage. At the top the path is empty, which
        // gives A, and then A/B below it.
        out.insert({at, e.Storage ? -1 : (long long)file.ReadStream(at).size()});
        if (e.Storage)
            ListTree(file, at, out);
    }
}

TEST(ImportSheetsExcel, StorageTreesAgreeWithOlefile)
{
    for (const char* name : {"workbook.xls", "vba.xls", "office95.xls", "office97.xls"}) {
        const QJsonArray tree = ReadJson(DataDir + name + ".olefile.json")["tree"].toArray();
        // Sets make the comparison independent of the order in which the two sides walk the tree.
        std::set<std::pair<std::string, long long>> expected, got;
        for (const QJsonValue& v : tree)
            expected.insert({v.toArray()[0].toString().toStdString(), v.toArray()[1].toInteger()});
        const std::string bytes = ReadFile(DataDir + name);
        TCompoundFile file(bytes);
        ListTree(file, "", got);
        EXPECT_EQ(got, expected) << name;
    }
}

std::string DateText(tavix::sys::TDateTime value)
{
    // An unset date gives the same empty text as a key absent from the oracle, so both sides agree
    // without a special case.
    if (value == 0)
        return "";
    int y, mo, d, h, mi, s, ms;
    tavix::sys::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

TEST(ImportSheetsExcel, SummaryInformationAgreesWithOlefile)
{
    // Property dates are turned into local time; olefile gives them in UTC.
    const char* savedZone = std::getenv("TZ");
    // Copied at once because the pointer from getenv may not survive the setenv that follows. The
    // pointer is later used only to tell an unset variable from an empty one.
    const std::string saved = savedZone ? savedZone : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed zone, and the same is needed after the old value is
    // put back. The loop uses EXPECT rather than ASSERT, so a failure still reaches that
    // restoration and does not leave later tests in UTC.
    tzset();
    for (const char* name : {"office95.xls", "office97.xls"}) {
        const QJsonObject props = ReadJson(DataDir + name + ".olefile.json")["properties"].toObject();
        TMSExcel reader;
        reader.LoadFromFile(DataDir + name);
        const TKVISummaryInformation& info = reader.SummaryInformation;
        const auto text = [&](const char* key) { return props[key].toString().toStdString(); };
        EXPECT_EQ(info.Title, text("title")) << name;
        EXPECT_EQ(info.Subject, text("subject")) << name;
        EXPECT_EQ(info.Author, text("author")) << name;
        EXPECT_EQ(info.Keywords, text("keywords")) << name;
        EXPECT_EQ(info.Comments, text("comments")) << name;
        EXPECT_EQ(info.LastAuthor, text("last_saved_by")) << name;
        EXPECT_EQ(info.RevNumber, text("revision_number")) << name;
        EXPECT_EQ(DateText(info.Created), text("create_time")) << name;
        EXPECT_EQ(DateText(info.LastSaved), text("last_saved_time")) << name;
        // A FILETIME of 0 lies before the dates a file time converts to.
        if (text("last_printed") == "1601-01-01 00:00:00")
            EXPECT_EQ(info.LastPrinted, 0) << name;
        else
            EXPECT_EQ(DateText(info.LastPrinted), text("last_printed")) << name;
        // The oracle counts seconds and the reader whole minutes; the division drops the rest, so
        // 119 seconds are 1 minute.
        EXPECT_EQ(info.EditTime, props["total_edit_time"].toInteger() / 60) << name;
        // Guards against a fixture without properties, where two empty texts would agree and prove
        // nothing.
        EXPECT_FALSE(info.Title.empty());
    }
    if (savedZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    TMSExcel reader;
    reader.LoadFromFile(DataDir + "office97.xls");
    EXPECT_EQ(reader.Version, TExcelVersion::evExcel9) << "the EXCEL9FILE record";
    // The reader from the previous load is used again on purpose: a title left over from
    // office97.xls would show here.
    reader.LoadFromFile(DataDir + "workbook.xls");
    EXPECT_EQ(reader.SummaryInformation.Title, "") << "a load starts from empty properties";
    TKVISummaryInformation copy;
    copy.Title = "x";
    copy.EditTime = 5;
    reader.SummaryInformation.Assign(copy);
    EXPECT_EQ(reader.SummaryInformation.Title, "x");
    reader.SummaryInformation.Clear();
    EXPECT_EQ(reader.SummaryInformation.EditTime, 0);
}

TEST(ImportSheetsExcel, VbaModulesDecompressToTheirSources)
{
    const std::string sources = ReadFile(DataDir + "vba_sources.txt");
    const std::string module1 = sources.substr(0, sources.find('\f'));
    // A form feed separates the two sources in the text file and belongs to neither.
    const std::string module2 = sources.substr(sources.find('\f') + 1);
    ASSERT_GT(module1.size(), 4096u) << "the first module spans two chunks";

    TMSExcel reader;
    reader.ParseVBA = true;
    reader.LoadFromFile(DataDir + "vba.xls");
    const TVBAProjectItems& items = reader.VBAProjectItems();
    ASSERT_EQ(items.size(), 2u);
    // Only the fixed beginning of the reference is compared; what follows the brace is left open.
    EXPECT_EQ(items[0].Reference.substr(0, 4), u"*\\G{");
    EXPECT_EQ(items[0].ModuleName, u"Module1");
    EXPECT_EQ(items[1].ModuleName, u"Module2");
    EXPECT_EQ(items[0].SourceOffset, 4096u);
    EXPECT_EQ(items[0].Source, module1);
    EXPECT_EQ(items[1].Source, module2) << "stream names match modules without regard to case";
    EXPECT_EQ(reader.ProjectText().substr(0, 10), "ID=\"{11111");
    const std::string rule = "'===================================\r\n";
    // Each module contributes a banner of three lines, its source and two line ends, in project
    // order and also after the last one.
    EXPECT_EQ(reader.MacroText(), rule + "'  Macro(s) from Module1\r\n" + rule + module1 + "\r\n\r\n" + rule +
                                      "'  Macro(s) from Module2\r\n" + rule + module2 + "\r\n\r\n");
    // The cells are read as from the same stream without the project.
    EXPECT_EQ(reader.Sheets.Count(), 3);

    // Without ParseVBA the same file yields no modules and no macro text, so callers can tell that
    // the project was not read.
    TMSExcel plain;
    plain.LoadFromFile(DataDir + "vba.xls");
    EXPECT_TRUE(plain.VBAProjectItems().empty());
    EXPECT_TRUE(plain.MacroText().empty());
}

} // namespace
