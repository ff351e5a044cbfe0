// The builder window driven as a user would through the scripted dialog
// service: Execute in both modes, the enabling rules, Add, Edit, Delete and
// Clear, the field box, the template buttons and the events.
#include "controls/FilterDialog.h"

#include "FilterBuilderSupport.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace tavix::controls;
using tavix::ui::DialogScript;

namespace {

// The cast is unchecked, so pass it only the dialog that a script handler receives for the filter
// window.
TfrmFilterDialog& Window(QDialog& dialog) { return static_cast<TfrmFilterDialog&>(dialog); }

// The four columns of each row of the condition list, joined by "|".
std::vector<std::string> Rows(const TfrmFilterDialog& window)
{
    // Reads the texts shown in the list, not the builder's entries, so the second column holds the
    // field's caption: a condition on City captioned Town reads "OR|Town|like|Ber".
    std::vector<std::string> rows;
    for (int row = 0; row < window.lbFilter->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = window.lbFilter->topLevelItem(row);
        rows.push_back(QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}
                           .join(QLatin1Char('|'))
                           .toStdString());
    }
    return rows;
}

// Field and condition are indexes into the two boxes, and -1 leaves a box without a selection. The
// condition numbers double as box indexes, so the fc constants can be passed directly. The value
// is set last, and nothing is stored until a button is clicked.
void Choose(TfrmFilterDialog& window, int field, int condition, const QString& value, bool isAnd = true)
{
    (isAnd ? window.rbAND : window.rbOR)->setChecked(true);
    window.cbFilterField->setCurrentIndex(field);
    window.cbFilterCondition->setCurrentIndex(condition);
    window.edFilterValue->setText(value);
}

void Add(TfrmFilterDialog& window, int field, int condition, const QString& value, bool isAnd = true)
{
    Choose(window, field, condition, value, isAnd);
    // click() does nothing on a disabled button, so this check names the real cause when a choice
    // is not accepted. A failed ASSERT returns from this helper alone; the calling handler carries
    // on with its next line.
    ASSERT_TRUE(window.btnFilterAdd->isEnabled());
    window.btnFilterAdd->click();
}

// A mouse click on a row, as the user selects an entry.
void ClickRow(TfrmFilterDialog& window, int row)
{
    QTreeWidgetItem* item = window.lbFilter->topLevelItem(row);
    // Stops before visualItemRect would be handed a null item when the row does not exist.
    ASSERT_NE(item, nullptr);
    // Item rectangles are in viewport coordinates, so the click must go to the viewport and not to
    // the tree widget itself. A real click also takes the same selection path as the user's mouse.
    QTest::mouseClick(window.lbFilter->viewport(), Qt::LeftButton, {},
                      window.lbFilter->visualItemRect(item).center());
}

// Gives each test a dialog in expression mode over an open dataset without rows. Tests that need
// the dataset's own filter switch the mode themselves.
class FilterBuilderDialog : public ::testing::Test {
protected:
    FilterBuilderDialog()
    {
        dialog.SetDataset(dataSet.get());
        dialog.SetFilterMode(TKVFilterMode::fmExpression);
    }

    // Declared before the dialog, which is handed a raw pointer to it. Members are destroyed in
    // reverse order, so the dataset outlives the dialog.
    std::unique_ptr<tavix::db::TCachedDataSet> dataSet = tavix::controls::test::MakeDataSet();
    TKVDBFilterDialog dialog;
};

} // namespace

TEST_F(FilterBuilderDialog, ExpressionModeReadsTheTextBackAndReturnsTheNewText)
{
    std::vector<std::string> events;
    // Comparing the sender with the dialog puts "?" in the list when the event comes from another
    // object, which fails the order check at the end.
    dialog.OnBeforeExecute = [&](QObject* sender) { events.push_back(sender == &dialog ? "before" : "?"); };
    dialog.OnShow = [&](QObject*) { events.push_back("show"); };
    dialog.OnAfterExecute = [&](QObject*) { events.push_back("after"); };
    dialog.SetCaption(QStringLiteral("Pick rows"));
    // The name is written in lower case on purpose: the caption must still reach the field City.
    dialog.SetCaptionsFields({QStringLiteral("city=Town")});
    dialog.SetExpression(QStringLiteral("(Name = 'Smith') OR  (City LIKE '%Ber%')"));

    DialogScript dialogs;
    // The handler is registered before Execute and runs while Execute is waiting on the window, so
    // it has to close the window itself through OK or Cancel.
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        TfrmFilterDialog& window = Window(d);
        events.push_back("window");
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Pick rows"));
        // The list shows the value without its SQL dress: '%Ber%' comes back as Ber, and the
        // quotes around Smith are gone.
        EXPECT_EQ(Rows(window), (std::vector<std::string>{"AND|Name|equal|Smith", "OR|Town|like|Ber"}));
        EXPECT_EQ(window.cbFilterField->count(), 5);
        EXPECT_EQ(window.cbFilterField->itemText(1), QStringLiteral("Town"));
        EXPECT_EQ(window.cbFilterCondition->count(), 11);
        EXPECT_EQ(window.cbFilterCondition->itemText(10), QStringLiteral("like"));
        EXPECT_TRUE(window.btnFilterSave->isEnabled());
        // Field 4 is Note, and the empty condition needs no value. The false asks for OR, which is
        // why the AND button being checked afterwards proves that Add resets the connector too.
        Add(window, 4, fcEmpty, QString(), false);
        EXPECT_EQ(window.cbFilterField->currentIndex(), -1) << "the boxes are cleared after Add";
        EXPECT_TRUE(window.edFilterValue->text().isEmpty());
        EXPECT_TRUE(window.rbAND->isChecked());
        window.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    // The spacing is part of the expected text: OR is followed by two spaces, and IS NULL keeps a
    // space before its bracket. The first entry's connector is not written.
    EXPECT_EQ(dialog.Expression().toStdString(), "(Name = 'Smith') OR  (City LIKE '%Ber%') OR  (Note IS NULL )");
    EXPECT_EQ(events, (std::vector<std::string>{"before", "show", "window", "after"}));
}

TEST_F(FilterBuilderDialog, DatasetModeFiltersTheDatasetWithTheText)
{
    dialog.SetFilterMode(TKVFilterMode::fmFilterDataset);
    // In this mode the window must start from the dataset's filter. The differing expression set
    // next shows which of the two sources was read, and it must survive Execute unchanged.
    dataSet->SetFilter("(Id IN (1,2))");
    dialog.SetExpression(QStringLiteral("(Name = 'ignored')"));
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("TfrmFilterDialog"), [&](QDialog& d) {
        TfrmFilterDialog& window = Window(d);
        EXPECT_EQ(Rows(window), (std::vector<std::string>{"AND|Id|in list|1,2"}));
        Add(window, 2, fcBetween, QStringLiteral("10 20"));
        window.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    // The single between entry "10 20" is written as two bracketed comparisons joined by AND, one
    // for each bound.
    EXPECT_EQ(dataSet->Filter(), "(Id IN (1,2)) AND (Amount >= 10) AND (Amount <= 20)");
    EXPECT_TRUE(dataSet->Filtered());
    EXPECT_EQ(dialog.Expression(), QStringLiteral("(Name = 'ignored')"));
}

TEST_F(FilterBuilderDialog, CancelChangesNothingButStillReportsAfter)
{
    dialog.SetExpression(QStringLiteral("(Name = 'a')"));
    int after = 0;
    dialog.OnAfterExecute = [&](QObject*) { ++after; };
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        // Clear empties the window's list before Cancel, so the unchanged expression below shows
        // that edits stay in the window until OK.
        Window(d).btnClear->click();
        Window(d).btnCancel->click();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Expression(), QStringLiteral("(Name = 'a')"));
    EXPECT_EQ(after, 1);
}

TEST_F(FilterBuilderDialog, TextInAnotherFormGivesNoEntryAndAnEmptyResult)
{
    // Without the surrounding brackets and the spaces around "=", the text is not recognised as a
    // condition. It is not kept aside either: OK replaces it with the text of an empty list, and
    // Execute still returns true.
    dialog.SetExpression(QStringLiteral("Name='x'"));
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        EXPECT_EQ(Window(d).lbFilter->topLevelItemCount(), 0);
        EXPECT_FALSE(Window(d).btnFilterSave->isEnabled());
        Window(d).btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Expression(), QString());
}

TEST_F(FilterBuilderDialog, AddFollowsFieldConditionAndValue)
{
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        TfrmFilterDialog& w = Window(d);
        EXPECT_FALSE(w.btnFilterAdd->isEnabled());
        EXPECT_FALSE(w.btnFilterEdit->isEnabled());
        EXPECT_FALSE(w.btnFilterDelete->isEnabled());
        struct Choice {
            int field, condition;
            const char* value;
            bool enabled;
        };
        // Each row is one state of the boxes and the expected state of Add. A missing field or
        // condition disables it, and so does a blank value, except for the two null tests. For
        // between, "10 " still has one bound, while "'a b' c" has two, because the quotes hold "a
        // b" together.
        for (const Choice& c : {Choice{0, -1, "x", false}, Choice{-1, 0, "x", false}, Choice{0, 0, "", false},
                                Choice{0, 0, "x", true}, Choice{4, fcEmpty, "", true},
                                Choice{4, fcNotEmpty, "", true}, Choice{3, fcInList, "", false},
                                // a between needs both bounds
                                Choice{2, fcBetween, "10", false}, Choice{2, fcBetween, "10 ", false},
                                Choice{2, fcBetween, "10 20", true}, Choice{2, fcBetween, "'a b' c", true}}) {
            Choose(w, c.field, c.condition, QString::fromUtf8(c.value));
            EXPECT_EQ(w.btnFilterAdd->isEnabled(), c.enabled) << c.field << " " << c.condition << " " << c.value;
        }
        w.btnCancel->click();
    });
    dialog.Execute();
}

TEST_F(FilterBuilderDialog, SelectingAnEntryFillsTheBoxesAndEditChangesIt)
{
    dialog.SetExpression(QStringLiteral("(Name = 'a') OR  (City = 'b') AND (Amount >= '5')"));
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        TfrmFilterDialog& w = Window(d);
        // Rows count from zero, so this selects the City entry, the one joined by OR.
        ClickRow(w, 1);
        EXPECT_TRUE(w.btnFilterEdit->isEnabled());
        EXPECT_TRUE(w.btnFilterDelete->isEnabled());
        EXPECT_EQ(w.cbFilterField->currentIndex(), 1);
        EXPECT_EQ(w.cbFilterCondition->currentIndex(), fcEqual);
        EXPECT_EQ(w.edFilterValue->text(), QStringLiteral("b"));
        EXPECT_TRUE(w.rbOR->isChecked());

        // Between with one bound cannot be stored by Edit either.
        w.cbFilterCondition->setCurrentIndex(fcBetween);
        w.edFilterValue->setText(QStringLiteral("7"));
        EXPECT_FALSE(w.btnFilterEdit->isEnabled());
        w.edFilterValue->setText(QStringLiteral("7 9"));
        EXPECT_TRUE(w.btnFilterEdit->isEnabled());
        w.cbFilterCondition->setCurrentIndex(fcNotEqual);
        w.edFilterValue->setText(QStringLiteral("O'Brien"));
        w.rbAND->setChecked(true);
        w.btnFilterEdit->click();
        EXPECT_EQ(w.cbFilterCondition->currentIndex(), -1);
        // Edit replaces the entry where it stands, so City stays the second row. The connector
        // changes from OR to AND along with the condition and value, and the quote is shown
        // undoubled here.
        EXPECT_EQ(Rows(w)[1], "AND|City|not equal|O'Brien");

        // Edit without a condition changes nothing.
        ClickRow(w, 2);
        w.cbFilterCondition->setCurrentIndex(-1);
        w.edFilterValue->setText(QStringLiteral("99"));
        // The button stays enabled although no condition is chosen, so the click itself has to
        // leave the entry alone. The row must keep its 5 and not take the 99.
        ASSERT_TRUE(w.btnFilterEdit->isEnabled());
        w.btnFilterEdit->click();
        EXPECT_EQ(Rows(w)[2], "AND|Amount|no less|5");
        w.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    // A number on a numeric field is written bare.
    EXPECT_EQ(dialog.Expression().toStdString(), "(Name = 'a') AND (City <> 'O''Brien') AND (Amount >= 5)");
}

TEST_F(FilterBuilderDialog, DeleteTheFirstOfThreeAndClear)
{
    dialog.SetExpression(QStringLiteral("(Name = 'a') OR  (City = 'b') AND (Id = '3')"));
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        TfrmFilterDialog& w = Window(d);
        ClickRow(w, 0);
        w.btnFilterDelete->click();
        // The City entry keeps its OR after becoming the first row. The connector is left out only
        // when the text is written, as the expression below shows.
        EXPECT_EQ(Rows(w), (std::vector<std::string>{"OR|City|equal|b", "AND|Id|equal|3"}));
        EXPECT_FALSE(w.btnFilterDelete->isEnabled()) << "no entry is selected after the list changed";
        EXPECT_TRUE(w.btnFilterSave->isEnabled());
        w.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Expression().toStdString(), "(City = 'b') AND (Id = 3)");

    // The second run starts from the expression the first one left, so there are two entries for
    // Clear to remove.
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        Window(d).btnClear->click();
        EXPECT_EQ(Window(d).lbFilter->topLevelItemCount(), 0);
        EXPECT_FALSE(Window(d).btnFilterSave->isEnabled());
        Window(d).btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Expression(), QString());
}

namespace {

// Builds the caption from the entry's index and field name, ignoring its Caption, so the test can
// tell the overridden text from the stored one.
class CaptionedFilterDialog : public TKVDBFilterDialog {
public:
    QString GetFieldCaption(const TKVDBFilterItem& entry) const override
    {
        return QStringLiteral("%1: %2").arg(entry.Index).arg(QString::fromStdString(entry.FieldName));
    }
};

} // namespace

TEST(FilterBuilderDialogFields, AllowedFieldsCaptionsAndTheVirtualCaption)
{
    auto dataSet = tavix::controls::test::MakeDataSet();
    dataSet->FieldByName("Amount")->SetDisplayLabel("Sum");
    CaptionedFilterDialog dialog;
    dialog.SetDataset(dataSet.get());
    // Names match regardless of case, and one that the dataset does not have is skipped. The
    // remaining fields are renumbered from zero: Amount, index 2 in the dataset, becomes 0, and
    // Note becomes 1.
    dialog.SetAllowedFields({QStringLiteral("amount"), QStringLiteral("NOTE"), QStringLiteral("Missing")});
    dialog.SetCaptionsFields({QStringLiteral("Note=Remark")});
    // No mode is set here, so the dialog reads the dataset's filter by default. Name is not an
    // allowed field, so its condition disappears, and the bare 1 is taken as a field index, which
    // means Note after the renumbering.
    dataSet->SetFilter("(Amount = '1') AND (Name = 'dropped') AND (1 = 'by number')");
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        TfrmFilterDialog& w = Window(d);
        ASSERT_EQ(w.cbFilterField->count(), 2);
        EXPECT_EQ(w.cbFilterField->itemText(0), QStringLiteral("0: Amount"));
        EXPECT_EQ(w.cbFilterField->itemText(1), QStringLiteral("1: Note"));
        // The stored captions come from the display label for Amount and from the caption list for
        // Note. The boxes and rows show the virtual caption instead.
        EXPECT_EQ(w.Builder().Fields[0].Caption, "Sum");
        EXPECT_EQ(w.Builder().Fields[1].Caption, "Remark");
        EXPECT_EQ(Rows(w), (std::vector<std::string>{"AND|0: Amount|equal|1", "AND|1: Note|equal|by number"}));
        w.btnCancel->click();
    });
    EXPECT_FALSE(dialog.Execute());
}

TEST_F(FilterBuilderDialog, TemplateButtonsFollowTheOptionsAndTheirEvents)
{
    struct Case {
        TKVFilterOptions options;
        bool load, save;
        int labelWidth, loadX;
    };
    // Each visible button shortens the label. Save sits at 442 whenever shown; Load moves there
    // when it is alone and to 422 when both are shown. The -1 marks a hidden Load button, whose
    // position is not checked.
    for (const Case& c : {Case{{TKVFilterOption::foLoadFrom, TKVFilterOption::foSaveAs}, true, true, 409, 422},
                          Case{{TKVFilterOption::foLoadFrom}, true, false, 429, 442},
                          Case{{TKVFilterOption::foSaveAs}, false, true, 429, -1}, Case{{}, false, false, 454, -1}}) {
        dialog.SetOptions(c.options);
        QObject* loadSender = nullptr;
        QObject* saveSender = nullptr;
        // The handlers capture this pass's local variables, so they must be set again in every
        // pass before Execute runs.
        dialog.OnLoadFilter = [&](QObject* sender) { loadSender = sender; };
        dialog.OnSaveFilter = [&](QObject* sender) { saveSender = sender; };
        DialogScript dialogs;
        dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
            TfrmFilterDialog& w = Window(d);
            EXPECT_EQ(w.btnFilterLoad->isVisible(), c.load);
            EXPECT_EQ(w.btnFilterSave->isVisible(), c.save);
            EXPECT_EQ(w.lblFilter->width(), c.labelWidth);
            EXPECT_EQ(w.btnFilterLoad->toolTip(), QStringLiteral("Load from..."));
            EXPECT_EQ(w.btnFilterSave->toolTip(), QStringLiteral("Save as.."));
            if (c.load) {
                EXPECT_EQ(w.btnFilterLoad->x(), c.loadX);
                w.btnFilterLoad->click();
                // The sender is the button in the window, unlike OnBeforeExecute, whose sender is
                // the dialog component.
                EXPECT_EQ(loadSender, w.btnFilterLoad);
            }
            if (c.save) {
                EXPECT_EQ(w.btnFilterSave->x(), 442);
                // Save is disabled while the list is empty, so an entry has to exist before the
                // click can raise the event.
                Add(w, 0, fcEqual, QStringLiteral("x"));
                w.btnFilterSave->click();
                EXPECT_EQ(saveSender, w.btnFilterSave);
            }
            w.btnCancel->click();
        });
        dialog.Execute();
    }
}

TEST_F(FilterBuilderDialog, EventsOfTheComponentShapeEachCondition)
{
    std::vector<std::string> calls;
    dialog.OnValue = [&](QObject* sender, int field, int condition, QString& value) {
        EXPECT_EQ(sender, &dialog);
        calls.push_back("value " + std::to_string(field) + " " + std::to_string(condition));
        // The value is passed by reference, and the changed one is what gets stored, so the list
        // shows SMITH for the typed smith.
        value = value.toUpper();
    };
    dialog.OnExpression = [&](QObject* sender, bool first, bool isAnd, int, int, const QString& value,
                              QString& text) {
        EXPECT_EQ(sender, &dialog);
        calls.push_back("text " + std::to_string(first) + std::to_string(isAnd) + " " + value.toStdString());
        text.replace(QStringLiteral("Name"), QStringLiteral("upper(Name)"));
    };
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        Add(Window(d), 0, fcEqual, QStringLiteral("smith"));
        Add(Window(d), 0, fcLike, QStringLiteral("jo"), false);
        EXPECT_EQ(Rows(Window(d))[0], "AND|Name|equal|SMITH");
        Window(d).btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Expression().toStdString(), "(upper(Name) = 'SMITH') OR  (upper(Name) LIKE '%JO%')");
    // Both events run once per Add, value first, and the text event receives the changed value
    // without wildcards. There is no further call for OK. The digits are first and isAnd: "11"
    // opens the list, "00" is a later entry joined by OR.
    EXPECT_EQ(calls, (std::vector<std::string>{"value 0 0", "text 11 SMITH", "value 0 10", "text 00 JO"}));
}

TEST_F(FilterBuilderDialog, FailureInsideTheWindowPassesOnWithoutAfter)
{
    int after = 0;
    dialog.OnAfterExecute = [&](QObject*) { ++after; };
    // Thrown while the Add button's click is being handled. The handler's next line still runs, so
    // the failure is held back and leaves through Execute.
    dialog.OnValue = [](QObject*, int, int, QString&) { throw tavix::sys::Exception("value refused"); };
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFilterDialog"), [&](QDialog& d) {
        Add(Window(d), 0, fcEqual, QStringLiteral("x"));
        EXPECT_FALSE(d.isVisible()) << "the failure closed the window";
    });
    EXPECT_THROW(dialog.Execute(), tavix::sys::Exception);
    EXPECT_EQ(after, 0);

    // Without a dataset Execute must throw as well; no window is scripted for this call.
    TKVDBFilterDialog withoutDataset;
    EXPECT_THROW(withoutDataset.Execute(), tavix::sys::Exception);
}
