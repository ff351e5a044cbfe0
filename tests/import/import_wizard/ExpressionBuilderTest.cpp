// The expression builder: its categories and entries, hints, insertion by
// double click and by the operator buttons, custom variables from the
// parameters, and display names translated into the memo and back.
#include "import/KVIEBldr.h"
#include "import/KVIParameters.h"
#include "import/import_wizard/WizardTestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

// Row order is kept, so comparing the result with a vector checks the order of the entries as well
// as their presence. An empty list gives an empty vector.
std::vector<std::string> Texts(const QListWidget* list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

// The match covers the whole text, so "ABS" would not find "ABS(number)". Making the item current
// is what drives the builder: the tests read the dependent lists and hint labels straight
// afterwards. A missing entry fails the test but returns only from this function, so the caller
// goes on with the row that was current before.
void Select(QListWidget* list, const std::string& text)
{
    const QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text;
    list->setCurrentItem(found.front());
}

class ImportWizardExpressionBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One field carries a label unlike its name and the other is hidden. That way a test can
        // tell names from labels and see which fields are left out.
        Customers = Destination({"NAME", "CITY"});
        Customers->FieldByName("NAME")->SetDisplayLabel("Full name");
        Customers->FieldByName("CITY")->SetVisible(false);
    }
    // The builder is handed the raw pointer while the fixture stays the owner, so a builder must
    // not outlive the test body.
    std::unique_ptr<db::TCachedDataSet> Customers;
    ui::DialogScript Dialogs;
};

TEST_F(ImportWizardExpressionBuilder, ListsHoldTheCategoriesAndTheirEntries)
{
    TKVIParameters parameters;
    TKVIParameter& parameter = parameters.Add();
    parameter.SetName("Region");
    parameter.SetCaption("Sales region");
    parameter.SetDescription("asked before the run");
    TfrmKVIExpBuilder builder;
    // The blank source field " " is dropped from the values. With false as the third argument the
    // lists show field names, so NAME appears below even though its label is "Full name".
    builder.BuildLists({Customers.get()}, {"Field1", " ", "Field2"}, false, &parameters);
    EXPECT_EQ(Texts(builder.lbType),
              (std::vector<std::string>{"Data sources", "Constants", "Operators", "Functions", "Variables list"}));
    // Nothing has been selected yet: building the lists already makes the first category and its
    // first group current, which fills the other two lists.
    EXPECT_EQ(Texts(builder.lbSubType), (std::vector<std::string>{"Source", "Customers"}));
    EXPECT_EQ(Texts(builder.lbValue), (std::vector<std::string>{"Field1", "Field2"}));
    Select(builder.lbSubType, "Customers");
    // Hidden fields are not offered.
    EXPECT_EQ(Texts(builder.lbValue), std::vector<std::string>{"NAME"});

    Select(builder.lbType, "Constants");
    EXPECT_EQ(Texts(builder.lbSubType), std::vector<std::string>{"<All>"});
    EXPECT_EQ(Texts(builder.lbValue), (std::vector<std::string>{"", "False", "NULL", "PI", "True"}));
    Select(builder.lbValue, "NULL");
    // This entry has a description but no hint, so only the body label is filled.
    EXPECT_EQ(builder.lblHint->text(), "");
    EXPECT_EQ(builder.lblHintBody->text(), "indicates a variant initialized with no value assigned.");

    Select(builder.lbType, "Operators");
    EXPECT_EQ(Texts(builder.lbSubType), (std::vector<std::string>{"Arithmetic", "Comparison", "Logic"}));
    Select(builder.lbValue, "-");
    EXPECT_EQ(builder.lblHint->text(), "<number1>-<number2>");
    Select(builder.lbValue, "+");
    EXPECT_EQ(builder.lblHint->text(), "value1 + value2");
    EXPECT_EQ(builder.lblHintBody->text(), "Add/concatenation for two values");

    Select(builder.lbType, "Functions");
    EXPECT_EQ(Texts(builder.lbSubType), (std::vector<std::string>{"Conversion", "Date/time", "Math", "Program Flow",
                                                                  "Aggregate", "String", "Data sources"}));
    Select(builder.lbSubType, "Math");
    const std::vector<std::string> math = Texts(builder.lbValue);
    for (const char* entry : {"ABS(number)", "MOD", "SQR1", "SQRT1", "POWER(number, number)"})
        EXPECT_THAT(math, ::testing::Contains(entry));
    // An entry that has no hint must show an empty label, not the hint of an entry looked at
    // earlier.
    Select(builder.lbValue, "SQR1");
    EXPECT_EQ(builder.lblHint->text(), "");
    Select(builder.lbSubType, "Program Flow");
    Select(builder.lbValue, "IIF(boolean, string, string)");
    EXPECT_EQ(builder.lblHint->text(), "IIF(boolean, string, string)");

    Select(builder.lbType, "Variables list");
    EXPECT_EQ(Texts(builder.lbSubType), (std::vector<std::string>{"System variables", "Custom variables"}));
    Select(builder.lbSubType, "Custom variables");
    EXPECT_EQ(Texts(builder.lbValue), std::vector<std::string>{"Region"});
    // Choosing the group is enough to make its first entry current, so the hint is there without a
    // selection. A parameter's caption becomes the hint and its description the body.
    EXPECT_EQ(builder.lblHint->text(), "Sales region");
    EXPECT_EQ(builder.lblHintBody->text(), "asked before the run");
}

TEST_F(ImportWizardExpressionBuilder, CodedEntriesReadTheirCodeAndExpandPlaceholders)
{
    // The code takes the first five characters, padded with blanks on the left: "   42X" gives 42
    // and the text "X". A code that is not a number, as in "abcde", counts as 1. The placeholders
    // %n, %d, %b and %s become number, datetime, boolean and string, and an unknown one such as %z
    // also becomes string.
    EXPECT_EQ(AddCodedEntry("30002ABS(%n)|Abs(%n)"), std::make_pair(std::string("ABS(number)|Abs(number)"), 30002));
    EXPECT_EQ(AddCodedEntry("   42X(%d, %b, %s, %z)"), std::make_pair(std::string("X(datetime, boolean, string, string)"), 42));
    EXPECT_EQ(AddCodedEntry("abcdeY"), std::make_pair(std::string("Y"), 1));
    // Empty parts at the end are dropped together with their separator, but an empty middle part
    // keeps its place. Otherwise the description in "A||d" would be taken for the hint.
    EXPECT_EQ(JoinEntryParts("A", "h", ""), "A|h");
    EXPECT_EQ(JoinEntryParts("A", "", "d"), "A||d");
}

TEST_F(ImportWizardExpressionBuilder, DoubleClickAndButtonsInsertAtTheCaret)
{
    TfrmKVIExpBuilder builder;
    builder.BuildLists({Customers.get()}, {"Field1"}, false, nullptr);
    builder.lbValue->setCurrentRow(0);
    // Emitting the signal stands in for the mouse: the handler gets the current item, as it would
    // after a real double click.
    emit builder.lbValue->itemDoubleClicked(builder.lbValue->currentItem());
    EXPECT_EQ(builder.memoExpression->toPlainText(), " Field1 ");
    QPushButton* plus = builder.OperatorButtons[0];
    plus->click();
    Select(builder.lbSubType, "Customers");
    emit builder.lbValue->itemDoubleClicked(builder.lbValue->currentItem());
    // Source fields go in with a blank on both sides, while dataset fields go in bracketed and
    // without blanks. " Field1 ", "+" and "[Customers.NAME]" therefore join to this text.
    EXPECT_EQ(builder.memoExpression->toPlainText(), " Field1 +[Customers.NAME]");
    QPushButton* andButton = builder.OperatorButtons[8];
    EXPECT_EQ(andButton->text(), " AND ");
    andButton->click();
    Select(builder.lbType, "Constants");
    Select(builder.lbValue, "True");
    emit builder.lbValue->itemDoubleClicked(builder.lbValue->currentItem());
    // " AND " ends with a blank and " True " starts with one, hence the two blanks between them.
    EXPECT_EQ(builder.memoExpression->toPlainText(), " Field1 +[Customers.NAME] AND  True ");
}

TEST_F(ImportWizardExpressionBuilder, DisplayNamesAreShownAndTranslatedBack)
{
    // The second name is in lower case on purpose. Translation ignores case and gives back the
    // field's own spelling, so it returns as NAME.
    std::string expression = "IIF(NAME = 0, name, [Customers.NAME])";
    // The script has to be registered before the call that opens the window, because that call
    // returns only once the window is closed.
    Dialogs.ExpectWindow("frmKVIExpBuilder", [](QDialog& dialog) {
        auto& builder = static_cast<TfrmKVIExpBuilder&>(dialog);
        EXPECT_EQ(builder.windowTitle(), "Expression Builder");
        EXPECT_EQ(builder.memoExpression->toPlainText(),
                  "IIF(\"Full name\" = 0, \"Full name\", [Customers.\"Full name\"])");
        Select(builder.lbSubType, "Customers");
        EXPECT_EQ(Texts(builder.lbValue), std::vector<std::string>{"Full name"});
        // The caret has to be moved to the end first, since insertion happens at the caret and the
        // expected result has the new field after the closing parenthesis.
        builder.memoExpression->moveCursor(QTextCursor::End);
        emit builder.lbValue->itemDoubleClicked(builder.lbValue->currentItem());
        builder.btnOk->click();
    });
    EXPECT_TRUE(ShowExpressionBuilder(expression, {Customers.get()}, {"Field1"}, true, nullptr));
    EXPECT_EQ(expression, "IIF(NAME = 0, NAME, [Customers.NAME])[Customers.NAME]");

    Dialogs.ExpectWindow("frmKVIExpBuilder", [](QDialog& dialog) {
        auto& builder = static_cast<TfrmKVIExpBuilder&>(dialog);
        builder.memoExpression->setPlainText("changed");
        builder.btnCancel->click();
    });
    // Cancel returns false and leaves the caller's string alone, although the memo was changed.
    // The expected text is still the one stored by the first call.
    EXPECT_FALSE(ShowExpressionBuilder(expression, {Customers.get()}, {}, true, nullptr));
    EXPECT_EQ(expression, "IIF(NAME = 0, NAME, [Customers.NAME])[Customers.NAME]");
}

} // namespace
} // namespace tavix::importer::test
