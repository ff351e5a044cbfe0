// The "Queries" page through a small test layer: history and Run, the
// generators with their names, the pop-up's states and commands, completion,
// query files, and the builder and scheme hand-offs.
#include "app/datasources/ChildDS.h"
#include "app/handoffs/Handoffs.h"
#include "app/program/ProgramRandom.h"
#include "app/handoffs/QueryHandoffs.h"
#include "app/datasources/SQLPageText.h"
#include "controls/querybuilder/DatabaseScheme.h"
#include "controls/querybuilder/SchemaDesignArea.h"
#include "controls/querybuilder/SchemaItem.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/SynCompletion.h"
#include "platform/ui/SynEdit.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <random>

namespace tavix::app::testing {

namespace {

// Stands in for a data source: items and field names come from plain lists, and a run only notes
// the text. The page's own logic stays that of TfrmDBChild, which is what the tests look at.
class QueryLayer : public TfrmDBChild {
public:
    // The set passed here is what Overrides reports, so a test can take away an ability such as
    // running SQL.
    explicit QueryLayer(TDBChildOps ops = {TDBChildOp::opFillItemList, TDBChildOp::opExecuteSQL}) : FOps(ops)
    {
        // In the constructor's body FOps is already set and virtual calls reach this class.
        // Neither holds yet while the base class is being constructed.
        SetConnected(true);
    }
    TDBChildOps Overrides() const override { return FOps; }
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override
    {
        // The items are added before the base method gets the list, so it sees them already in
        // place.
        List << Items;
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
    }
    void FillMetadata(const QString& ItemName, int Tab, QStringList* List) override
    {
        // Only tab 0 supplies field names, and only when a list is given. An item not in the map
        // adds nothing.
        if (List && Tab == 0)
            *List << Fields.value(ItemName);
        TfrmDBChild::FillMetadata(ItemName, Tab, List);
    }
    // Notes the whole editor text, so a test can count the runs.
    void ExecuteSQL() override { Executed << memoSQL->Text(); }
    // "LineNo" differs from both its lower and its upper form and is quoted, while "qty" and
    // "ORDERS" fall through to the base rule.
    QString SQLName(const QString& Name) const override
    {
        // A dialect that folds unquoted names to lower case keeps a mixed-case name by quoting it.
        if (FoldsCase && Name != Name.toLower() && Name != Name.toUpper())
            return '"' + Name + '"';
        return TfrmDBChild::SQLName(Name);
    }

    // Opens a table with the given fields as the table data.
    void OpenTable(const QString& item, const QList<std::tuple<const char*, db::TFieldType, int, bool>>& fields)
    {
        Items = {item};
        // The window owns the data set and dSrcSysInfo gets only a plain pointer to it, so Table
        // has to stay as long as the source uses it.
        Table = std::make_unique<db::TCachedDataSet>();
        for (const auto& [name, type, size, required] : fields)
            Table->FieldDefs().Add(name, type, size, required);
        // The field definitions have to be complete before the data set is created from them.
        Table->CreateDataSet();
        dSrcSysInfo.SetDataSet(Table.get());
        // Comes last, when both the item list and the data set are in place for it to find.
        rgDBIServerClick();
    }

    QStringList Items;
    QMap<QString, QStringList> Fields;
    QStringList Executed;
    bool FoldsCase = false;
    std::unique_ptr<db::TCachedDataSet> Table;

private:
    TDBChildOps FOps;
};

// Restores the hand-offs a test replaces.
struct HandoffsGuard {
    // The copy is taken on construction and written back on destruction, also when an ASSERT
    // leaves the test early. Declare the guard before the first change to the hand-offs, or the
    // change itself is what gets restored.
    THandoffs saved = Handoffs();
    ~HandoffsGuard() { Handoffs() = saved; }
};

} // namespace

// --- History and Run ---

TEST(AppSqlpageHistory, RunBackEditRunOverwritesWithoutGrowing)
{
    QueryLayer window;
    window.memoSQL->SetLines({"SELECT 1"});
    window.btnRunSQLClick();
    window.memoSQL->SetLines({"SELECT 2"});
    window.btnRunSQLClick();
    // An ASSERT is used because entries are read by index further down, which a shorter history
    // would not allow.
    ASSERT_EQ(window.History.size(), 2);
    EXPECT_EQ(window.HistoryIndex, 1);
    EXPECT_TRUE(window.btnBack->isEnabled());
    // A run also brings the queries page to the front.
    EXPECT_EQ(window.tsInfo->currentIndex(), itQueries);
    EXPECT_EQ(window.pcNotebook->currentWidget(), window.tsQueries);

    // Back moves from entry 1 to entry 0, and with nothing before that the button goes off.
    window.btnBackClick();
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"SELECT 1"}));
    EXPECT_FALSE(window.btnBack->isEnabled());
    // Running while entry 0 is current replaces that entry and leaves entry 1 alone, so the
    // history stays at two.
    window.memoSQL->SetLines({"SELECT 1 + 1"});
    window.btnRunSQLClick();
    ASSERT_EQ(window.History.size(), 2);
    EXPECT_EQ(window.History[0], QStringList({"SELECT 1 + 1"}));
    EXPECT_EQ(window.History[1], QStringList({"SELECT 2"}));
    // All three runs reached the layer, although the history holds two entries.
    EXPECT_EQ(window.Executed.size(), 3);
}

TEST(AppSqlpageHistory, ForwardPastTheLastEmptiesTheEditor)
{
    QueryLayer window;
    window.memoSQL->SetLines({"SELECT 1"});
    window.btnRunSQLClick();
    // Forward is on even at the newest entry, because one step beyond it lies an empty editor for
    // a new query.
    EXPECT_TRUE(window.btnForward->isEnabled());
    window.btnForwardClick();
    EXPECT_TRUE(window.memoSQL->Lines().isEmpty());
    EXPECT_FALSE(window.btnForward->isEnabled());
    EXPECT_TRUE(window.btnBack->isEnabled());
    // From the empty place Back returns to the last entry and does not skip it.
    window.btnBackClick();
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"SELECT 1"}));
}

TEST(AppSqlpageHistory, BlankTextAddsNothingAndRunsNothing)
{
    QueryLayer window;
    // Spaces, tabs and line breaks alone count as blank, just like no text at all.
    for (const QString& text : {QString(), QString("   \n\t\n")}) {
        window.memoSQL->SetText(text);
        window.btnRunSQLClick();
    }
    EXPECT_TRUE(window.History.isEmpty());
    // With an empty history the index is -1, not 0.
    EXPECT_EQ(window.HistoryIndex, -1);
    EXPECT_TRUE(window.Executed.isEmpty());
    EXPECT_FALSE(window.btnBack->isEnabled());
    EXPECT_FALSE(window.btnForward->isEnabled());
}

TEST(AppSqlpageHistory, RunIsDisabledWhereTheLayerRunsNoSql)
{
    QueryLayer window({TDBChildOp::opFillItemList});
    EXPECT_FALSE(window.btnRunSQL->isEnabled());
    window.memoSQL->SetLines({"SELECT 1"});
    window.pmSQLPopup();
    EXPECT_FALSE(window.miRunSQL->isEnabled());
    // The handler is called directly, past the disabled menu item, to show that the command itself
    // does nothing either.
    window.pmSQLClick(window.miRunSQL);
    EXPECT_TRUE(window.History.isEmpty());
    // The same page with the default set has the button on, so the check above depends on the
    // missing ability alone.
    QueryLayer runs;
    EXPECT_TRUE(runs.btnRunSQL->isEnabled());
}

// --- Generators ---

TEST(AppSqlpageGenerators, GoldenTextsForOneAndManyFields)
{
    QueryLayer window;
    window.OpenTable("ORDERS", {{"ID", db::TFieldType::ftInteger, 0, true}});
    window.btnSelectClick(nullptr);
    // The blanks at the ends of "SELECT * " and "WHERE " belong to the expected text, while the
    // DELETE form writes WHERE without one. The comparison is exact.
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"SELECT * ", "FROM ORDERS"}));
    // The argument picks the form: 1 is the asterisk with conditions, 2 the field list, and 3 the
    // field list with conditions.
    window.miSelectAsteriskClick(1);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"SELECT * ", "FROM ORDERS", "WHERE ", "      (ID = <ID>)"}));
    window.btnDeleteClick(nullptr);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"DELETE FROM ORDERS", "WHERE", "      (ID = <ID>)"}));

    // Four fields show what one cannot: commas between fields but not after the last, and AND in
    // front of every condition but the first. The six blanks of the first condition match the
    // width of "  AND ", so the brackets line up.
    window.OpenTable("ORDERS", {{"ID", db::TFieldType::ftInteger, 0, true},
                                   {"CUSTOMER", db::TFieldType::ftString, 30, false},
                                   {"CODE", db::TFieldType::ftFixedChar, 4, true},
                                   {"TOTAL", db::TFieldType::ftFloat, 0, false}});
    // In the CREATE case a size is written for the two character fields only, and the required
    // flag decides between NOT NULL and NULL: CODE, with size 4 and required, becomes FIXEDCHAR(4)
    // NOT NULL.
    const struct {
        std::function<void()> run;
        QStringList lines;
    } cases[] = {
        {[&] { window.miSelectAsteriskClick(2); },
            {"SELECT ID, CUSTOMER, CODE, TOTAL", "FROM ORDERS"}},
        {[&] { window.miSelectAsteriskClick(3); },
            {"SELECT ID, CUSTOMER, CODE, TOTAL", "FROM ORDERS", "WHERE ", "      (ID = <ID>)",
                "  AND (CUSTOMER = <CUSTOMER>)", "  AND (CODE = <CODE>)", "  AND (TOTAL = <TOTAL>)"}},
        {[&] { window.btnUpdateClick(nullptr); },
            {"UPDATE ORDERS", "SET ", "   ID = <ID>,", "   CUSTOMER = <CUSTOMER>,", "   CODE = <CODE>,",
                "   TOTAL = <TOTAL>", "WHERE", "      (ID = <ID>)", "  AND (CUSTOMER = <CUSTOMER>)",
                "  AND (CODE = <CODE>)", "  AND (TOTAL = <TOTAL>)"}},
        {[&] { window.btnInsertClick(nullptr); },
            {"INSERT INTO ORDERS", "   (ID, CUSTOMER, CODE, TOTAL)", "VALUES",
                "   (<ID>, <CUSTOMER>, <CODE>, <TOTAL>)"}},
        {[&] { window.btnCreateClick(nullptr); },
            {"CREATE TABLE ORDERS (", "   ID INTEGER NOT NULL,", "   CUSTOMER CHAR(30) NULL,",
                "   CODE FIXEDCHAR(4) NOT NULL,", "   TOTAL FLOAT NULL", ")"}},
    };
    for (const auto& c : cases) {
        // The old text is there to show that a generator replaces the editor's content and does
        // not add to it.
        window.memoSQL->SetLines({"old text"});
        c.run();
        EXPECT_EQ(window.memoSQL->Lines(), c.lines);
    }
}

TEST(AppSqlpageGenerators, OddNamesAreQuotedInStatementsAndBareInCaptions)
{
    // A blank, a leading digit, a leading underscore or a quote inside makes a name need quotes,
    // and an inner quote is doubled. Mixed case alone does not, and an empty name stays empty.
    const struct {
        const char* name;
        const char* written;
    } cases[] = {{"order lines", "\"order lines\""}, {"2024sales", "\"2024sales\""}, {"_tmp", "\"_tmp\""},
        {"say\"hi\"", "\"say\"\"hi\"\"\""}, {"Orders", "Orders"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(QuotedName(c.name), c.written) << c.name;

    QueryLayer window;
    window.OpenTable("order lines", {{"line no", db::TFieldType::ftInteger, 0, true}});
    // The column is quoted but its placeholder keeps the bare name, as in "line no" compared with
    // <line no>.
    window.miSelectAsteriskClick(3);
    EXPECT_EQ(window.memoSQL->Lines(),
              QStringList({"SELECT \"line no\"", "FROM \"order lines\"", "WHERE ", "      (\"line no\" = <line no>)"}));
    window.btnCreateClick(nullptr);
    EXPECT_EQ(window.memoSQL->Lines().first(), "CREATE TABLE \"order lines\" (");
    // The captions are filled in when the menu opens, so the handler has to run before they are
    // read. They show the table name without quotes.
    window.pmSelectSQLPopup();
    EXPECT_EQ(window.miSelectAsterisk->text(), "select * from order lines");
    EXPECT_EQ(window.miSelectAsteriskWhere->text(), "select * from order lines where <fields>");
    EXPECT_EQ(window.miSelectFields->text(), "select <field list> from order lines");
    EXPECT_EQ(window.miSelectWhere->text(), "select <field list> from order lines where <fields>");
}

TEST(AppSqlpageGenerators, CaseFoldingDialectQuotesMixedCaseNames)
{
    QueryLayer window;
    // The dialect is switched on before the table opens, so that no name is written under the
    // other rule.
    window.FoldsCase = true;
    window.OpenTable("OrderLines", {{"LineNo", db::TFieldType::ftInteger, 0, true},
                                       {"qty", db::TFieldType::ftInteger, 0, false}});
    window.btnDeleteClick(nullptr);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"DELETE FROM \"OrderLines\"", "WHERE",
                                           "      (\"LineNo\" = <LineNo>)", "  AND (qty = <qty>)"}));
}

TEST(AppSqlpageGenerators, UnreadableFieldsAndAnEmptyItemList)
{
    QueryLayer window;
    window.OpenTable("T", {{"A", db::TFieldType::ftInteger, 0, false}});
    // Taking the data set away leaves the table known but its fields unknown. The generators then
    // still write the frame of the statement, with empty lists.
    window.dSrcSysInfo.SetDataSet(nullptr);
    window.btnInsertClick(nullptr);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"INSERT INTO T", "   ()", "VALUES", "   ()"}));
    window.btnCreateClick(nullptr);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"CREATE TABLE T (", ")"}));

    QueryLayer empty;
    empty.rgDBIServerClick();
    empty.memoSQL->SetLines({"kept"});
    // Without a current item the generators must leave the editor alone. The lambdas are wrapped
    // in std::function because a braced list needs elements of one type.
    for (const auto& run : {std::function<void()>([&] { empty.btnSelectClick(nullptr); }),
             std::function<void()>([&] { empty.btnUpdateClick(nullptr); }),
             std::function<void()>([&] { empty.btnCreateClick(nullptr); })})
        run();
    EXPECT_EQ(empty.memoSQL->Lines(), QStringList({"kept"}));
    empty.pmSelectSQLPopup();
    // With no table the caption simply ends after its blank.
    EXPECT_EQ(empty.miSelectAsterisk->text(), "select * from ");
}

// --- Pop-up menu ---

TEST(AppSqlpagePopup, StatesFollowEditorClipboardAndHistory)
{
    QueryLayer window;
    // The clipboard is shared by the whole application, so text left by an earlier test could
    // switch Paste on.
    QApplication::clipboard()->clear();
    // The item states are worked out when the pop-up opens, which is why the test calls this
    // before each look at them.
    window.pmSQLPopup();
    for (QAction* item : {window.miUndo, window.miRedo, window.miCut, window.miCopy, window.miPaste, window.miClear,
             window.miSelectAll, window.miSaveAs, window.miRunSQL, window.miPriorSQL, window.miNextSQL})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();

    window.memoSQL->SetLines({"SELECT 1", "FROM t"});
    // Lines and columns count from 0 here: column 7 to 8 of "SELECT 1" is the digit, and replacing
    // it gives Undo something to take back.
    window.memoSQL->SetSelection(0, 7, 0, 8);
    window.memoSQL->SetSelText("2");  // an edit to undo
    // Columns 0 to 6 cover the word SELECT, which Cut is expected to put on the clipboard further
    // down.
    window.memoSQL->SetSelection(0, 0, 0, 6);
    QApplication::clipboard()->setText("x");
    window.pmSQLPopup();
    for (QAction* item : {window.miUndo, window.miCut, window.miCopy, window.miPaste, window.miClear,
             window.miSelectAll, window.miSaveAs, window.miRunSQL})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_FALSE(window.miRedo->isEnabled());

    window.pmSQLClick(window.miCut);
    EXPECT_EQ(QApplication::clipboard()->text(), "SELECT");
    // Undoing the cut is what gives Redo something to do.
    window.pmSQLClick(window.miUndo);
    window.pmSQLPopup();
    EXPECT_TRUE(window.miRedo->isEnabled());
    window.btnRunSQLClick();
    window.pmSQLPopup();
    // After a single run the menu follows the same rule as the buttons: there is a step forward to
    // an empty editor, but none back.
    EXPECT_TRUE(window.miNextSQL->isEnabled());
    EXPECT_FALSE(window.miPriorSQL->isEnabled());
    window.pmSQLClick(window.miClear);
    EXPECT_TRUE(window.memoSQL->Lines().isEmpty());
}

TEST(AppSqlpagePopup, CopyAsPutsTheFormOnTheClipboard)
{
    QueryLayer window;
    window.memoSQL->SetLines({"SELECT 'it''s'"});
    // Each item carries the tag of its form in its data, so the loop needs no list of its own and
    // takes in any form added to the submenu.
    for (QAction* item : window.miCopyAs->actions()) {
        window.pmSQLClick(item);
        EXPECT_EQ(QApplication::clipboard()->text(),
                  CopyAsStringLiteral({"SELECT 'it''s'"}, item->data().toInt()))
            << item->objectName().toStdString();
    }
    window.memoSQL->Clear();
    // With an empty editor the clipboard gets the start text alone, and the previous content does
    // not stay.
    window.pmSQLClick(window.miCopyAs->findChild<QAction*>("miCopyAsCSharpString"));
    EXPECT_EQ(QApplication::clipboard()->text(), "String varSQL = ");
    window.memoSQL->SetLines({"a'b"});
    window.pmSQLClick(window.miCopyAs->findChild<QAction*>("miCopyAsPascalString"));
    EXPECT_EQ(QApplication::clipboard()->text(), "'a''b'\r\n");
}

// --- Completion ---

TEST(AppSqlpageCompletion, PartsPaintingAndInsertedText)
{
    // The name may hold blanks itself: it runs from after the first word up to the blank before
    // the bracket, so "ORDER NO" stays in one piece.
    const TCompletionParts parts = CompletionParts("field ORDER NO (INTEGER)");
    EXPECT_EQ(parts.Lead, "field ");
    EXPECT_EQ(parts.Name, "ORDER NO");
    EXPECT_EQ(parts.Rest, " (INTEGER)");
    // The inserted text is the name with one blank after it, ready for the next word.
    EXPECT_EQ(CompletionInsertText("field CUSTOMER (CHAR)"), "CUSTOMER ");

    QueryLayer window;
    window.OpenTable("T", {{"CUSTOMER", db::TFieldType::ftString, 20, false},
                              {"ID", db::TFieldType::ftInteger, 0, true}});
    // The entries name the type without its size: a string field of 20 shows as CHAR.
    EXPECT_EQ(window.FieldCompletions(), QStringList({"field CUSTOMER (CHAR)", "field ID (INTEGER)"}));
    ui::TSynCompletionProposal& proposal = *window.SynCompletionProposal;
    EXPECT_EQ(proposal.NbLinesInWindow, 6);
    EXPECT_EQ(proposal.Width, 262);
    EXPECT_EQ(proposal.ShortCut, QKeySequence("Ctrl+Space"));

    // The name is drawn bold: the painted entry reaches further right than the same text drawn plain.
    auto rightmost = [](const QImage& image) {
        // An image with nothing drawn on it gives -1.
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    right = std::max(right, x);
        return right;
    };
    QImage painted(400, 20, QImage::Format_ARGB32);
    painted.fill(Qt::white);
    // Copied after the fill, so both images start out white and differ only in what is painted
    // next.
    QImage plain = painted;
    {
        QPainter painter(&painted);
        window.SynCompletionProposalPaintItem("field CUSTOMER (CHAR)", painter, painted.rect(), false);
    }
    {
        QPainter painter(&plain);
        // The plain text uses the editor's font and starts 2 pixels in, so that the weight of the
        // name accounts for the difference in width.
        painter.setFont(window.memoSQL->font());
        painter.drawText(QRect(2, 0, 398, 20), Qt::AlignLeft | Qt::AlignVCenter, "field CUSTOMER (CHAR)");
    }
    EXPECT_GT(rightmost(painted), rightmost(plain));
    // Guards the comparison above, which would also hold if the plain text had not been drawn at
    // all.
    EXPECT_GT(rightmost(plain), 0);

    window.memoSQL->SetLines({"SELECT CU"});
    // The caret counts from 1: "SELECT CU" has 9 characters, so column 10 is just behind the U.
    window.memoSQL->SetCaretXY(10, 1);
    EXPECT_EQ(proposal.ItemList, window.FieldCompletions());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, " ");
    // The key goes to the inner editor widget, so the shortcut itself is tested and not just
    // Execute.
    QApplication::sendEvent(window.memoSQL->Editor(), &press);
    ASSERT_TRUE(proposal.Active());
    // Both fields are listed although only one begins with CU. Accepting the first entry replaces
    // the typed CU and adds the blank.
    EXPECT_EQ(proposal.Form()->count(), 2);
    proposal.Accept(0);
    EXPECT_FALSE(proposal.Active());
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"SELECT CUSTOMER "}));

    // Columns count characters, not bytes: text before the token may be any script.
    window.memoSQL->SetLines({QString::fromUtf8("SELECT 'Zürich', (ID")});
    // The line has 20 characters but 21 bytes in UTF-8, so a count in bytes would put the caret in
    // front of the D. The bracket before ID is not part of the token and stays.
    window.memoSQL->SetCaretXY(21, 1);
    proposal.Execute();
    proposal.Accept(1);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({QString::fromUtf8("SELECT 'Zürich', (ID ")}));
}

// --- Query files ---

TEST(AppSqlpageFiles, SaveThenLoadRoundTripAndAWindows1252File)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.path() + "/query.sql";
    QueryLayer window;
    // The empty line and the non-ASCII letter are what a careless round trip would lose.
    const QStringList lines{"SELECT 'Zürich' AS city", "", "FROM t"};
    window.memoSQL->SetLines(lines);
    {
        // The dialog script lives in its own block, so it is gone before the next one is set up.
        ui::DialogScript dialogs;
        dialogs.ExpectSaveFile("Save query", saved);
        window.pmSQLClick(window.miSaveAs);
    }
    // The dialog's start directory follows the file just saved, and the load below does the same
    // for its own dialog.
    EXPECT_EQ(window.SaveDlg.InitialDir(), dir.path());
    window.memoSQL->Clear();
    // Cleared on purpose, so that the check after the load shows that loading sets it.
    window.memoSQL->SetModified(false);
    {
        ui::DialogScript dialogs;
        dialogs.ExpectOpenFile("Load query", {saved});
        window.pmSQLClick(window.miLoad);
    }
    EXPECT_EQ(window.memoSQL->Lines(), lines);
    EXPECT_TRUE(window.memoSQL->Modified());
    EXPECT_EQ(window.OpenDlg.InitialDir(), dir.path());

    const QString legacy = dir.path() + "/legacy.sql";
    {
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // In Windows-1252 these bytes are the u with two dots and the euro sign, but they do not
        // form valid UTF-8, so the reader has to recognise the older encoding. The line break at
        // the end must not add an empty third line.
        file.write("SELECT 'Z\xFCrich \x80' FROM t\r\nWHERE 1=1\r\n");
    }
    ui::DialogScript dialogs;
    dialogs.ExpectOpenFile("Load query", {legacy});
    window.pmSQLClick(window.miLoad);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({QString::fromUtf8("SELECT 'Zürich €' FROM t"), "WHERE 1=1"}));
}

TEST(AppSqlpageFiles, UnreadableFileReachesTheCaller)
{
    // The file functions report a bad path by throwing and show no message themselves, so the
    // caller decides what the user sees.
    EXPECT_THROW(ReadQueryFile("/nonexistent/dir/q.sql"), std::exception);
    EXPECT_THROW(WriteQueryFile("/nonexistent/dir/q.sql", {"x"}), std::exception);
}

// --- Builder and scheme ---

TEST(AppSqlpageBuilder, OkPutsTheBuildInTheEditorAndKeepsItForNextTime)
{
    HandoffsGuard guard;
    QStringList given;
    QStringList tables;
    // The first call of the builder is confirmed and the second cancelled. The list is used up by
    // then, so a third call would have no answer.
    QList<bool> answers{true, false};
    Handoffs().SQLBuilder = [&](TSQLBuilderRequest& request) {
        given << request.SQL;
        request.Source.GetItemList(tables);
        const bool ok = answers.takeFirst();
        if (ok)
            request.SQL = "SELECT *\r\nFROM ORDERS";
        else
            request.SQL = "never used";
        return ok;
    };
    QueryLayer window;
    window.Items = {"ORDERS", "ITEMS"};
    // Items was set by hand, so the commands have to be brought up to date before their state is
    // read.
    window.UpdateItemCommands();
    EXPECT_TRUE(window.miSQLBuilder->isEnabled());
    window.memoSQL->SetLines({"the editor's text is not passed"});
    // Starts on another tab to show that a confirmed build switches to the queries.
    window.tsInfo->setCurrentIndex(itData);
    window.miSQLBuilderClick(nullptr);
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"SELECT *", "FROM ORDERS"}));
    EXPECT_EQ(window.tsInfo->currentIndex(), itQueries);
    EXPECT_EQ(tables, QStringList({"ORDERS", "ITEMS"}));
    window.memoSQL->SetLines({"edited"});
    window.miSQLBuilderClick(nullptr);
    // The first request is empty although the editor held text, and the second holds the last
    // confirmed build, not the editor's "edited".
    EXPECT_EQ(given, QStringList({"", "SELECT *\r\nFROM ORDERS"}));
    EXPECT_EQ(window.memoSQL->Lines(), QStringList({"edited"}));
    EXPECT_EQ(window.SQLBuilderText(), "SELECT *\r\nFROM ORDERS");

    // The hand-off is taken away before the second window is made, which then starts with the
    // command off.
    Handoffs().SQLBuilder = nullptr;
    QueryLayer without;
    EXPECT_FALSE(without.miSQLBuilder->isEnabled());
    without.miSQLBuilderClick(nullptr);  // nothing runs, nothing is asked
}

TEST(AppSqlpageScheme, SeededSchemeShowsEveryTableWithItsFields)
{
    HandoffsGuard guard;
    // Installed after the guard has copied the old hand-offs, so they come back when the test
    // ends.
    InstallQueryHandoffs();
    QueryLayer window;
    window.Items = {"CUSTOMERS", "ORDERS"};
    window.Fields = {{"CUSTOMERS", {"ID", "NAME"}}, {"ORDERS", {"ID", "CUST_ID", "TOTAL"}}};
    SeedProgramRandom(42);
    // A second generator with the same seed repeats the program's draws. It matches only if the
    // program draws from the same distribution, left before top, table by table.
    std::mt19937 expected(42);
    QList<QPoint> places;
    for (int i = 0; i < 2; ++i) {
        // The left value is drawn in a statement of its own because C++ does not fix the order in
        // which function arguments are evaluated.
        const int left = int(std::uniform_int_distribution<std::int64_t>(0, 99)(expected));
        places << QPoint(left, int(std::uniform_int_distribution<std::int64_t>(0, 99)(expected)));
    }
    ui::DialogScript dialogs;
    // The window is expected before ShowScheme is called, as the checks run while the dialog is
    // open and end by accepting it.
    dialogs.ExpectWindow("frmDBScheme", [&](QDialog& dialog) {
        auto& form = static_cast<controls::TfrmDBScheme&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Database scheme");
        EXPECT_EQ(form.size(), QSize(696, 480));
        controls::TSchemaDesignArea& area = *form.sdaDB;
        ASSERT_EQ(area.ItemCount(), 2);
        const int fieldCounts[] = {2, 3};
        for (int i = 0; i < 2; ++i) {
            const controls::TSchemaItem* item = area.GetItem(i);
            EXPECT_EQ(item->Caption(), window.Items[i]);
            EXPECT_EQ(item->pos(), places[i]);
            EXPECT_EQ(item->SubItemCount(), fieldCounts[i] + 2);
            // Each table shows two rows besides its fields, at 16 pixels a row plus 20: CUSTOMERS
            // with 2 fields is 84 high and ORDERS with 3 is 100.
            EXPECT_EQ(item->ClientRect().height(), 16 * (fieldCounts[i] + 2) + 20);
        }
        // Index 1 is the second field, so the two additional rows do not come before the fields.
        EXPECT_EQ(area.GetItem(1)->GetSubItem(1)->Caption(), "CUST_ID");
        dialog.accept();
    });
    window.ShowScheme();
}

TEST(AppSqlpageScheme, NoTablesGiveAnEmptyWindow)
{
    HandoffsGuard guard;
    InstallQueryHandoffs();
    QueryLayer window;
    ui::DialogScript dialogs;
    // The window still opens when there is nothing to show; the script expects it by name and
    // closes it.
    dialogs.ExpectWindow("frmDBScheme", [](QDialog& dialog) {
        EXPECT_EQ(static_cast<controls::TfrmDBScheme&>(dialog).sdaDB->ItemCount(), 0);
        dialog.reject();
    });
    window.ShowScheme();
}

} // namespace tavix::app::testing
