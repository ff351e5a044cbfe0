// Single characters and fonts in specification files: what the wizard's
// boxes hold is what a saved file gives back, the import wizard's thousand
// separator box holds a character (never half of one), and a row whose number
// uses the chosen separator is imported.
#include "app/wizards_end_to_end/WizardsSupport.h"

#include "export/KVEWiz.h"
#include "import/KVIWiz.h"
#include "platform/sys/FormatSettings.h"

namespace tavix::app::testing {

namespace {

using importer::TKVIWizardDlg;
using importer::TfrmKVIWizard;

class WizardsEndToEndSpecification : public WizardsWindow {};

TEST_F(WizardsEndToEndSpecification, AnExportSpecificationGivesBackItsCharactersAndFonts)
{
    exporter::TKVEWizardDlg saved;
    // The export side keeps separators as strings, so the two UTF-8 bytes C2 A0 of this one
    // character must both survive the file.
    saved.DataFormats.ThousandSeparator = "\xC2\xA0";  // the no-break space
    saved.DataFormats.DecimalSeparator = ",";
    saved.DataFormats.DateSeparator = "-";
    exporter::TKVEColumn& column = saved.Columns.Add();
    column.FieldName = "NAME";
    QFont font("DejaVu Sans");
    font.setPointSize(11);
    font.setBold(true);
    // The cast assigns through the QFont part of column.Font.
    static_cast<QFont&>(column.Font) = font;
    const std::string file = OutFile("names.kve").toStdString();
    saved.SaveSpecification("Names", file, false);

    // A fresh object, so the values checked below come from the file and not from the object that
    // wrote it.
    exporter::TKVEWizardDlg loaded;
    loaded.LoadSpecification(file);
    EXPECT_EQ(loaded.DataFormats.ThousandSeparator, "\xC2\xA0");
    EXPECT_EQ(loaded.DataFormats.DecimalSeparator, ",");
    EXPECT_EQ(loaded.DataFormats.DateSeparator, "-");
    ASSERT_EQ(loaded.Columns.Count(), 1);
    EXPECT_EQ(loaded.Columns[0].Font.pointSize(), 11);
    EXPECT_TRUE(loaded.Columns[0].Font.bold());
    EXPECT_EQ(loaded.Columns[0].Font.family().toStdString(), "DejaVu Sans");
}

TEST_F(WizardsEndToEndSpecification, TheImportSeparatorBoxesHoldWholeCharacters)
{
    // Regional settings whose thousand separator is the no-break space.
    sys::TFormatSettings& settings = sys::FormatSettings();
    // FormatSettings() gives a reference to shared settings. The copy is put back as soon as the
    // wizard has read them, so the changed separator does not reach the rest of the test or later
    // tests.
    const sys::TFormatSettings before = settings;
    settings.ThousandSeparator = "\xC2\xA0";
    TKVIWizardDlg wizard;
    wizard.DataFormats().ReadRegionalSettings();
    settings = before;
    // The import side holds one char. The two bytes C2 A0 must become the single ANSI code A0;
    // taking just the first byte would give C2, half of the character.
    EXPECT_EQ(wizard.DataFormats().ThousandSeparator, '\xA0');

    // The box shows that character; the user's "," replaces it, is saved as
    // a comma and reads back as one.
    wizard.AnimatedStatus = false;
    wizard.Options.Exclude(importer::TKVIOption::soShowMessage);
    wizard.SetDataSet(&Window->tblData);
    wizard.SetupSpecificationOnly = true;
    QFile source(OutFile("rows.csv"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("ID,NAME\r\n1,Anna\r\n");
    source.close();
    wizard.SourceFileName = OutFile("rows.csv").toStdString();
    wizard.SetMappings({"ID=Field1"});
    // The script runs while Execute has the form open. The box must show U+00A0 as one character,
    // and the comma typed over it must still be there in the wizard's formats after the form has
    // closed.
    Dialogs.ExpectWindow("frmKVIWizard", [](QDialog& dialog) {
        auto& form = static_cast<TfrmKVIWizard&>(dialog);
        EXPECT_EQ(form.edThousandSymbol->text(), QString(QChar(0xA0)));
        form.edThousandSymbol->setText(",");
        form.btnLast->click();
        form.btnCancel->click();
    });
    wizard.Execute();
    EXPECT_EQ(wizard.DataFormats().ThousandSeparator, ',');
    const std::string file = OutFile("rows.kvi").toStdString();
    wizard.SaveSpecification("Rows", file, false);
    // The separator is stored as the hexadecimal code of its character: a comma is 0x2C, hence
    // "2C".
    EXPECT_NE(FileText(OutFile("rows.kvi")).find("ThousandSeparator=2C"), std::string::npos)
        << FileText(OutFile("rows.kvi"));
    // Loading into a second wizard shows that the hexadecimal form is turned back into the
    // character.
    TKVIWizardDlg loaded;
    loaded.LoadSpecification(file);
    EXPECT_EQ(loaded.DataFormats().ThousandSeparator, ',');
}

TEST_F(WizardsEndToEndSpecification, ANumberWithTheChosenSeparatorsIsImported)
{
    // Both files hold the same number, 1234.75, grouped with a different character. The comma
    // version is quoted because the comma is also the field delimiter. The second literal is split
    // after \xA0 because a hexadecimal escape would otherwise swallow the digits 234 that follow.
    for (const auto& [separator, csv] : std::vector<std::pair<char, std::string>>{
             {',', "ID,NAME,CITY,COUNTRY,CREDIT\r\n40,A,B,C,\"1,234.75\"\r\n"},
             // The file is in the ANSI page: its no-break space is one byte.
             {'\xA0', "ID,NAME,CITY,COUNTRY,CREDIT\r\n40,A,B,C,1\xA0" "234.75\r\n"}}) {
        TKVIWizardDlg wizard;
        QFile out(OutFile("rows.csv"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // fromStdString copies the bytes unchanged, so A0 reaches the file as one byte with no
        // conversion to UTF-8.
        out.write(QByteArray::fromStdString(csv));
        out.close();
        wizard.AnimatedStatus = false;
        wizard.Options.Exclude(importer::TKVIOption::soShowMessage);
        wizard.SetDataSet(&Window->tblData);
        wizard.SourceFileName = OutFile("rows.csv").toStdString();
        wizard.SetFieldDelimiter(importer::TKVIFieldDelimiter::fdComma);
        wizard.SetTextQualifier(importer::TKVITextQualifier::tqQuot);
        wizard.CharacterSet = importer::TKVICharacterSet::csiANSI_WINDOWS;
        // Row 1 holds the column titles, so the import starts at row 2 and adds a single record.
        wizard.RowFirst = 2;
        wizard.DataFormats().ThousandSeparator = separator;
        wizard.DataFormats().DecimalSeparator = '.';
        wizard.SetMappings({"ID=Field1", "NAME=Field2", "CITY=Field3", "COUNTRY=Field4", "CREDIT=Field5"});
        Dialogs.ExpectWindow("frmKVIWizard", [](QDialog& dialog) {
            auto& form = static_cast<TfrmKVIWizard&>(dialog);
            form.btnLast->click();
            form.btnCancel->click();
        });
        wizard.Execute();
        const TRows rows = DumpRows(Tables.Path(), "CUSTOMER");
        // The ninth row is the imported one, on top of the eight the table holds before each pass.
        // The cast through uchar prints the no-break space as 160, where a signed char would give
        // -96.
        ASSERT_EQ(rows.size(), 9u) << int(uchar(separator));
        EXPECT_EQ(rows.back(), (std::vector<std::string>{"40", "A", "B", "C", "1234.75"})) << int(uchar(separator));
        // Removes the imported record so that the second pass starts from eight rows again;
        // without this it would find ten.
        Window->tblData.Last();
        Window->tblData.Delete();
    }
}

} // namespace

} // namespace tavix::app::testing
