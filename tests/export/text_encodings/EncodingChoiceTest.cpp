// The export wizard's encoding choice: "UTF-8" beside ANSI and OEM, chosen
// by default under a UTF-8 locale, the code page of the locale's language
// beside it, both carried back into the component and kept by a
// specification file.
#include "export/export_wizard/WizardFixture.h"

#include "export/KVEWiz.h"
#include "support/LocaleScope.h"

#include <QComboBox>

namespace tavix::exporter::test {

namespace {

class TextEncodingsWizard : public WizardFixture {};

TEST_F(TextEncodingsWizard, TheDefaultFollowsTheLocaleAndTheChoiceComesBack)
{
    struct Case {
        const char* locale;
        int characterSetIndex;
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
        TKVEWizardDlg wizard;
        wizard.SetDBGrid(grid_.get());
        wizard.SetTableType(TTableTypeExport::teText);
        TfrmKVEWizard window;
        wizard.ApplyUserAccess(window);
        wizard.FillWindow(window);
        EXPECT_EQ(window.cbCharacterSet->currentIndex(), c.characterSetIndex);
        EXPECT_EQ(window.cbCharacterSet->itemText(2), "UTF-8");
        EXPECT_EQ(window.cbCodePage->currentText(), c.codePage);

        window.cbCharacterSet->setCurrentIndex(0);
        window.SetCodePage(1257);
        wizard.CopyBack(window);
        EXPECT_EQ(wizard.CharacterSet, TCharacterSet::csANSI_WINDOWS);
        EXPECT_EQ(wizard.CodePage, 1257);
    }
}

TEST_F(TextEncodingsWizard, ASpecificationFileKeepsTheCharacterSetAndCodePage)
{
    tavix::test::LocaleScope scope("de_DE.UTF-8");
    TKVEWizardDlg saved;
    saved.CharacterSet = TCharacterSet::csUTF8;
    saved.CodePage = 1251;
    std::string text;
    saved.WriteSpecification(text, "encodings");

    tavix::test::LocaleScope other("C");
    TKVEWizardDlg loaded;
    EXPECT_EQ(loaded.CharacterSet, TCharacterSet::csANSI_WINDOWS);
    loaded.ReadSpecification(text);
    EXPECT_EQ(loaded.CharacterSet, TCharacterSet::csUTF8);
    EXPECT_EQ(loaded.CodePage, 1251);
}

} // namespace

} // namespace tavix::exporter::test
