// The specification list behind the wizard's "Specifications..." button,
// tried as a new user would: nothing listed, save one, see it listed, load
// it back into the window, delete it; and a list given by the program.
#include "import/KVIRadioGroup.h"
#include "import/KVISpecs.h"
#include "import/SaveSpec.h"
#include "import/import_wizard/WizardTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

class ImportWizardSpecList : public WizardTest {
protected:
    // Opens the list from the window and hands it to the script.
    void OpenList(TfrmKVIWizard& form, const std::function<void(TfrmSpecs&)>& script)
    {
        // Capturing the script by reference works because the click below does not return until
        // the list has been closed, so the script runs while the caller's function object still
        // exists.
        Dialogs.ExpectWindow("frmSpecs", [&script](QDialog& dialog) { script(static_cast<TfrmSpecs&>(dialog)); });
        form.btnSpecs->click();
    }
};

TEST_F(ImportWizardSpecList, ASpecificationIsSavedListedLoadedAndDeleted)
{
    Wizard.SpecificationDir = File("specs");  // without its delimiter, not made yet
    Wizard.SourceFileName = TouchFile("customers.csv");
    Wizard.SetMappings({"ID=Field1"});
    // The run ends with Cancel, which would otherwise bring up a question that no script answers.
    Wizard.ConfirmCancelExit = false;
    Run([this](TfrmKVIWizard& form) {
        OpenList(form, [this](TfrmSpecs& list) {
            EXPECT_EQ(list.windowTitle(), "Specifications...");
            EXPECT_EQ(list.lblPrompt->text(), "List of available specifications:");
            // With nothing listed there is nothing to load or delete, so only saving is offered.
            EXPECT_EQ(list.lbSpecs->count(), 0);
            EXPECT_FALSE(list.btnLoad->isEnabled());
            EXPECT_FALSE(list.btnDelete->isEnabled());
            EXPECT_TRUE(list.btnSave->isEnabled());
            // The save window opens on top of the list, so its script is registered from inside
            // the list's script, just before the click that opens it.
            Dialogs.ExpectWindow("frmSaveSpec", [this](QDialog& dialog) {
                auto& save = static_cast<TfrmSaveSpec&>(dialog);
                EXPECT_EQ(save.edFileName->text().toStdString(), File("specs/customers.kvi"));
                save.edSpecName->setText("Customers from CSV");
                save.btnOk->click();
            });
            list.btnSave->click();
        });
        // What the window showed when it was saved is what the file keeps.
        EXPECT_THAT(ReadBytes(File("specs/customers.kvi")), ::testing::HasSubstr("Map0=ID=Field1\r\n"));

        // Changes the window after the save, so that the checks after loading can only pass if the
        // file's values really replaced what was shown.
        form.rgModeType->SetItemIndex(4);
        form.edFileName->setText("/changed.csv");
        OpenList(form, [](TfrmSpecs& list) {
            ASSERT_EQ(list.lbSpecs->count(), 1);
            // The list shows the name stored inside the file, not the file name "customers.kvi".
            EXPECT_EQ(list.lbSpecs->item(0)->text(), "Customers from CSV");
            EXPECT_TRUE(list.btnLoad->isEnabled());
            EXPECT_TRUE(list.btnDelete->isEnabled());
            // LoadTag is already set when a filled list opens, without a click on an item. It
            // becomes null again once the last item is deleted.
            ASSERT_NE(list.LoadTag, nullptr);
            // A double click loads the item and closes the list, just as the Load button does.
            emit list.lbSpecs->itemDoubleClicked(list.lbSpecs->item(0));
        });
        EXPECT_EQ(form.edFileName->text().toStdString(), File("customers.csv"));
        EXPECT_EQ(form.rgModeType->ItemIndex(), 0);

        OpenList(form, [this](TfrmSpecs& list) {
            // The first answer is No and must leave the item in place. The second is Yes and
            // removes both the list entry and the file.
            Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation,
                                  QString::fromStdString("Delete import specification " + File("specs/customers.kvi") +
                                                         "?"),
                                  TModalResult::mrNo);
            list.btnDelete->click();
            EXPECT_EQ(list.lbSpecs->count(), 1);
            Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete import specification", TModalResult::mrYes);
            list.btnDelete->click();
            EXPECT_EQ(list.lbSpecs->count(), 0);
            EXPECT_EQ(list.LoadTag, nullptr);
            list.btnClose->click();
        });
        EXPECT_FALSE(QFile::exists(QString::fromStdString(File("specs/customers.kvi"))));
        form.btnCancel->click();
    });
}

TEST_F(ImportWizardSpecList, AFailedDeleteIsShownAndTheItemStays)
{
    // The form is used without being shown: the item is added by hand and the click handler called
    // directly, so the two messages are the only windows to script.
    TfrmSpecs list;
    auto item = std::make_unique<TKVISpecificationFile>();
    QDir().mkpath(QString::fromStdString(File("dir.kvi/inside")));
    item->FileName = File("dir.kvi");  // a folder: unlink refuses it
    item->Specification = "Folder";
    // The list takes over ownership here, so the item's fields must be filled in before this call.
    list.AddItem("Folder", std::move(item));
    list.lbSpecs->setCurrentRow(0);
    Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete import specification", TModalResult::mrYes);
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "Cannot delete file", TModalResult::mrOk);
    list.btnDeleteClick();
    // The entry may go only after the file has been removed. Here that fails, so the list still
    // matches what is on disk.
    EXPECT_EQ(list.lbSpecs->count(), 1);
}

TEST_F(ImportWizardSpecList, TheProgramMayGiveTheListAndTheRightsDecideTheButtons)
{
    // Saved from a separate component, so the wizard itself starts without this mapping and can
    // get it only by loading.
    TKVImportBaseComponent saved;
    saved.SetMappings({"NAME=Field2"});
    saved.SaveSpecification("Given", File("given.kvi"), false);
    // Each entry pairs the text to show with the item it stands for, and the list becomes the
    // owner of the item. The shown text differs from the specification's name on purpose, to prove
    // which of the two is displayed.
    Wizard.OnGetSpecifications = [this](TKVIWizardDlg&, TKVISpecificationList& list) {
        auto item = std::make_unique<TKVISpecificationFile>();
        item->FileName = File("given.kvi");
        item->Specification = "Given";
        list.emplace_back("Given by the program", std::move(item));
    };
    // These rights switch off their buttons even though an item is listed. Loading is not affected
    // and still works below.
    Wizard.UserAccess().SpecificationSave = false;
    Wizard.UserAccess().SpecificationDelete = false;
    Wizard.ConfirmCancelExit = false;
    Run([this](TfrmKVIWizard& form) {
        OpenList(form, [](TfrmSpecs& list) {
            ASSERT_EQ(list.lbSpecs->count(), 1);
            EXPECT_EQ(list.lbSpecs->item(0)->text(), "Given by the program");
            EXPECT_FALSE(list.btnSave->isEnabled());
            EXPECT_FALSE(list.btnDelete->isEnabled());
            list.btnLoad->click();
        });
        // The loaded mapping reaches the window that is still open, not just the component behind
        // it.
        EXPECT_EQ(form.MappingList, std::vector<std::string>{"NAME=Field2"});
        form.btnCancel->click();
    });
}

} // namespace
} // namespace tavix::importer::test
