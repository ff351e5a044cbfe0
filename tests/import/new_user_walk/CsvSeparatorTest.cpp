// The text import of a file named .csv offers the comma as its field
// delimiter; a delimiter the user or the settings chose other than the
// starting Tab stays, and other names keep the Tab.
#include "import/KVIRadioGroup.h"
#include "import/import_wizard/WizardTestSupport.h"

#include <QLineEdit>

namespace tavix::importer::test {
namespace {

class NewUserWalkCsvSeparator : public WizardTest {};

TEST_F(NewUserWalkCsvSeparator, ACsvFileIsOfferedTheComma)
{
    struct TSeparatorCase {
        const char* File;
        TKVIFieldDelimiter Setting;
        int Offered; // Tab, Semicolon, Comma, Space, None, Other
    };
    for (const TSeparatorCase& c : {TSeparatorCase{"orders.csv", TKVIFieldDelimiter::fdTab, 2},
                                    TSeparatorCase{"ORDERS.CSV", TKVIFieldDelimiter::fdTab, 2},
                                    TSeparatorCase{"orders.txt", TKVIFieldDelimiter::fdTab, 0},
                                    TSeparatorCase{"orders.csv", TKVIFieldDelimiter::fdSemicolon, 1}}) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(int(c.Setting)));
        auto target = Destination({"A", "B"});
        Wizard.SetDataSet(target.get());
        Wizard.TableType = TTableTypeImport::teText;
        Wizard.ConfirmCancelExit = false;
        Wizard.SetFieldDelimiter(c.Setting);
        const std::string file = TouchFile(c.File);
        int offered = -1;
        Run([&](TfrmKVIWizard& form) {
            form.edFileName->setText(QString::fromStdString(file));
            form.edFileNameChange();
            offered = form.rgSeparator->ItemIndex();
            form.btnCancel->click();
        });
        EXPECT_EQ(offered, c.Offered);
    }
}

} // namespace
} // namespace tavix::importer::test
