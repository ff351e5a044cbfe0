// An export that fails leaves nothing behind: a row count the format cannot
// hold is refused before a file exists, and a Paradox table whose writing
// stopped part-way is removed rather than left to read like a complete one.
#include "export/export_automation_db/AutomationFixture.h"

#include "export/KVE2BDE.h"
#include "export/KVE2XLS.h"
#include "platform/ui/ScriptedDialogs.h"

#include <filesystem>

namespace tavix::exporter::test {

namespace {


class ParadoxSharedFailedExport : public AutomationFixture {
protected:
    // The failure's message, as its box shows it.
    QString RunFailing(TKVExportBaseComponent& writer)
    {
        QString shown;
        tavix::ui::ScriptedDialogsScope dialogs([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "", [&](const tavix::ui::MessageRequest& request) {
            shown = request.text;
            return tavix::ui::TModalResult::mrOk;
        });
        writer.Options.Include(TKVOption::soShowMessage);
        writer.Execute();
        dialogs.VerifyAllConsumed();
        EXPECT_EQ(writer.Statistic.Result, TKVEResult::erFailed);
        return shown;
    }
    bool FolderEmpty() const { return std::filesystem::is_empty(dir_.path().toStdString()); }
};

TEST_F(ParadoxSharedFailedExport, AFailingParadoxExportLeavesNoFileAndNamesRecordAndField)
{
    struct Case {
        const char* what;
        Variant bad;
        const char* says;
    };
    for (const Case& c : {Case{"a NULL number", Variant::Null(), "(record 6)"},
                          Case{"a character the page lacks", Variant("\xE4\xB8\xAD"), "(record 6)"}}) {
        SCOPED_TRACE(c.what);
        tavix::db::TCachedDataSet data;
        data.FieldDefs().Add("ID", TFieldType::ftInteger);
        data.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data.Open();
        for (int i = 1; i <= 8; ++i)
            data.AppendRecord({i == 6 && c.bad.IsNull() ? Variant::Null() : Variant(i),
                               i == 6 && !c.bad.IsNull() ? c.bad : Variant("row")});
        data.First();
        auto writer = MakeWriter<TKVExportToBDE>("CUSTPX.DB");
        writer->SetDataSet(&data);
        writer->SetTableType(TTableType::ttParadox);
        writer->CodePage = 1252;
        AddColumn(*writer, "ID");
        AddColumn(*writer, "Name", 20);
        // What a cancelled run may keep, a failed one never does.
        writer->KeepCanceledFiles = true;
        const QString message = RunFailing(*writer);
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        if (c.bad.IsNull()) {
            EXPECT_TRUE(message.contains("Field ID")) << message.toStdString();
        }
        EXPECT_TRUE(FolderEmpty());
    }
}

} // namespace

} // namespace tavix::exporter::test
