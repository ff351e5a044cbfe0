// The import wizard's encoding choice: "UTF-8" beside ANSI and OEM, chosen
// by default under a UTF-8 locale, with the code page of 8-bit files beside
// it (the locale language's page by default); what the user picks there is
// what the import reads the file with, and a specification file keeps it.
#include "import/import_wizard/WizardTestSupport.h"
#include "support/LocaleScope.h"

#include "platform/db/Field.h"
#include "platform/sys/CodePages.h"

#include <QComboBox>

#include <fstream>

namespace tavix::importer::test {
namespace {

class TextEncodingsImportWizard : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        Target = Destination({"ID", "NAME"});
        Wizard.SetDataSet(Target.get());
        Wizard.ConfirmCancelExit = false;
        Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
        Wizard.SetMappings({"ID=Field1", "NAME=Field2"});
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (Target->First(); !Target->Eof(); Target->Next())
            names.push_back(Target->FieldByName("NAME")->AsString());
        return names;
    }
    std::unique_ptr<db::TCachedDataSet> Target;
};

TEST_F(TextEncodingsImportWizard, TheDefaultsFollowTheLocale)
{
    struct Case {
        const char* locale;
        int characterSet;
        const char* codePage;
    };
    const Case cases[] = {
        {"pl_PL.UTF-8", 2, "1250"},
        {"ru_RU.UTF-8", 2, "1251"},
        {"de_DE.UTF-8", 2, "1252"},
        {"el_GR.ISO-8859-7", 0, "1253"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        tavix::test::LocaleScope scope(c.locale);
        TKVIWizardDlg wizard;
        wizard.ConfirmCancelExit = false;
        Dialogs.ExpectWindow("frmKVIWizard", [&](QDialog& dialog) {
            auto& form = static_cast<TfrmKVIWizard&>(dialog);
            EXPECT_EQ(form.cbCharacterSet->currentIndex(), c.characterSet);
            EXPECT_EQ(form.cbCharacterSet->itemText(2), "UTF-8");
            EXPECT_EQ(form.cbCodePage->currentText(), c.codePage);
            form.ExecutePressed = false;
            form.close();
        });
        wizard.Execute();
    }
}

TEST_F(TextEncodingsImportWizard, TheChosenCodePageReadsTheFileAndASpecificationKeepsIt)
{
    tavix::test::LocaleScope scope("de_DE.UTF-8");
    // "Привет" and "Ёлка" in the Cyrillic Windows page: no UTF-8, and not
    // the German locale's page.
    Wizard.SourceFileName = TouchFile("cyrillic.csv", sys::Utf8ToCodePage("1,Привет\r\n2,Ёлка\r\n", 1251));
    EXPECT_EQ(Run([](TfrmKVIWizard& form) {
                  form.cbCharacterSet->setCurrentIndex(int(TKVICharacterSet::csiANSI_WINDOWS));
                  form.SetCodePage(1251);
                  form.btnLast->click();
                  form.btnCancel->click();
              }),
              TModalResult::mrOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Привет", "Ёлка"}));
    EXPECT_EQ(Wizard.CharacterSet, TKVICharacterSet::csiANSI_WINDOWS);
    EXPECT_EQ(Wizard.AnsiCodePage, 1251);

    const std::string spec = File("cyrillic.kvi");
    {
        std::ofstream out(spec, std::ios::binary);
        Wizard.WriteSpecification(out, "Cyrillic");
    }
    TKVIWizardDlg loaded;
    loaded.ConfirmCancelExit = false;
    EXPECT_EQ(loaded.AnsiCodePage, 1252);
    loaded.LoadSpecification(spec);
    EXPECT_EQ(loaded.CharacterSet, TKVICharacterSet::csiANSI_WINDOWS);
    EXPECT_EQ(loaded.AnsiCodePage, 1251);
    Dialogs.ExpectWindow("frmKVIWizard", [](QDialog& dialog) {
        auto& form = static_cast<TfrmKVIWizard&>(dialog);
        EXPECT_EQ(form.cbCharacterSet->currentIndex(), int(TKVICharacterSet::csiANSI_WINDOWS));
        EXPECT_EQ(form.cbCodePage->currentText(), "1251");
        form.ExecutePressed = false;
        form.close();
    });
    loaded.Execute();
}

} // namespace
} // namespace tavix::importer::test
