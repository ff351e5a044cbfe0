// The RTF writer against LibreOffice: each cell holds its value exactly,
// the table fits the page, and UTF-8 is carried by Unicode words.
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2RTF.h"
#include "platform/sys/DateTime.h"

#include <QFile>
#include <QRegularExpression>

namespace tavix::exporter::test {

namespace {

constexpr const char* kReaders = "formats_fidelity/format_readers.py";

class FormatsFidelityRtf : public SheetFixture {
protected:
    void FillAwkward()
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 200);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant("Anna M\xC3\xBCller, \"quoted\""), Variant(-12.5)});
        data_.AppendRecord({Variant(2), Variant("Stra\xC3\x9F" "e \xE2\x82\xAC {braces} \\"), Variant(-0.25)});
        data_.AppendRecord({Variant(3), Variant("\xE4\xB8\xAD" "x"), Variant(0.0)});
        data_.First();
    }
    QJsonArray Rows(const char* name)
    {
        return Oracle({"rtf", Path(name)}, kReaders)["rows"].toArray();
    }
    std::vector<std::vector<std::string>> Texts(const QJsonArray& rows)
    {
        std::vector<std::vector<std::string>> texts;
        for (const QJsonValue& row : rows) {
            texts.emplace_back();
            for (const QJsonValue& cell : row.toArray())
                texts.back().push_back(cell.toString().toStdString());
        }
        return texts;
    }
};

TEST_F(FormatsFidelityRtf, CellsHoldTheirValuesAndTheTableFitsThePage)
{
    FillAwkward();
    data_.Last();
    data_.Delete(); // the CJK row needs a page that holds it, as below
    data_.First();
    auto writer = MakeWriter<TKVExportToRTF>("awkward.rtf");
    AddColumns(*writer, {"Id", "Name", "Amount"}, 0);
    writer->Columns[1].Width = 200; // as wide as the field
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const std::vector<std::vector<std::string>> expected = {
            {"1", "Anna M\xC3\xBCller, \"quoted\"", "-12.5"},
            {"2", "Stra\xC3\x9F" "e \xE2\x82\xAC {braces} \\", "-0.25"},
    };
    EXPECT_EQ(Texts(Rows("awkward.rtf")), expected);
    // US Letter less margins of an inch and a quarter each side.
    QFile file(Path("awkward.rtf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    int widest = 0;
    for (const QRegularExpressionMatch& match : QRegularExpression("\\\\cellx(\\d+)").globalMatch(text))
        widest = std::max(widest, match.captured(1).toInt());
    EXPECT_GT(widest, 0);
    EXPECT_LE(widest, 12240 - 2 * 1800);
}

TEST_F(FormatsFidelityRtf, Utf8IsCarriedByUnicodeWords)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToRTF>("utf8.rtf");
    writer->CodePage = 65001;
    AddColumns(*writer, {"Id", "Name", "Amount"}, 20);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto rows = Texts(Rows("utf8.rtf"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "Stra\xC3\x9F" "e \xE2\x82\xAC {braces} \\");
    EXPECT_EQ(rows[2][1], "\xE4\xB8\xAD" "x");
}

} // namespace

} // namespace tavix::exporter::test
