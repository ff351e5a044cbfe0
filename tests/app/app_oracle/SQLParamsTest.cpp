// The query variables of Oracle SQL: the scan as a table of statements, the
// type list, and the "Query parameters" dialog driven through the dialog
// service, checked against a dataset that records every call it gets.
#include "app/datasources/SQLParams.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/InplaceEdit.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <stdexcept>
#include <vector>

namespace tavix::app::testing {

namespace {

// A variable list as the Oracle dataset keeps it, logging each change.
class RecordingVariables : public TQueryVariables {
public:
    // With no text given, SQLText() is empty, which suits the tests that declare variables by hand
    // or expect nothing to ask.
    explicit RecordingVariables(QString sql = {}) : sql_(std::move(sql)) {}

    QString SQLText() const override { return sql_; }
    int VariableCount() const override { return int(variables_.size()); }
    QString VariableName(int index) const override { return variables_.at(index).name; }
    int VariableType(int index) const override { return variables_.at(index).code; }
    // With failDelete set it throws before touching anything, so both the variables and the log
    // stay as they were.
    void DeleteVariables() override
    {
        if (failDelete)
            throw std::runtime_error("Session is not connected");
        variables_.clear();
        log << "delete all";
    }
    // Declares a variable or retypes an existing one. Names are compared in their
    // QueryVariableName form, so "start" and ":START" are the same variable and no duplicate entry
    // can arise.
    void DeclareVariable(const QString& name, int typeCode) override
    {
        // Logged ahead of the search, so a retype leaves a "declare" entry just like a first
        // declaration.
        log << QString("declare %1 %2").arg(name).arg(typeCode);
        for (Variable& variable : variables_)
            if (QueryVariableName(variable.name) == QueryVariableName(name)) {
                // Only the code changes; the stored spelling and the position in the list stay,
                // which keeps the order seen by Declared() stable.
                variable.code = typeCode;
                return;
            }
        variables_.push_back({name, typeCode});
    }
    // The value is logged and not kept. A null value is written without quotes, so it can be told
    // apart from an empty string, logged as '', and from the text 'null'.
    void SetVariable(const QString& name, const QVariant& value) override
    {
        log << QString("set %1 %2").arg(name, value.isNull() ? QString("null") : "'" + value.toString() + "'");
    }

    // name:type pairs, e.g. ":NAME:String".
    QStringList Declared() const
    {
        // Pairs come in order of first declaration, so comparing the list also checks the order in
        // which the scan met the names.
        QStringList declared;
        for (const Variable& variable : variables_)
            declared << variable.name + ":" + VariableTypeItem(variable.code);
        return declared;
    }

    // Calls in the order they arrived. Reading methods leave no entry, so tests can compare the
    // whole list exactly.
    QStringList log;
    bool failDelete = false;

private:
    struct Variable {
        QString name;
        int code;
    };
    QString sql_;
    std::vector<Variable> variables_;
};

// The cast is unchecked, so it is valid only for a dialog that really is a TfrmSQLParams. The
// tests call it inside handlers registered for "frmSQLParams".
TfrmSQLParams& ParamsWindow(QDialog& dialog)
{
    return static_cast<TfrmSQLParams&>(dialog);
}

// Gives a cell's rectangle in window coordinates. CellRect is relative to the grid's viewport, so
// its corner is mapped before it can be compared with the geometry of the type list.
QRect CellOnDialog(TfrmSQLParams& window, int col, int row)
{
    const QRect cell = window.sgParams->CellRect(col, row);
    return QRect(window.sgParams->viewport()->mapTo(&window, cell.topLeft()), cell.size());
}

// Picks a type the way a user would: select the type cell, then choose from the list that appears
// over it. A failed ASSERT returns from this helper alone, and the calling test carries on.
void ChooseType(TfrmSQLParams& window, int row, const QString& item)
{
    window.sgParams->SetCol(1);
    window.sgParams->SetRow(row);
    ASSERT_TRUE(window.cbVarTypes->isVisible());
    const int index = window.cbVarTypes->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    window.cbVarTypes->setCurrentIndex(index);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the signal is
    // emitted by hand to make the window react.
    emit window.cbVarTypes->activated(index);
}

} // namespace

// An empty name stays empty instead of becoming a lone colon, and a colon already present is not
// doubled.
TEST(AppOracleQueryVariables, NamesAreUpperCasedBehindOneColon)
{
    EXPECT_EQ(QueryVariableName(""), "");
    EXPECT_EQ(QueryVariableName(":abc"), ":ABC");
    EXPECT_EQ(QueryVariableName("abc"), ":ABC");
    EXPECT_EQ(QueryVariableName("Start_1"), ":START_1");
}

TEST(AppOracleQueryVariables, ScanDeclaresTheVariablesOutsideQuotesAndComments)
{
    // Each expected entry is a name:type pair as built by Declared(), in order of first appearance
    // in the text.
    struct Case {
        const char* name;
        QString sql;
        QStringList expect;
    };
    // The three "opens nothing" cases pin a subtle rule: the character that ends a name is not
    // examined as the start of a quote or comment. In "select :a' :b from dual" the quote ends :A,
    // and :b is therefore still found. A colon followed by no name character, as in ":=" or "::",
    // declares nothing.
    const Case cases[] = {
        {"two names in mixed case", "select * from emp where ename = :name and hired > :Start",
         {":NAME:String", ":START:String"}},
        {"assignment declares nothing", "begin x := 1; end;", {}},
        {"assigned variable asked once", "begin x := :x; :x := x + 1; end;", {":X:String"}},
        {"names differing in case are one", "select :a, :A from dual", {":A:String"}},
        {"colon inside a quote", "select ':a' from dual where b = 'x:y'", {}},
        {"colon after a double hyphen", "select 1 from dual -- where a = :a", {}},
        {"colon in a block comment", "select /* :a */ 1 from dual", {}},
        {"variable after a block comment", "select /* :a */ :b from dual", {":B:String"}},
        {"variable after a line comment", "select 1 -- :a\r\nfrom dual where b = :b", {":B:String"}},
        {"line comment ended by a bare line feed", "select 1 -- :a\nfrom dual where b = :b", {":B:String"}},
        {"variable after a quote", "select 'it''s' || :b from dual", {":B:String"}},
        {"quote right after a name opens nothing", "select :a' :b from dual", {":A:String", ":B:String"}},
        {"double hyphen right after a name opens nothing", "select :a-- :b\nfrom dual",
         {":A:String", ":B:String"}},
        {"block comment mark right after a name opens nothing", "select :a/* :b */ from dual",
         {":A:String", ":B:String"}},
        {"dollar, hash and bytes from 128 in names", "select :a$b, :c#d, :élan2 from dual",
         {":A$B:String", ":C#D:String", ":ÉLAN2:String"}},
        {"variable ending the text", "select * from t where id = :id", {":ID:String"}},
        {"lone colons", "select a :: b, : c from t", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so names found in one text cannot hide a missing declaration
        // in the next.
        RecordingVariables dataSet(c.sql);
        ScanQueryVariables(dataSet);
        EXPECT_EQ(dataSet.Declared(), c.expect);
    }
}

TEST(AppOracleQueryVariables, DeclaringSkipsEmptyAndKnownNames)
{
    // "start" is stored without a colon and typed 12. ":START" then matches it and is skipped, so
    // the date type survives; "Name" is new and is declared as :NAME with the string code 5.
    RecordingVariables dataSet;
    dataSet.DeclareVariable("start", otDate);
    DeclareQueryVariable(dataSet, "");
    DeclareQueryVariable(dataSet, ":START");
    DeclareQueryVariable(dataSet, "Name");
    EXPECT_EQ(dataSet.log, QStringList({"declare start 12", "declare :NAME 5"}));
}

TEST(AppOracleQueryVariables, TypeListMapsItemsAndCodes)
{
    const QStringList items = {"Integer", "Float", "String", "Date", "Long", "LongRaw", "Cursor",
                               "CLOB", "BLOB", "BFile", "Reference", "Object"};
    // Parallel to items: the code at each index belongs to the item at the same index, and both
    // directions of the mapping are checked.
    const int codes[] = {3, 4, 5, 12, 8, 24, 116, 112, 113, 114, 110, 108};
    ASSERT_EQ(VariableTypeItems(), items);
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(VariableTypeCode(items[i]), codes[i]) << items[i].toStdString();
        EXPECT_EQ(VariableTypeItem(codes[i]), items[i]);
    }
    // Unknown input does not fail but falls back to the first item, Integer with code 3. Item
    // names are matched by case, so "string" is unknown too.
    EXPECT_EQ(VariableTypeItem(999), "Integer");
    EXPECT_EQ(VariableTypeCode("VARCHAR2"), 3);
    EXPECT_EQ(VariableTypeCode("string"), 3);
}

TEST(AppOracleQueryVariables, NothingToAskWithoutADataSetOrSQL)
{
    ui::DialogScript dialogs;
    EXPECT_FALSE(AskQueryVariables(nullptr));
    RecordingVariables empty;
    EXPECT_FALSE(AskQueryVariables(&empty));
    // The empty log shows that the call gives up before clearing the variable list.
    EXPECT_TRUE(empty.log.isEmpty());
}

TEST(AppOracleQueryVariables, ColonsOnlyInQuotesOrCommentsRunAtOnce)
{
    ui::DialogScript dialogs;  // any window would be a failure
    RecordingVariables dataSet("select 'a:b' from dual -- :c");
    EXPECT_TRUE(AskQueryVariables(&dataSet));
    // The old variables are still cleared before the scan. It finds none, so the answer is true
    // without asking.
    EXPECT_EQ(dataSet.log, QStringList({"delete all"}));
}

TEST(AppOracleQueryVariables, DialogAsksForEachVariableAsAString)
{
    RecordingVariables dataSet("select * from emp where ename = :name and hired > :Start");
    ui::DialogScript dialogs;
    // The handler has to be registered before AskQueryVariables, which opens the dialog and
    // returns only once it has closed.
    dialogs.ExpectWindow("frmSQLParams", [](QDialog& dialog) {
        TfrmSQLParams& window = ParamsWindow(dialog);
        EXPECT_EQ(window.windowTitle(), "Query parameters");
        EXPECT_EQ(window.btnOK->text(), "&OK");
        EXPECT_EQ(window.btnCancel->text(), "&Cancel");
        ui::TStringGrid& grid = *window.sgParams;
        // One heading row plus one row for each of the two variables.
        ASSERT_EQ(grid.RowCount(), 3);
        ASSERT_EQ(grid.ColCount(), 3);
        EXPECT_EQ(grid.FixedRows(), 1);
        EXPECT_EQ(grid.Rows(0), QStringList({"Parameter", "Type", "Value"}));
        EXPECT_EQ(grid.Rows(1), QStringList({":NAME", "String", ""}));
        EXPECT_EQ(grid.Rows(2), QStringList({":START", "String", ""}));
        EXPECT_EQ(grid.ColWidths(0), 82);
        EXPECT_EQ(grid.ColWidths(1), 97);
        EXPECT_EQ(grid.ColWidths(2), 103);
        EXPECT_TRUE(grid.Options().Contains(ui::TGridOption::goEditing));
        EXPECT_TRUE(grid.Options().Contains(ui::TGridOption::goAlwaysShowEditor));
        // On showing, the first variable's type cell holds the type list.
        EXPECT_EQ(grid.Col(), 1);
        EXPECT_EQ(grid.Row(), 1);
        EXPECT_TRUE(window.cbVarTypes->isVisible());
        EXPECT_EQ(window.cbVarTypes->geometry(), CellOnDialog(window, 1, 1));
        EXPECT_EQ(window.cbVarTypes->currentText(), "String");
        window.btnOK->click();
    });
    EXPECT_TRUE(AskQueryVariables(&dataSet));
    // The types were left alone, so neither variable is declared a second time. Values left blank
    // are set as null, not as empty strings.
    EXPECT_EQ(dataSet.log, QStringList({"delete all", "declare :NAME 5", "declare :START 5", "set :NAME null",
                                        "set :START null"}));
}

TEST(AppOracleQueryVariables, ChosenTypeIsDeclaredBeforeTheValueIsSet)
{
    RecordingVariables dataSet("select * from emp where ename = :name and hired > :Start");
    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmSQLParams", [](QDialog& dialog) {
        TfrmSQLParams& window = ParamsWindow(dialog);
        ui::TStringGrid& grid = *window.sgParams;
        ChooseType(window, 2, "Date");
        EXPECT_EQ(window.cbVarTypes->geometry(), CellOnDialog(window, 1, 2));
        // The list hides once a type is chosen, yet keeps its geometry, which is why the position
        // can still be checked above.
        EXPECT_FALSE(window.cbVarTypes->isVisible());
        EXPECT_EQ(grid.Cells(1, 2), "Date");
        EXPECT_EQ(grid.Cells(1, 1), "String");
        // The value typed into the first variable's cell editor.
        grid.SetCol(2);
        grid.SetRow(1);
        ASSERT_NE(grid.InplaceEditor(), nullptr);
        // Typed as keystrokes into the editor, unlike the second value, so the path from the
        // in-place editor to the stored value is covered as well.
        QTest::keyClicks(grid.InplaceEditor(), "SMITH");
        // Leaves the edited cell before OK is pressed, so the text must survive the move to
        // another row.
        grid.SetRow(2);
        grid.SetCells(2, 2, "2024-01-31");
        window.btnOK->click();
    });
    EXPECT_TRUE(AskQueryVariables(&dataSet));
    // Variables are stored row by row. :NAME keeps code 5 and only gets its value; :START goes
    // from 5 to 12, and the new declaration comes directly before its own value.
    EXPECT_EQ(dataSet.log, QStringList({"delete all", "declare :NAME 5", "declare :START 5", "set :NAME 'SMITH'",
                                        "declare :START 12", "set :START '2024-01-31'"}));
    EXPECT_EQ(dataSet.Declared(), QStringList({":NAME:String", ":START:Date"}));
}

TEST(AppOracleQueryVariables, EveryTypeItemIsStoredWithItsCode)
{
    for (const QString& item : VariableTypeItems()) {
        SCOPED_TRACE(item.toStdString());
        RecordingVariables dataSet("select :v from dual");
        // The window is never shown here; loading and storing are called directly on it.
        TfrmSQLParams window;
        window.LoadVariables(dataSet);
        window.sgParams->SetCells(1, 1, item);
        window.sgParams->SetCells(2, 1, "1");
        // Drops the entries made by loading, so that only the calls of StoreVariables are
        // compared.
        dataSet.log.clear();
        window.StoreVariables(dataSet);
        QStringList expect;
        // The scan already declared :V as String, so choosing that item is no change and brings no
        // new declaration.
        if (item != "String")
            expect << QString("declare :V %1").arg(VariableTypeCode(item));
        expect << "set :V '1'";
        EXPECT_EQ(dataSet.log, expect);
    }
}

TEST(AppOracleQueryVariables, CancelAndEscapeStopSilently)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        RecordingVariables dataSet("select :a from dual");
        ui::DialogScript dialogs;  // a message box would be a failure
        dialogs.ExpectWindow("frmSQLParams", [escape](QDialog& dialog) {
            TfrmSQLParams& window = ParamsWindow(dialog);
            // Gives the dialog something to lose, so the missing "set" entry in the log proves
            // that typed values are discarded.
            window.sgParams->SetCells(2, 1, "typed");
            if (escape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                window.btnCancel->click();
        });
        EXPECT_FALSE(AskQueryVariables(&dataSet));
        // The scan has run before the dialog opens, and cancelling does not undo it: the variables
        // stay declared, without values.
        EXPECT_EQ(dataSet.log, QStringList({"delete all", "declare :A 5"}));
    }
}

TEST(AppOracleQueryVariables, TypeListFollowsTheSelectedTypeCellAndKeepsTab)
{
    RecordingVariables dataSet("select :a, :b from dual");
    TfrmSQLParams window;
    window.LoadVariables(dataSet);
    // Changed before the window is shown, so the list must take its text from the cell when it
    // moves to row 2, not from the scanned type.
    window.sgParams->SetCells(1, 2, "CLOB");
    window.show();
    window.activateWindow();
    // Widgets receive keyboard focus only in an active window, so the focus checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.sgParams->SetRow(2);
    // Lets pending events run before geometry and focus are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.cbVarTypes->geometry(), CellOnDialog(window, 1, 2));
    EXPECT_EQ(window.cbVarTypes->currentText(), "CLOB");
    EXPECT_TRUE(window.cbVarTypes->hasFocus());
    // Tab would normally move the focus to another widget; the list has to keep it.
    QTest::keyClick(window.cbVarTypes, Qt::Key_Tab);
    EXPECT_TRUE(window.cbVarTypes->hasFocus());
    // Cells of other columns leave the list where it is.
    window.sgParams->SetCol(2);
    EXPECT_EQ(window.cbVarTypes->geometry(), CellOnDialog(window, 1, 2));
    // Returning to the type column must give the focus back to the list.
    window.sgParams->SetCol(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.cbVarTypes->hasFocus());
    const int bfile = window.cbVarTypes->findText("BFile");
    window.cbVarTypes->setCurrentIndex(bfile);
    emit window.cbVarTypes->activated(bfile);
    EXPECT_FALSE(window.cbVarTypes->isVisible());
    // With the list hidden, the focus goes to the grid, so keyboard input stays in the table.
    EXPECT_TRUE(window.sgParams->hasFocus());
    EXPECT_EQ(window.sgParams->Cells(1, 2), "BFile");
    window.hide();
}

TEST(AppOracleQueryVariables, LoadFailureShowsItsMessage)
{
    RecordingVariables dataSet("select :a from dual");
    // Set before loading, because the exception comes from the clearing that LoadVariables does
    // first.
    dataSet.failDelete = true;
    ui::DialogScript dialogs;
    // The exception must not leave LoadVariables: its text appears as an error message, which the
    // script answers with OK.
    dialogs.ExpectMessage(ui::TMsgDlgType::mtError, "Session is not connected", ui::TModalResult::mrOk);
    TfrmSQLParams window;
    window.LoadVariables(dataSet);
    // The grid still has its heading and one further row, although no variable was loaded.
    EXPECT_EQ(window.sgParams->RowCount(), 2);
}

} // namespace tavix::app::testing
