// Execute around the wizard window: its results and what OnClose makes of
// them, setting up a specification only, failures turned into result 3, the
// importer made for each source kind, and real imports from a CSV file and
// a dBase table into an engine table, read back afterwards.
#include "import/KVI2ADO.h"
#include "support/BuildPaths.h"
#include "import/KVI2ADT.h"
#include "import/KVI2Access.h"
#include "import/KVI2Clarion.h"
#include "import/KVI2DB.h"
#include "import/KVI2DBF.h"
#include "import/KVI2HTML.h"
#include "import/KVI2OLE.h"
#include "import/KVI2TXT.h"
#include "import/KVI2Tarn.h"
#include "import/KVI2WAB.h"
#include "import/KVI2WKS.h"
#include "import/KVI2WQ.h"
#include "import/KVI2XLS.h"
#include "import/KVI2XML.h"
#include "import/KVIRadioGroup.h"
#include "import/import_wizard/WizardTestSupport.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnTable.h"
#include "platform/db/Field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gmock/gmock.h>

#include <typeinfo>
#include <unistd.h>

namespace tavix::importer::test {
namespace {

using ::testing::HasSubstr;

// A heading line and three records. The quoted name contains the delimiter, so splitting at each
// comma would shift the amount of record 2 into the wrong column. The amounts cover a fraction, a
// negative number and zero.
const std::string Csv = "ID,NAME,AMOUNT\r\n1,Smith,12.5\r\n2,\"Jones, Jr.\",-3.25\r\n3,Brown,0\r\n";

class ImportWizardExecute : public WizardTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, since the lines below already use the wizard and the
        // test's folder.
        WizardTest::SetUp();
        Target = Destination({"ID", "NAME", "AMOUNT"});
        Wizard.SetDataSet(Target.get());
        Wizard.SourceFileName = TouchFile("people.csv", Csv);
        Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
        // Row 1 is the heading. Starting at 2 leaves the three records, the number the tests
        // expect to be added.
        Wizard.RowFirst = 2;
        Wizard.SetMappings({"ID=Field1", "NAME=Field2", "AMOUNT=Field3"});
    }
    // Counts by walking through the records, which leaves the dataset positioned at its end.
    int TargetRows()
    {
        int rows = 0;
        for (Target->First(); !Target->Eof(); Target->Next())
            ++rows;
        return rows;
    }
    // Jumps to the last step and finishes. On step 9 the Cancel button has become the OK button,
    // so clicking btnCancel here accepts the window, whereas on earlier steps the same click
    // cancels it.
    static void Finish(TfrmKVIWizard& form)
    {
        form.btnLast->click();
        EXPECT_EQ(form.CurrentStep(), 9);
        form.btnCancel->click();
    }
    std::unique_ptr<db::TCachedDataSet> Target;
};

TEST_F(ImportWizardExecute, FinishingImportsAndCancellingDoesNot)
{
    int after = 0;
    Wizard.OnAfterExecute = [&](TKVImportBaseComponent&) { ++after; };
    EXPECT_EQ(Run(Finish), TModalResult::mrOk);
    EXPECT_EQ(TargetRows(), 3);
    EXPECT_EQ(Wizard.Statistic().TotalAdded, 3);
    EXPECT_EQ(Wizard.Statistic().Result, TKVIResult::irExecuted);
    // Running creates one importer, which the wizard keeps afterwards. Its class follows from the
    // table type, text in this case.
    ASSERT_EQ(Wizard.Importers().size(), 1u);
    EXPECT_NE(dynamic_cast<TKVImportFromText*>(Wizard.Importers()[0].get()), nullptr);
    // The window exists only during the run, so the pointer must be null again once Execute has
    // returned.
    EXPECT_EQ(Wizard.Form(), nullptr);
    EXPECT_EQ(after, 1);

    // Without this the Cancel click would first ask for confirmation.
    Wizard.ConfirmCancelExit = false;
    EXPECT_EQ(Run([](TfrmKVIWizard& form) { form.btnCancel->click(); }), TModalResult::mrCancel);
    EXPECT_EQ(TargetRows(), 3);
    // The event also fires after a cancelled run, although no rows were added.
    EXPECT_EQ(after, 2);
}

TEST_F(ImportWizardExecute, SetupSpecificationOnlyStoresTheSettingsAndImportsNothing)
{
    Wizard.SetupSpecificationOnly = true;
    // A custom format makes the date order box start at "custom". Choosing a fixed order in the
    // window must then clear the format, which is checked at the end.
    Wizard.DataFormats().CustomDateTimeFormat = "dd/mm/yyyy";
    EXPECT_EQ(Run([](TfrmKVIWizard& form) {
                  // An unlimited last row is shown as an empty field, and a field left empty is
                  // stored as 2147483647 again.
                  EXPECT_EQ(form.edLastRow->text(), "");
                  EXPECT_EQ(form.cbDateOrder->currentText(), "custom");
                  form.cbDateOrder->setCurrentIndex(1);  // DMY
                  form.edFirstRow->setText("3");
                  form.rgModeType->SetItemIndex(4);
                  form.cbLoadWhen->setChecked(true);
                  form.edLoadWhen->setText("Field1 > 1");
                  form.rgSeparator->SetItemIndex(1);
                  form.btnLast->click();
                  EXPECT_EQ(form.btnCancel->text(), "&OK");
                  form.btnCancel->click();
              }),
              TModalResult::mrOk);
    // The window was accepted, yet no importer was made and no row written. The settings below are
    // the only result.
    EXPECT_TRUE(Wizard.Importers().empty());
    EXPECT_EQ(TargetRows(), 0);
    EXPECT_EQ(Wizard.RowFirst, 3);
    EXPECT_EQ(Wizard.RowLast, 2147483647);
    // The radio group's index 4 stands for imCopy.
    EXPECT_EQ(Wizard.Mode, TImportMode::imCopy);
    EXPECT_EQ(Wizard.LoadCondition().LoadWhen, "Field1 > 1");
    EXPECT_EQ(Wizard.FieldDelimiter(), TKVIFieldDelimiter::fdSemicolon);
    EXPECT_EQ(Wizard.DataFormats().DateOrder, TKVIDateOrder::doDMY);
    EXPECT_EQ(Wizard.DataFormats().CustomDateTimeFormat, "");
    EXPECT_EQ(Wizard.TableType, TTableTypeImport::teText);
}

TEST_F(ImportWizardExecute, OnCloseDecidesWhetherTheImportRuns)
{
    // The handler receives the window's result by reference and may overrule it. Here an accepted
    // window is turned into a cancelled one, so no importer is created.
    Wizard.OnClose = [](TKVIWizardDlg&, TModalResult& action) {
        EXPECT_EQ(action, TModalResult::mrOk);
        action = TModalResult::mrCancel;
    };
    EXPECT_EQ(Run(Finish), TModalResult::mrCancel);
    EXPECT_TRUE(Wizard.Importers().empty());

    // A cancelled form stores nothing: the import runs with the old settings.
    Wizard.ConfirmCancelExit = false;
    Wizard.OnClose = [](TKVIWizardDlg&, TModalResult& action) {
        EXPECT_EQ(action, TModalResult::mrCancel);
        action = TModalResult::mrOk;
    };
    // These edits are made in a window that is then cancelled. They must not reach the wizard,
    // since the source given here does not exist and the import would fail.
    EXPECT_EQ(Run([](TfrmKVIWizard& form) {
                  form.edFileName->setText("/nowhere/else.csv");
                  form.rgSeparator->SetItemIndex(0);
                  form.btnCancel->click();
              }),
              TModalResult::mrOk);
    EXPECT_EQ(Wizard.SourceFileName, File("people.csv"));
    // Three rows arrive although the window was cancelled, because the result set by OnClose
    // decides.
    EXPECT_EQ(TargetRows(), 3);
}

TEST_F(ImportWizardExecute, FailuresEndWithResultThree)
{
    int after = 0;
    Wizard.OnAfterExecute = [&](TKVImportBaseComponent&) { ++after; };
    Wizard.Options.Include(TKVIOption::soShowMessage);
    // An exception raised by the program's own handler must not leave Execute. It is turned into
    // the abort result, and with soShowMessage set the general message appears.
    Wizard.OnShow = [](TfrmKVIWizard&) { throw sys::Exception("handler failed"); };
    Dialogs.ExpectMessage(TMsgDlgType::mtCustom, "An error has occurred during the data import process.",
                          TModalResult::mrOk);
    EXPECT_EQ(Wizard.Execute(), TModalResult::mrAbort);
    // The event fires after a failure too, so cleanup placed there can rely on it.
    EXPECT_EQ(after, 1);
    EXPECT_EQ(Wizard.Form(), nullptr);

    // The importer's own start checks: a source gone before the run.
    Wizard.OnShow = nullptr;
    Wizard.Options.Exclude(TKVIOption::soShowMessage);
    // Changing the name in OnClose gets past the checks made by the window, so the missing file is
    // first noticed when the importer starts.
    Wizard.OnClose = [this](TKVIWizardDlg& wizard, TModalResult&) { wizard.SourceFileName = File("gone.csv"); };
    EXPECT_EQ(Run(Finish), TModalResult::mrAbort);
    EXPECT_EQ(TargetRows(), 0);

    // No importer reads SPSS files: that is a failure with its own message.
    Wizard.SourceFileName = File("people.csv");
    // The type is switched after the window has closed, because CreateImporter returns null for it
    // and the wizard has to deal with that.
    Wizard.OnClose = [](TKVIWizardDlg& wizard, TModalResult&) { wizard.TableType = TTableTypeImport::teSPSS; };
    Dialogs.ExpectWindow("frmKVIWizard", [](QDialog& dialog) { Finish(static_cast<TfrmKVIWizard&>(dialog)); });
    // This message appears although soShowMessage is off: it names the reason instead of using the
    // general text.
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "SPSS", TModalResult::mrOk);
    EXPECT_EQ(Wizard.Execute(), TModalResult::mrAbort);
    // Three runs have failed in three different ways, and each has fired the event once.
    EXPECT_EQ(after, 3);
}

TEST_F(ImportWizardExecute, OnStepChangeMayRefuseAMove)
{
    Wizard.ConfirmCancelExit = false;
    // Starts out true because the first step is put to the handler as well.
    bool allow = true;
    int asked = 0;
    Wizard.OnStepChange = [&](TfrmKVIWizard&, bool& answer) {
        ++asked;
        answer = allow;
    };
    Run([&](TfrmKVIWizard& form) {
        EXPECT_EQ(form.CurrentStep(), 1);
        allow = false;
        form.btnNext->click();
        // A refused move leaves the window on its step, and the next click can try again.
        EXPECT_EQ(form.CurrentStep(), 1);
        allow = true;
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 2);
        form.btnCancel->click();
    });
    // One question for opening on step 1, one for the refused click and one for the accepted
    // click. Cancelling asks nothing.
    EXPECT_EQ(asked, 3);
}

TEST_F(ImportWizardExecute, CreateImporterMakesTheClassOfEachTableType)
{
    struct Case {
        TTableTypeImport type;
        // Held by reference because type_info objects cannot be copied.
        const std::type_info& type_info;
        const char* ext;
    };
    const Case cases[] = {
        {TTableTypeImport::teParadox, typeid(TKVImportFromParadox), ".DB"},
        {TTableTypeImport::teDBase, typeid(TKVImportFromDBF), ".DBF"},
        {TTableTypeImport::teText, typeid(TKVImportFromText), ".CSV"},
        {TTableTypeImport::teHTML, typeid(TKVImportFromHTML), ".HTML"},
        {TTableTypeImport::teXLS, typeid(TKVImportFromXLS), ".XLS"},
        {TTableTypeImport::teWKS, typeid(TKVImportFromWKS), ".WK1"},
        {TTableTypeImport::teQuattro, typeid(TKVImportFromQuattro), ".WQ1"},
        {TTableTypeImport::teXML, typeid(TKVImportFromXML), ".XML"},
        {TTableTypeImport::teAccess, typeid(TKVImportFromAccess), ".MDB"},
        {TTableTypeImport::teWord, typeid(TKVImportFromWord), ".DOCX"},
        {TTableTypeImport::teADO, typeid(TKVImportFromADO), ""},
        {TTableTypeImport::teADT, typeid(TKVImportFromAdvantage), ".ADT"},
        {TTableTypeImport::teTarn, typeid(TKVImportFromTarn), ".DAT"},
        {TTableTypeImport::teClarion, typeid(TKVImportFromClarion), ".DAT"},
        {TTableTypeImport::teClipboard, typeid(TKVImportFromClipboard), ".CSV"},
        {TTableTypeImport::teWAB, typeid(TKVImportFromWAB), ".WAB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        std::unique_ptr<TKVImportBaseComponent> importer = CreateImporter(c.type, "ORDERS");
        ASSERT_NE(importer, nullptr);
        const TKVImportBaseComponent& made = *importer;
        // typeid compares the exact class, so an importer derived from the expected one would not
        // pass, as it would with dynamic_cast. The extension alone would not do either: Tarn and
        // Clarion share ".DAT", and text and clipboard share ".CSV".
        EXPECT_EQ(typeid(made), c.type_info);
        EXPECT_EQ(importer->GetDefaultExt(), c.ext);
        // The name passed in is used by two kinds only: Access takes it as its table and ADO as
        // its SQL text. For the rest it must stay empty.
        EXPECT_EQ(importer->TableName, c.type == TTableTypeImport::teAccess ? "ORDERS" : "");
        if (auto* ado = dynamic_cast<TKVImportFromADO*>(importer.get())) {
            EXPECT_EQ(ado->SQL, "ORDERS");
        }
    }
    EXPECT_EQ(CreateImporter(TTableTypeImport::teSPSS, "ORDERS"), nullptr);
}

// An engine table in the test's folder, open for the import.
class EngineTable {
public:
    // The order matters. The database is named, pointed at the folder and connected before the
    // table refers to it by that name. The fields must be defined before CreateTable builds the
    // files, and only then can the table be opened.
    EngineTable(const std::string& folder, const std::function<void(tarn::TTarnTable&)>& define)
    {
        database_ = std::make_unique<tarn::TTarnDatabase>(&owner_);
        database_->SetDatabaseName(DatabaseName());
        database_->SetDirectory(folder);
        database_->SetConnected(true);
        table_ = std::make_unique<tarn::TTarnTable>(&owner_);
        table_->SetName("PEOPLE");
        table_->SetDatabaseName(DatabaseName());
        table_->SetTableName("PEOPLE");
        define(*table_);
        table_->CreateTable();
        table_->Open();
    }
    // The table goes first because it works through the database. Both were created with the
    // address of owner_, which is declared before them and therefore destroyed after them.
    ~EngineTable()
    {
        table_.reset();
        database_.reset();
    }
    tarn::TTarnTable& Table() { return *table_; }
    // Every record's fields as text, read from a fresh open of the files.
    std::vector<std::string> ReadBack()
    {
        table_->Close();
        table_->Open();
        std::vector<std::string> rows;
        for (table_->First(); !table_->Eof(); table_->Next()) {
            std::string row;
            // The separator goes in front of every field but the first, giving for example
            // "1|Smith|12.5".
            for (int i = 0; i < table_->FieldCount(); ++i)
                row += (i ? "|" : "") + table_->Fields()[i]->AsString();
            rows.push_back(row);
        }
        return rows;
    }

private:
    // The process id keeps test programs running at the same time from using the same database
    // name. Within one process the name is constant, so the table finds its database.
    static std::string DatabaseName() { return "dbWizard" + std::to_string(::getpid()); }
    tarn::TTarnComponentOwner owner_;
    std::unique_ptr<tarn::TTarnDatabase> database_;
    std::unique_ptr<tarn::TTarnTable> table_;
};

TEST_F(ImportWizardExecute, ACsvFileReachesAnEngineTableThroughTheWizard)
{
    EngineTable engine(Path(), [](tarn::TTarnTable& table) {
        table.FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", db::TFieldType::ftString, 20);
        table.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
    });
    Wizard.SetDataSet(&engine.Table());
    // A wrong delimiter and no mappings to start with: both must come from what is done in the
    // window, or the rows read back would not match.
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdTab);
    Wizard.SetMappings({});
    EXPECT_EQ(Run([](TfrmKVIWizard& form) {
                  form.btnNext->click();
                  form.btnNext->click();
                  // Stops the script if the window is on another step, because the controls used
                  // next belong to step 3.
                  ASSERT_EQ(form.CurrentStep(), 3);
                  form.rgSeparator->Buttons(2)->click();  // comma
                  form.btnNext->click();
                  // The value comes from the RowFirst set by the fixture, so the heading is
                  // skipped.
                  EXPECT_EQ(form.edFirstRow->text(), "2");
                  form.btnNext->click();
                  form.btnNext->click();
                  // Three Next clicks lead from step 3 to step 7, so one step in between is left
                  // out for a text source.
                  ASSERT_EQ(form.CurrentStep(), 7);
                  // The mapping editor is the previews' part; the list stands in for it.
                  form.MappingList = {"ID=Field1", "NAME=Field2", "AMOUNT=Field3"};
                  Finish(form);
              }),
              TModalResult::mrOk);
    EXPECT_EQ(Wizard.Statistic().TotalAdded, 3);
    // Read from the reopened table, so this checks what was stored and not what was still in
    // memory. The comma inside the quoted name has survived.
    EXPECT_EQ(engine.ReadBack(), (std::vector<std::string>{"1|Smith|12.5", "2|Jones, Jr.|-3.25", "3|Brown|0"}));
}

TEST_F(ImportWizardExecute, ADBaseTableReachesAnEngineTableThroughTheWizard)
{
    EngineTable engine(Path(), [](tarn::TTarnTable& table) {
        table.FieldDefs().Add("NAME", db::TFieldType::ftString, 10);
        table.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
        table.FieldDefs().Add("COUNT", db::TFieldType::ftInteger);
        table.FieldDefs().Add("OK", db::TFieldType::ftBoolean);
    });
    Wizard.SetDataSet(&engine.Table());
    Wizard.TableType = TTableTypeImport::teDBase;
    // The fixture starts at row 2 to skip a heading. A dBase table has none among its records, so
    // keeping that value would lose Smith.
    Wizard.RowFirst = 1;
    Wizard.SourceFileName = tavix::test::SourcePath("/tests/data/import/tables/people3.dbf");
    Wizard.SetMappings({"NAME=NAME", "AMOUNT=AMOUNT", "COUNT=COUNT", "OK=OK"});
    EXPECT_EQ(Run([](TfrmKVIWizard& form) {
                  std::vector<int> steps{form.CurrentStep()};
                  // Goes on until step 9 and notes each stop, so the list shows which steps this
                  // kind of source passes through.
                  while (form.CurrentStep() < 9) {
                      form.btnNext->click();
                      steps.push_back(form.CurrentStep());
                  }
                  // Steps 3 to 5 do not appear for a dBase table, whereas the text import above
                  // stops at step 3 to choose its separator.
                  EXPECT_EQ(steps, (std::vector<int>{1, 2, 6, 7, 8, 9}));
                  form.btnCancel->click();
              }),
              TModalResult::mrOk);
    // The rows python's dbfread reads from the same table.
    EXPECT_EQ(engine.ReadBack(), (std::vector<std::string>{"Smith|12.5|42|True", "Jones|-3.25|-7|False",
                                                           "Brown|0|123456|True"}));
}

} // namespace
} // namespace tavix::importer::test
