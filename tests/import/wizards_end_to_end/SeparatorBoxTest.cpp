// The import wizard's one-character boxes: a separator typed into a filled
// box replaces the character there, and the import then reads numbers by
// it ("1,234.75" with "," typed over a no-break space).
#include "import/import_wizard/WizardTestSupport.h"

#include <QLineEdit>
#include <QTest>

namespace tavix::importer::test {
namespace {

class WizardsEndToEndSeparatorBox : public WizardTest {};

TEST_F(WizardsEndToEndSeparatorBox, ACharacterTypedIntoAFilledBoxReplacesIt)
{
    db::TCachedDataSet target;
    target.FieldDefs().Add("ID", db::TFieldType::ftInteger);
    target.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
    target.SetName("Amounts");
    target.CreateDataSet();
    Wizard.SetDataSet(&target);
    Wizard.SourceFileName = TouchFile("amounts.csv", "ID,AMOUNT\r\n1,\"1,234.75\"\r\n2,\"12,000\"\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Wizard.SetTextQualifier(TKVITextQualifier::tqQuot);
    Wizard.RowFirst = 2;
    Wizard.SetMappings({"ID=Field1", "AMOUNT=Field2"});
    Wizard.DataFormats().ThousandSeparator = '\xA0';
    Wizard.DataFormats().DecimalSeparator = '.';
    Run([](TfrmKVIWizard& form) {
        // The user goes on to the page of the data formats, clicks into the
        // box (the cursor lands after the character) and types a comma, then
        // a full stop into the decimal box.
        for (int guard = 0; guard < 12 && !form.edThousandSymbol->isVisible(); ++guard)
            form.btnNext->click();
        ASSERT_TRUE(form.edThousandSymbol->isVisible());
        ASSERT_TRUE(form.edThousandSymbol->isEnabled());
        ASSERT_EQ(form.edThousandSymbol->text(), QString(QChar(0xA0)));
        form.edThousandSymbol->setFocus();
        form.edThousandSymbol->end(false);
        QTest::keyClick(form.edThousandSymbol, ',');
        EXPECT_EQ(form.edThousandSymbol->text(), ",");
        form.edDecimalSymbol->end(false);
        QTest::keyClick(form.edDecimalSymbol, '.');
        EXPECT_EQ(form.edDecimalSymbol->text(), ".");
        form.btnLast->click();
        form.btnCancel->click();
    });
    EXPECT_EQ(Wizard.DataFormats().ThousandSeparator, ',');
    EXPECT_EQ(Wizard.Statistic().TotalErrors, 0);
    std::vector<double> amounts;
    for (target.First(); !target.Eof(); target.Next())
        amounts.push_back(target.FieldByName("AMOUNT")->AsFloat());
    EXPECT_EQ(amounts, (std::vector<double>{1234.75, 12000}));
}

} // namespace
} // namespace tavix::importer::test
