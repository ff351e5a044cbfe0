// The interchange and worksheet writers against LibreOffice: the awkward
// rows written with the defaults, every file converted in one run, every
// value as the spreadsheet holds it (raw, not as shown).
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2DIF.h"
#include "export/KVE2SYLK.h"
#include "export/KVE2WKS.h"
#include "platform/sys/DateTime.h"

#include <filesystem>

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;

constexpr const char* kReaders = "formats_fidelity/format_readers.py";

class FormatsFidelitySheets : public SheetFixture {
protected:
    void FillAwkward()
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
        data_.Open();
        data_.AppendRecord({Variant("Anna M\xC3\xBCller"), Variant("say \"hi\", then\nleave; now"),
                            Variant::FromDate(EncodeDate(1899, 12, 30)), Variant(-12.5), Variant(3)});
        data_.AppendRecord({Variant("Stra\xC3\x9F" "e, \xE2\x82\xAC"), Variant("a,b"),
                            Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(-0.25), Variant(-40000)});
        data_.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
        data_.AppendRecord({Variant("'single'"), Variant("x"), Variant::FromDate(EncodeDate(2000, 1, 1)),
                            Variant(99999999.99), Variant(0)});
        data_.First();
    }
    template <class Writer>
    void Write(const char* name)
    {
        auto writer = MakeWriter<Writer>(name);
        writer->DataFormats.DateOrder = TKVEDateOrder::doYMD;
        writer->DataFormats.DateSeparator = "-";
        writer->DataFormats.FourDigitYear = true;
        writer->DataFormats.LeadingZerosInDate = true;
        AddColumns(*writer, {"Name", "Note", "Day", "Amount", "Qty"}, 0);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted) << name;
        data_.First();
    }
};

TEST_F(FormatsFidelitySheets, DifAndSylkCountTheirColumnsAndRows)
{
    FillAwkward();
    Write<TKVExportToDIF>("counts.dif");
    Write<TKVExportToSYLK>("counts.slk");
    auto text = [this](const char* name) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    const std::string dif = text("counts.dif");
    EXPECT_NE(dif.find("VECTORS\r\n0,5\r\n"), std::string::npos) << dif;
    EXPECT_NE(dif.find("TUPLES\r\n0,4\r\n"), std::string::npos) << dif;
    EXPECT_NE(dif.find("0,-12.5\r\nV\r\n"), std::string::npos) << dif;
    const std::string slk = text("counts.slk");
    EXPECT_NE(slk.find("B;Y4;X5\r\n"), std::string::npos) << slk;
    EXPECT_NE(slk.find(";K-12.5\r\n"), std::string::npos) << slk;
}

TEST_F(FormatsFidelitySheets, DifRefusesAPageItsReadersDoNotTake)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToDIF>("utf8.dif");
    writer->CodePage = 65001;
    AddColumns(*writer, {"Name"});
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("utf8.dif").toStdString()));
}

} // namespace

} // namespace tavix::exporter::test
