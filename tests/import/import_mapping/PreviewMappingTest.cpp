// The wizard's previews and mappings: the file preview of delimited and
// fixed-width text and of a dBase table, mappings found from the header
// line, the mappings grid's editors and key marks, and the data preview,
// which shows what the import then writes.
#include "import/KVIEBldr.h"
#include "support/BuildPaths.h"
#include "import/KVIRadioGroup.h"
#include "import/import_mapping/MappingTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QRadioButton>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

// Drives the import wizard over small files and compares what its steps show with fixed grids and
// mapping lists. Each test sets up Wizard, then hands Run a function that gets the open form:
// AltDigit jumps to a step, widgets are clicked or handlers called directly, and btnCancel closes
// the form at the end. MappingList, Breaks and PreviewError are state of the form, so a check in
// one step can rest on what an earlier one put there. An ASSERT inside such a function leaves just
// that function, and the code after Run still executes.
class ImportMappingPreview : public MappingTest {};

TEST_F(ImportMappingPreview, HeaderNamesMapTheirFieldsAndTheDataPreviewIsWhatTheImportWrites)
{
    Wizard.SourceFileName = TouchFile("people.csv", "CITY;ID;FULL NAME\r\nOslo;1;Ann Lee\r\nRiga;2;Bo \"Bob\" Ek\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdSemicolon);
    Wizard.RowFirst = 2;
    Grid preview;
    EXPECT_EQ(Run([&](TfrmKVIWizard& form) {
                  AltDigit(form, 6);
                  ASSERT_EQ(form.CurrentStep(), 6);
                  // Grid row 0 carries the titles, which stay Field1 to Field3 even though the
                  // file has a header line.
                  EXPECT_EQ(Cells(*form.sgPreviewFile, 0).front(),
                            (std::vector<std::string>{"Field1", "Field2", "Field3"}));
                  // Records begin at grid row 2, and with RowFirst at 2 the header line is not
                  // among them.
                  EXPECT_EQ(Cells(*form.sgPreviewFile, 2),
                            (Grid{{"Oslo", "1", "Ann Lee"}, {"Riga", "2", "Bo \"Bob\" Ek"}}));
                  // The list follows the destination's order: ID is the second name in the header
                  // line and gets Field2, CITY is the first and gets Field1.
                  EXPECT_EQ(form.MappingList,
                            (std::vector<std::string>{"ID=Field2", "FULL NAME=Field3", "CITY=Field1"}));
                  form.btnNext->click();
                  form.btnNext->click();
                  ASSERT_EQ(form.CurrentStep(), 8);
                  EXPECT_EQ(form.sgPreview->Cells(2, 0), "FULL NAME");
                  preview = Cells(*form.sgPreview, 1);
                  // btnLast runs the import and btnCancel then closes the form; the run still
                  // counts as mrOk.
                  form.btnLast->click();
                  form.btnCancel->click();
              }),
              TModalResult::mrOk);
    // A failed ASSERT in the function above would leave preview empty, and pop_back on an empty
    // vector is undefined.
    ASSERT_FALSE(preview.empty());
    preview.pop_back();  // the grid's last row stays empty
    EXPECT_EQ(preview, DataSetRows(*Target));
    // Equality with the destination alone would also hold if both were wrong, so the values are
    // spelled out too.
    EXPECT_EQ(preview, (Grid{{"1", "Ann Lee", "Oslo"}, {"2", "Bo \"Bob\" Ek", "Riga"}}));
}

TEST_F(ImportMappingPreview, FixedWidthBreaksCutTheColumns)
{
    Wizard.SourceFileName = TouchFile("fixed.txt", "0001Ann    Oslo   tail\r\n0002Bo     Riga   more\r\n");
    Wizard.Fixed = true;
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 5);
        ASSERT_EQ(form.CurrentStep(), 5);
        // The breaks come unsorted, yet the columns are 1 to 5 and 6 to 12: the first line gives
        // 0001A, then nn, four blanks and O. The text after position 12 gets no column. They are
        // set once step 5 is open because arriving there can fill Breaks with guesses.
        form.Breaks = {12, 5};
        form.btnNext->click();
        ASSERT_EQ(form.CurrentStep(), 6);
        EXPECT_EQ(Cells(*form.sgPreviewFile, 0).front(), (std::vector<std::string>{"Text1-5", "Text6-12"}));
        EXPECT_EQ(Cells(*form.sgPreviewFile, 2), (Grid{{"0001A", "nn    O"}, {"0002B", "o     R"}}));
        // Without matching names the fields are mapped by position; there are two columns, so CITY
        // stays empty.
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"ID=[Text1-5]", "FULL NAME=[Text6-12]", "CITY="}));
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingPreview, TheMappingEditorsChangeSourcesKeysAndExpressions)
{
    Wizard.SourceFileName = TouchFile("people.csv", "1,Ann Lee,Oslo\r\n2,Bo Ek,Riga\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Run([this](TfrmKVIWizard& form) {
        AltDigit(form, 7);
        ASSERT_EQ(form.CurrentStep(), 7);
        // Row n of this grid shows MappingList[n - 1]; column 2 is the source and column 3 the key
        // mark.
        EXPECT_EQ(form.sgMappings->Cells(2, 2), "Field2");
        // The source of CITY: chosen from the source columns.
        form.sgMappings->SetRow(3);
        form.sgMappingsSelectCell(2, 3);
        // isVisibleTo asks whether the editor would show if its panel did; Panels counts from 0,
        // so index 6 is step 7.
        EXPECT_TRUE(form.pnlFields->isVisibleTo(form.Panels[6]));
        form.cbFields->setEditText("Field3");
        form.cbFieldsChange();
        EXPECT_EQ(form.MappingList[2], "CITY=Field3");
        // FULL NAME through the expression builder.
        form.sgMappings->SetRow(2);
        form.sgMappingsSelectCell(2, 2);
        // The handler has to be registered before the click below, which opens the builder and has
        // applied its result by the time it returns.
        Dialogs.ExpectWindow("frmKVIExpBuilder", [](QDialog& dialog) {
            auto& builder = static_cast<TfrmKVIExpBuilder&>(dialog);
            EXPECT_EQ(builder.memoExpression->toPlainText(), "Field2");
            builder.memoExpression->setPlainText("UPPER(Field2)");
            builder.btnOk->click();
        });
        form.btnExpBuilder->click();
        EXPECT_EQ(form.MappingList[1], "FULL NAME=UPPER(Field2)");
        EXPECT_EQ(form.sgMappings->Cells(2, 2), "UPPER(Field2)");
        // ID becomes the key.
        form.sgMappings->SetRow(1);
        form.sgMappingsSelectCell(3, 1);
        EXPECT_TRUE(form.cbKey->isVisibleTo(form.Panels[6]));
        form.cbKey->click();
        EXPECT_EQ(form.sgMappings->Cells(3, 1), "1");
        form.btnNext->click();
        ASSERT_EQ(form.CurrentStep(), 8);
        // The expression shows its effect in the preview, and the empty last row is kept in this
        // comparison.
        EXPECT_EQ(Cells(*form.sgPreview, 1),
                  (Grid{{"1", "ANN LEE", "Oslo"}, {"2", "BO EK", "Riga"}, {"", "", ""}}));
        form.btnNext->click();
        EXPECT_TRUE(form.rgModeType->Buttons(1)->isEnabled());
        form.btnCancel->click();
    });
    EXPECT_EQ(Wizard.DatasetKeys, "ID");
    EXPECT_EQ(DataSetRows(*Target), (Grid{{"1", "ANN LEE", "Oslo"}, {"2", "BO EK", "Riga"}}));
}

TEST_F(ImportMappingPreview, ColumnNamesWithBlanksAreBracketedAndAPreviewThatFailsSaysWhy)
{
    // With true, a name holding a blank or a slash is put in brackets and a quoted one is left as
    // it is; with false, brackets or quotes are taken off. An empty name stays empty.
    EXPECT_EQ(TfrmKVIWizard::NormalizeColumnRef("First Name", true), "[First Name]");
    EXPECT_EQ(TfrmKVIWizard::NormalizeColumnRef("a/b", true), "[a/b]");
    EXPECT_EQ(TfrmKVIWizard::NormalizeColumnRef("\"x y\"", true), "\"x y\"");
    EXPECT_EQ(TfrmKVIWizard::NormalizeColumnRef("[First Name]", false), "First Name");
    EXPECT_EQ(TfrmKVIWizard::NormalizeColumnRef("\"x\"", false), "x");
    EXPECT_EQ(TfrmKVIWizard::NormalizeColumnRef("", true), "");

    Wizard.TableType = TTableTypeImport::teDBase;
    Wizard.SourceFileName = TouchFile("broken.dbf", "not a table");
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        // The step opens all the same; the cause is kept in PreviewError and shown in the step's
        // label.
        EXPECT_FALSE(form.PreviewError.empty());
        EXPECT_EQ(form.lblStepInfo->text().toStdString(), form.PreviewError);
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingPreview, ADBaseTablePreviewsAndMapsByFieldName)
{
    auto target = Destination({"NAME", "COUNT", "OTHER"});
    Wizard.SetDataSet(target.get());
    Wizard.TableType = TTableTypeImport::teDBase;
    Wizard.SourceFileName = tavix::test::SourcePath("/tests/data/import/tables/people3.dbf");
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        EXPECT_EQ(form.PreviewError, "");
        EXPECT_THAT(form.SourceColumns(), ::testing::ElementsAre("NAME", "AMOUNT", "BORN", "OK", "NOTES", "COUNT"));
        // Mapping goes by name: COUNT is the sixth column of the table and still finds its field,
        // while OTHER has no namesake and stays empty.
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"NAME=NAME", "COUNT=COUNT", "OTHER="}));
        // Character fields lose the blanks that pad them, as the import reads them.
        EXPECT_EQ(form.sgPreviewFile->Cells(1, 2), "Smith");
        EXPECT_EQ(form.tsSheets->count(), 1);
        form.btnNext->click();
        form.btnNext->click();
        // OTHER has no source and so no column in the data preview.
        EXPECT_EQ(Cells(*form.sgPreview, 1).front(), (std::vector<std::string>{"Smith", "42"}));
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingPreview, BreaksAreCreatedDraggedAndRemovedButNeverAtTheFirstColumn)
{
    Wizard.SourceFileName = TouchFile("fixed.txt", "0001Ann    Oslo\r\n");
    Wizard.Fixed = true;
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 5);
        ASSERT_EQ(form.CurrentStep(), 5);
        form.Breaks.clear();
        const int w = form.BreakCharWidth();
        // Half a character's width is still column 0, where no break is made.
        form.pbBreaksMouseDown(w / 2, false);
        EXPECT_TRUE(form.Breaks.empty());
        // A real press of the mouse at column 4.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4 * w + 1, 40), QPointF(4 * w + 1, 40), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.pbBreaks, &press);
        EXPECT_EQ(form.Breaks, std::vector<int>{4});
        form.pbBreaksMouseDown(11 * w, false);
        EXPECT_EQ(form.Breaks, (std::vector<int>{4, 11}));
        // Drag the second one to 12; never to the first column.
        form.pbBreaksMouseDown(11 * w, false);
        EXPECT_TRUE(form.Dragging);
        // Column 0 is refused during a drag as well, and the break keeps its last place.
        form.pbBreaksMouseMove(0);
        EXPECT_EQ(form.Breaks, (std::vector<int>{4, 11}));
        form.pbBreaksMouseMove(12 * w + 2);
        form.pbBreaksMouseUp();
        EXPECT_EQ(form.Breaks, (std::vector<int>{4, 12}));
        form.pbBreaksMouseDown(4 * w, true);
        EXPECT_EQ(form.Breaks, std::vector<int>{12});
        form.pbBreaks->grab();  // paints without failing
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingPreview, BreaksAreGuessedFromTheDestinationsWidthsOverALongEnoughSample)
{
    auto target = std::make_unique<db::TCachedDataSet>();
    // The widths 4, 10 and 8 add up to the breaks 4, 14 and 22 expected below.
    target->FieldDefs().Add("ID", db::TFieldType::ftString, 4);
    target->FieldDefs().Add("NAME", db::TFieldType::ftString, 10);
    target->FieldDefs().Add("CITY", db::TFieldType::ftString, 8);
    target->CreateDataSet();
    Wizard.SetDataSet(target.get());
    Wizard.Fixed = true;
    Wizard.RowFirst = 1;
    struct Case {
        std::string text;
        std::vector<int> breaks;
    };
    const Case cases[] = {
        {"0001Ann Lee   Oslo    \r\n0002Bo Ek     Zurich  \r\n0003Cy Nil    Riga    \r\n", {4, 14, 22}},
        // Too short a sample to guess from: one whole-line column.
        {"0001Ann Lee   Oslo    \r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Wizard.SourceFileName = TouchFile("fixed.txt", c.text);
        Run([&](TfrmKVIWizard& form) {
            AltDigit(form, 5);
            ASSERT_EQ(form.CurrentStep(), 5);
            EXPECT_EQ(form.Breaks, c.breaks);
            form.btnCancel->click();
        });
    }
}

TEST_F(ImportMappingPreview, TheHeaderPopupMapsAndUnmapsAndAutoArrangeMapsByPosition)
{
    Wizard.SourceFileName = TouchFile("people.csv", "1,Ann Lee,Oslo\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Wizard.SetMappings({"ID=", "FULL NAME=", "CITY="});
    Run([this](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        // Cleared again after arriving, so that the test starts from an empty list whatever the
        // step has mapped.
        form.MappingList = {"ID=", "FULL NAME=", "CITY="};
        Dialogs.ExpectPopupMenu("pmFieldList", "CITY");
        form.sgPreviewFileMouseDown(3, 0, QPoint());
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"ID=", "FULL NAME=", "CITY=Field3"}));
        // Field3 again, to another field: it leaves CITY.
        Dialogs.ExpectPopupMenu("pmFieldList", "ID");
        form.sgPreviewFileMouseDown(3, 0, QPoint());
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"ID=Field3", "FULL NAME=", "CITY="}));
        // The title item (the mapped value) unmaps the column.
        Dialogs.ExpectPopupMenu("pmFieldList", "Field3");
        form.sgPreviewFileMouseDown(3, 0, QPoint());
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"ID=", "FULL NAME=", "CITY="}));
        // Column 0 of the title row is the corner; a press there maps field n to column n.
        form.sgPreviewFileMouseDown(0, 0, QPoint());
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"ID=Field1", "FULL NAME=Field2", "CITY=Field3"}));
        form.btnCancel->click();
    });
}

} // namespace
} // namespace tavix::importer::test
