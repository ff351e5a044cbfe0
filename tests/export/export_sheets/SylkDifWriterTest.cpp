// The SYLK and DIF writers: ssconvert reads the SYLK file and LibreOffice the
// DIF file back cell for cell, hostile values included (ssconvert reads a
// doubled quote in a DIF string as two), and the exact lines of a small export.
#include "SheetFixture.h"

#include "export/KVE2DIF.h"
#include "export/KVE2SYLK.h"

#include <QFile>

namespace tavix::exporter::test {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A test calls Fill once, since it also defines the fields, then exports with Run and looks at the
// result through Bytes or one of the converters.
class ExportSheetsSylkDif : public SheetFixture {
protected:
    // Every record needs three texts, and the first must be a whole number, because std::stoi
    // throws on anything else.
    void Fill(const std::vector<std::vector<std::string>>& records)
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Text", TFieldType::ftString, 40);
        data_.FieldDefs().Add("After", TFieldType::ftString, 10);
        data_.Open();
        for (const auto& r : records)
            data_.AppendRecord({Variant(std::stoi(r[0])), Variant(r[1]), Variant(r[2])});
        data_.First();
    }
    template <class Writer>
    std::unique_ptr<Writer> Run(const char* name)
    {
        auto writer = MakeWriter<Writer>(name);
        AddColumns(*writer, {"Id", "Text", "After"});
        writer->AddTitle = true;
        // The semicolon and the quotes are special characters in SYLK and DIF respectively, so the
        // generator text tests escaping outside the cells as well.
        writer->KeyGenerator = "Gen; \"x\"";
        writer->Execute();
        // EXPECT and not ASSERT, because a googletest ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        return writer;
    }
    std::string Bytes(const char* name) const
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
};

TEST_F(ExportSheetsSylkDif, LibreOfficeReadsHostileValuesBackEachInItsOwnCell)
{
    // The semicolon separates SYLK fields, the quote delimits DIF strings, and the formula must
    // come back as text and not be calculated. The empty text must still take up its cell, or "v"
    // would move into the second column.
    Fill({{"1", "semi;colon;;", "x"},
          {"2", "say \"hi\", it's", "y"},
          {"3", "line1\r\nline2\nline3", "z"},
          {"4", "=SUM(A1:A2)", "w"},
          {"5", "", "v"}});
    const Rows expected = {{"Id", "Text", "After"},
                           {"1", "semi;colon;;", "x"},
                           {"2", "say \"hi\", it's", "y"},
                           {"3", "line1\nline2\nline3", "z"}, // both formats hold a line break
                           {"4", "=SUM(A1:A2)", "w"},
                           {"5", "", "v"}};
    // Fill rewinds the data only once, so the DIF export after this one depends on the exporter
    // itself starting again at the first record.
    Run<TKVExportToSYLK>("hostile.slk");
    Run<TKVExportToDIF>("hostile.dif");
    // ssconvert shows SYLK's escaped line break as " :", so LibreOffice reads both.
    EXPECT_EQ(ConvertedRows("soffice", Path("hostile.slk")), expected);
    EXPECT_EQ(ConvertedRows("soffice", Path("hostile.dif")), expected);
}

TEST_F(ExportSheetsSylkDif, ExactLinesOfASmallExport)
{
    // The semicolon and the quotes show how the formats differ: SYLK doubles the semicolon and
    // leaves quotes alone, so a;b becomes a;;b, while DIF leaves the semicolon and doubles each
    // quote, so "q" becomes """q""" with its delimiters. The bounds Y3 and X3 count the title row
    // and two records, and three columns.
    Fill({{"7", "a;b", "\"q\""}, {"8", "", "c"}});
    auto sylk = Run<TKVExportToSYLK>("small.slk");
    // Numbers are numeric cells; the pictures stand ready for dates. The
    // bounds count the rows and columns there are.
    EXPECT_EQ(Bytes("small.slk"), "ID;PGen;; \"x\";N;E\r\n"
                                  "P;Pyyyy\\-mm\\-dd\r\nP;Pyyyy\\-mm\\-dd hh:mm:ss\r\nP;Phh:mm:ss\r\n"
                                  "B;Y3;X3\r\n"
                                  "F;W1 1 8\r\nF;W2 2 8\r\nF;W3 3 8\r\n"
                                  "C;Y1;X1;K\"Id\"\r\nF;FG0L\r\n"
                                  "C;Y1;X2;K\"Text\"\r\nF;FG0L\r\n"
                                  "C;Y1;X3;K\"After\"\r\nF;FG0L\r\n"
                                  "C;Y2;X1;K7\r\nF;FG0L\r\n"
                                  "C;Y2;X2;K\"a;;b\"\r\nF;FG0L\r\n"
                                  "C;Y2;X3;K\"\"q\"\"\r\nF;FG0L\r\n"
                                  "C;Y3;X1;K8\r\nF;FG0L\r\n"
                                  "C;Y3;X2;K\"\"\r\nF;FG0L\r\n"
                                  "C;Y3;X3;K\"c\"\r\nF;FG0L\r\n"
                                  "E\r\n");
    auto dif = Run<TKVExportToDIF>("small.dif");
    // Each row opens with BOT. A number carries its value on the first line, as in 0,7 followed by
    // V; a text has 1,0 there and its quoted value on the next line. The title row counts as a
    // tuple, which makes three.
    EXPECT_EQ(Bytes("small.dif"), "TABLE\r\n0,1\r\n\"Gen; \"\"x\"\"\"\r\n"
                                  "VECTORS\r\n0,3\r\n\"\"\r\n"
                                  "TUPLES\r\n0,3\r\n\"\"\r\n"
                                  "DATA\r\n0,0\r\n\"\"\r\n"
                                  "-1,0\r\nBOT\r\n1,0\r\n\"Id\"\r\n1,0\r\n\"Text\"\r\n1,0\r\n\"After\"\r\n"
                                  "-1,0\r\nBOT\r\n0,7\r\nV\r\n1,0\r\n\"a;b\"\r\n1,0\r\n\"\"\"q\"\"\"\r\n"
                                  "-1,0\r\nBOT\r\n0,8\r\nV\r\n1,0\r\n\"\"\r\n1,0\r\n\"c\"\r\n"
                                  "-1,0\r\nEOD\r\n");
}

TEST_F(ExportSheetsSylkDif, HeaderAndFooterLinesLandInTheSecondColumn)
{
    Fill({{"1", "a", "b"}});
    // Run is not used here because it would add a title row, and the row numbers below count
    // without one.
    auto writer = MakeWriter<TKVExportToSYLK>("lines.slk");
    AddColumns(*writer, {"Id", "Text", "After"});
    writer->Header = QStringList{"Head"};
    writer->Footer = QStringList{"Foot"};
    // Columns are reached by index, so they must have been added before. This one alone is
    // right-aligned, which turns its format line from FG0L into FG0R.
    writer->Columns[2].Alignment = TAlignment::taRightJustify;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // Header and footer lines each take a row of their own, so the only record is in row 2, as the
    // Y2 below expects.
    const Rows expected = {{"", "Head", ""}, {"1", "a", "b"}, {"", "Foot", ""}};
    EXPECT_EQ(ConvertedRows("ssconvert", Path("lines.slk")), expected);
    std::string bytes = Bytes("lines.slk");
    EXPECT_NE(bytes.find("C;Y1;X2;K\"Head\"\r\nF;FG0L\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("C;Y2;X3;K\"b\"\r\nF;FG0R\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("C;Y3;X2;K\"Foot\"\r\n"), std::string::npos);
}

} // namespace

} // namespace tavix::exporter::test
