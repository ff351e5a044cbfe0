// A cancelled export into a table leaves no table behind: the Paradox table
// with its memo file, the dBase and FoxPro tables of the table writer and
// the dBase writer's table with its memo file are all removed, while files
// of the same name that were there before the run stay.
#include "export/export_automation_db/AutomationFixture.h"

#include "export/KVE2BDE.h"
#include "export/KVE2DBF.h"

#include <QDir>

#include <fstream>

namespace tavix::exporter::test {
namespace {

class WizardsEndToEndCancelledTable : public AutomationFixture {
protected:
    void SetUp() override
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Notes", TFieldType::ftMemo);
        data_.Open();
        for (int i = 1; i <= 6; ++i)
            data_.AppendRecord({Variant("Name " + std::to_string(i)), Variant(std::string(300, char('a' + i)))});
        data_.First();
    }
    // The user cancels after the second record.
    template <class Writer>
    void CancelAfterTwo(Writer& writer)
    {
        AddColumn(writer, "Name", 20);
        AddColumn(writer, "Notes", 20).DataType = TCellType::ctMEMO;
        int written = 0;
        writer.OnAfterRecord = [&written](QObject&, bool& abort) { abort = ++written == 2; };
        writer.Execute();
        EXPECT_EQ(written, 2);
        EXPECT_EQ(writer.Statistic.Result, TKVEResult::erCanceled);
    }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(WizardsEndToEndCancelledTable, NoTableIsLeftAfterACancel)
{
    // Not the run's: it stays.
    std::ofstream(Path("people.txt")) << "notes of the user";
    struct Case {
        const char* file;
        TTableType type;
    };
    for (const Case& c : {Case{"people.db", TTableType::ttParadox}, Case{"fox.dbf", TTableType::ttFoxPro},
                          Case{"base.dbf", TTableType::ttDBase}}) {
        SCOPED_TRACE(c.file);
        auto writer = MakeWriter<TKVExportToBDE>(c.file);
        writer->SetTableType(c.type);
        CancelAfterTwo(*writer);
        EXPECT_EQ(Files(), QStringList{"people.txt"});
    }
    for (TDBFVersion version : {TDBFVersion::dBase4Memo, TDBFVersion::FoxProMemo}) {
        auto writer = MakeWriter<TKVExportToDBF>("memo.dbf");
        writer->DBFVersion = version;
        CancelAfterTwo(*writer);
        EXPECT_EQ(Files(), QStringList{"people.txt"}) << int(version);
    }
}

} // namespace
} // namespace tavix::exporter::test
