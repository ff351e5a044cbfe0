// The SPSS writer against pspp-convert: the awkward rows written with the
// defaults come back exactly, a memo as long as it is.
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2SPSS.h"
#include "platform/sys/DateTime.h"

#include <algorithm>

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;

constexpr const char* kReaders = "formats_fidelity/format_readers.py";

std::string Memo400()
{
    std::string text;
    while (text.size() < 400)
        text += "Lorem ipsum dolor sit amet, ";
    return text.substr(0, 400);
}

class FormatsFidelitySpss : public SheetFixture {};

TEST_F(FormatsFidelitySpss, PsppReadsEveryValueOfTheAwkwardRows)
{
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
    data_.FieldDefs().Add("Note", TFieldType::ftMemo);
    data_.FieldDefs().Add("Day", TFieldType::ftDate);
    data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
    data_.Open();
    data_.AppendRecord({Variant(1), Variant("Anna M\xC3\xBCller"), Variant("say \"hi\", then\r\nleave"),
                        Variant::FromDate(EncodeDate(1899, 12, 30)), Variant(-12.5)});
    data_.AppendRecord({Variant(2), Variant("Stra\xC3\x9F" "e, \xE2\x82\xAC"), Variant(Memo400()),
                        Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(-0.25)});
    data_.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    data_.First();
    // The columns as a grid gives them: no widths of their own.
    auto writer = MakeWriter<TKVExportToSPSS>("awkward.sav");
    AddColumns(*writer, {"Id", "Name", "Note", "Day", "Amount"}, 0);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);

    QJsonObject read = Oracle({"sav", Path("awkward.sav")}, kReaders);
    QJsonArray rows = read["rows"].toArray();
    ASSERT_EQ(rows.size(), 4) << read["messages"].toString().toStdString();
    auto cell = [&](int row, int col) { return rows[row].toArray()[col].toString().toStdString(); };
    // pspp-convert writes names in lower case, dates and numbers in its own
    // forms, line breaks as it ends its lines, and a missing value as blanks.
    auto plain = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text.find_first_not_of(' ') == std::string::npos ? std::string() : text;
    };
    EXPECT_EQ(cell(0, 0), "id");
    EXPECT_EQ(cell(0, 2), "note");
    EXPECT_EQ(cell(1, 1), "Anna M\xC3\xBCller");
    EXPECT_EQ(plain(cell(1, 2)), "say \"hi\", then\nleave");
    EXPECT_EQ(cell(2, 1), "Stra\xC3\x9F" "e, \xE2\x82\xAC");
    EXPECT_EQ(cell(2, 2), Memo400());
    EXPECT_EQ(cell(1, 3), "12/30/1899");
    EXPECT_EQ(cell(2, 3), "02/29/2024");
    EXPECT_EQ(cell(1, 4), "-12.5");
    EXPECT_EQ(cell(2, 4), "-0.25");
    for (int col = 0; col < 5; ++col)
        EXPECT_EQ(plain(cell(3, col)), "") << col;
    EXPECT_FALSE(read["messages"].toString().contains("warning", Qt::CaseInsensitive))
            << read["messages"].toString().toStdString();
}

} // namespace

} // namespace tavix::exporter::test
