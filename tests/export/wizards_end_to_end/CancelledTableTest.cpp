// A cancelled export into a table leaves no table behind: the Paradox table
// with its memo file, the dBase and FoxPro tables of the table writer and
// the dBase writer's table with its memo file are all removed, while files
// of the same name that were there before the run stay. Where the user asked
// to keep them, they stay under names marked incomplete.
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

TEST_F(WizardsEndToEndCancelledTable, AKeptTableIsMarkedIncompleteInItsName)
{
    auto paradox = MakeWriter<TKVExportToBDE>("people.db");
    paradox->SetTableType(TTableType::ttParadox);
    paradox->KeepCanceledFiles = true;
    CancelAfterTwo(*paradox);
    auto dbase = MakeWriter<TKVExportToDBF>("memo.dbf");
    dbase->DBFVersion = TDBFVersion::dBase4Memo;
    dbase->KeepCanceledFiles = true;
    CancelAfterTwo(*dbase);
    // Each table keeps its memo file beside it under the same marked name.
    QStringList expected{"memo (incomplete).dbf", "memo (incomplete).dbt", "people (incomplete).db"};
    const QStringList files = Files();
    for (const QString& file : files)
        if (file.startsWith("people (incomplete).") && !expected.contains(file))
            expected << file;
    expected.sort();
    EXPECT_EQ(files, expected);
    EXPECT_GT(files.size(), 3) << "the Paradox table's memo file";
    // What was written before the cancel is there to read.
    std::ifstream table(Path("memo (incomplete).dbf"), std::ios::binary);
    table.seekg(4);
    unsigned char count[4] = {};
    table.read(reinterpret_cast<char*>(count), 4);
    EXPECT_EQ(count[0], 2);
}

} // namespace
} // namespace tavix::exporter::test
