// The import wizard on the engine window's table, as the window's Import
// runs it: Copy leaves exactly the imported rows (tarnctl's dump), and every
// run ends by telling the user what it did: rows added, updated, deleted and
// refused, the first refused rows with the reason, and a cancel as a cancel.
#include "app/wizards_end_to_end/WizardsSupport.h"

#include "import/KVIStat.h"

#include <QLabel>
#include <QTimer>

#include <gmock/gmock.h>

namespace tavix::app::testing {

namespace {

using importer::TImportMode;
using importer::TKVIOption;
using importer::TKVIWizardDlg;
using importer::TfrmKVIWizard;
using ::testing::HasSubstr;

class WizardsEndToEndImport : public WizardsWindow {
protected:
    // A wizard on the window's table reading the CSV text, with a header line.
    void Prepare(TKVIWizardDlg& wizard, const std::string& csv, TImportMode mode)
    {
        const QString path = OutFile("rows.csv");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(csv));
        file.close();
        wizard.AnimatedStatus = false;
        wizard.SetDataSet(&Window->tblData);
        wizard.SourceFileName = path.toStdString();
        wizard.SetFieldDelimiter(importer::TKVIFieldDelimiter::fdComma);
        wizard.RowFirst = 2;
        wizard.Mode = mode;
        wizard.DatasetKeys = "ID";
        wizard.SetMappings({"ID=Field1", "NAME=Field2", "CITY=Field3", "COUNTRY=Field4", "CREDIT=Field5"});
    }
    // The user goes to the last step and presses Execute.
    void ExpectFinish()
    {
        Dialogs.ExpectWindow("frmKVIWizard", [](QDialog& dialog) {
            auto& form = static_cast<TfrmKVIWizard&>(dialog);
            form.btnLast->click();
            ASSERT_EQ(form.CurrentStep(), 9);
            form.btnCancel->click();
        });
    }
    void Run(TKVIWizardDlg& wizard)
    {
        ExpectFinish();
        wizard.Execute();
    }
};

TEST_F(WizardsEndToEndImport, CopyLeavesExactlyTheImportedRows)
{
    TKVIWizardDlg wizard;
    wizard.Options.Exclude(TKVIOption::soShowMessage);
    Prepare(wizard, "ID,NAME,CITY,COUNTRY,CREDIT\r\n2,Bea Kim,Seoul,Korea,10\r\n20,Cem Aras,Izmir,Turkey,20\r\n"
                    "21,Dina Roy,Pune,India,30\r\n", TImportMode::imCopy);
    Run(wizard);
    EXPECT_EQ(DumpRows(Tables.Path(), "CUSTOMER"),
              (TRows{{"2", "Bea Kim", "Seoul", "Korea", "10"}, {"20", "Cem Aras", "Izmir", "Turkey", "20"},
                     {"21", "Dina Roy", "Pune", "India", "30"}}));
    EXPECT_EQ(wizard.Statistic().TotalDeleted, 8);
    EXPECT_EQ(wizard.Statistic().TotalAdded, 3);
}

TEST_F(WizardsEndToEndImport, TheLastMessageSaysWhatTheRunDid)
{
    using ui::TMsgDlgType;
    struct Case {
        const char* csv;
        TImportMode mode;
        TMsgDlgType type;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        // Every row's key is taken: all refused, with the reason.
        {"ID,NAME,CITY,COUNTRY,CREDIT\r\n1,X,Y,Z,1\r\n2,X,Y,Z,2\r\n", TImportMode::imAppend, TMsgDlgType::mtWarning,
         {"Added: 0, updated: 0, deleted: 0, refused: 2.", "First refused rows:", "Row 1: ", "Row 2: "}},
        // A number the destination cannot take.
        {"ID,NAME,CITY,COUNTRY,CREDIT\r\n30,X,Y,Z,1\r\n31,X,Y,Z,lots\r\n", TImportMode::imAppend,
         TMsgDlgType::mtWarning, {"Added: 1, updated: 0, deleted: 0, refused: 1.", "Row 2: "}},
        {"ID,NAME,CITY,COUNTRY,CREDIT\r\n1,New Name,Y,Z,1\r\n", TImportMode::imUpdate, TMsgDlgType::mtInformation,
         {"completed successfully", "Added: 0, updated: 1, deleted: 0, refused: 0."}},
    };
    for (const Case& c : cases) {
        TKVIWizardDlg wizard;
        wizard.Options.Include(TKVIOption::soShowMessage);
        Prepare(wizard, c.csv, c.mode);
        std::string shown;
        ExpectFinish();
        Dialogs.ExpectMessage(c.type, "", [&](const ui::MessageRequest& request) {
            shown = request.text.toStdString();
            return ui::TModalResult::mrOk;
        });
        wizard.Execute();
        Dialogs.VerifyAllConsumed();
        for (const std::string& part : c.said)
            EXPECT_THAT(shown, HasSubstr(part)) << c.csv;
    }
}

TEST_F(WizardsEndToEndImport, ACancelIsSaidAndWaitsForOk)
{
    TKVIWizardDlg wizard;
    std::string csv = "ID,NAME,CITY,COUNTRY,CREDIT\r\n";
    for (int id = 100; id < 160; ++id)
        csv += std::to_string(id) + ",N,C,K,1\r\n";
    Prepare(wizard, csv, TImportMode::imAppend);
    wizard.AnimatedStatus = true;
    // The user cancels after the fifth record, then reads the window's last word.
    int posted = 0;
    std::string lastWord;
    Window->tblData.AfterPost = [&](db::TDataSet&) {
        if (++posted == 5)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<importer::TfrmKVIProcess*>(top); progress && progress->isVisible())
                    progress->btnCancel->click();
    };
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<importer::TfrmKVIProcess*>(top);
                progress && progress->isVisible() && progress->btnCancel->text() == "&OK") {
                lastWord = progress->lblStatus->text().toStdString();
                progress->btnCancel->click();
            }
    });
    reader.start(20);
    Run(wizard);
    Window->tblData.AfterPost = nullptr;
    EXPECT_THAT(lastWord, HasSubstr("canceled by the user"));
    EXPECT_THAT(lastWord, HasSubstr("Added: 5, updated: 0, deleted: 0, refused: 0."));
    EXPECT_EQ(DumpRows(Tables.Path(), "CUSTOMER").size(), 8u + 5u);
}

} // namespace

} // namespace tavix::app::testing
