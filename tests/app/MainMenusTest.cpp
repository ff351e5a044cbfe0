// The main window's menu and tool-bar tables: every named item with its
// caption, shortcut, image and tag, in the order the menus show them.
#include "MainWindowFixture.h"

#include "app/log/ExceptionLog.h"
#include "controls/AngleLabel.h"

#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace tavix::app::testing {

namespace {

// Expected state of one menu action. MenuTablesHoldEveryItemInOrder walks the rows beside the
// menu's live actions and compares field by field; for a "-" row only the name is read and the
// other fields are filler.
struct MenuRow {
    const char* name;
    const char* caption;
    // Parsed through QKeySequence before the comparison, so "Alt+X" is matched as a key
    // combination and not as text.
    const char* shortcut;
    // Expected "imageIndex" property; -1 means that the action must not report an index, and from
    // 0 up the action must also have an icon.
    int image;
    // Compared with data().toInt(), which is 0 for an action without data, so a 0 here also
    // matches an action whose data was never set.
    int tag;
};

// The items of one menu in order; "-" stands for a separator.
struct MenuTable {
    // Object name for findChild. A submenu such as miAutoSQL appears twice: as a row of its parent
    // menu and as the menu of its own table.
    const char* menu;
    const char* caption;
    // The size must equal the number of actions in the menu, separators included, so a new menu
    // item needs a new row at the same position.
    std::vector<MenuRow> items;
};

const std::vector<MenuTable>& MenuTables()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<MenuTable> tables = {
        {"miDatasources", "&Datasources",
            {{"miOpen", "&Open", "", 8, 0}, {"miReopen", "&Reopen", "", -1, 0}, {"miClose", "&Close", "", -1, 0},
                {"-", "", "", -1, 0}, {"miProperties", "Connection properties...", "", 9, 0},
                {"miBDEConfig", "BDE Information...", "", 10, 0}, {"-", "", "", -1, 0},
                {"miExit", "&Exit", "Alt+X", 7, 0}}},
        {"miView", "&View",
            {{"miViewTables", "Tables", "", -1, 0}, {"miViewSP", "Stored procedures", "", -1, 1},
                {"miViewFiles", "Files", "", -1, 2}, {"miViewFunctions", "Functions", "", -1, 3}}},
        {"miViewTables", "Tables",
            {{"miData", "&Data", "", -1, 0}, {"-", "", "", -1, 0}, {"miFields", "Fields", "", -1, 2},
                {"miIndices", "Indices", "", -1, 3}, {"miChecks", "Checks", "", -1, 4},
                {"miReferences", "References", "", -1, 5}, {"miSecurity", "Security", "", -1, 6},
                {"miFamily", "Family", "", -1, 7}}},
        {"miTools", "&Tools",
            {{"miObjectExplorer", "Object Explorer", "", 13, 0}, {"miSQLBuilder", "Visual SQL Builder", "Ctrl+B", 20, 0},
                {"miDBScheme", "Database scheme", "", 35, 0}, {"miAutoSQL", "Auto SQL", "", -1, 0},
                {"-", "", "", -1, 0}, {"miDataFillOut", "Data fill out", "", -1, 0}, {"miPlugIns", "PlugIns", "", 19, 0},
                {"-", "", "", -1, 0}, {"miReopenManager", "Recent manager", "", -1, 0},
                {"miOptions", "&Preferences...", "", -1, 0}}},
        {"miAutoSQL", "Auto SQL",
            {{"miAutoSelect", "SELECT-statement", "", 29, 1}, {"miAutoUpdate", "UPDATE-statement", "", 30, 2},
                {"miAutoDelete", "DELETE-statement", "", 31, 3}, {"miAutoInsert", "INSERT-statement", "", 32, 4},
                {"-", "", "", -1, 0}, {"miAutoCreateTable", "CREATE TABLE", "", 33, 5}}},
        {"miWindow", "&Window",
            {{"miCascade", "&Cascade", "", 15, 0}, {"miTileHorizontal", "Tile &Horizontal", "", 18, 0},
                {"miTileVertical", "Tile &Vertical", "", 17, 0}, {"-", "", "", -1, 0},
                {"miArrangeIcons", "&Arrange Icons", "", 14, 0}, {"miMinimizeAll", "&Minimize All", "", 16, 0},
                {"-", "", "", -1, 0}}}, // heads the list of open windows
        {"miHelp", "&Help",
            {{"miTips", "Daily tips...", "", 12, 0}, {"-", "", "", -1, 0},
                {"miVorlane", "&Vorlane Software home page", "", -1, 0}, {"miTavix", "Tavix home &page", "", -1, 0},
                {"-", "", "", -1, 0}, {"miTavixUpdate", "Download a new version from internet...", "", -1, 0},
                {"miTavixDirect", "Online news (Tavix Direct)...", "", -1, 0}, {"-", "", "", -1, 0},
                {"miAbout", "&About ...", "", 11, 0}}},
    };
    return tables;
}

// Expected state of one tool-bar action, read the same way as a MenuRow, with "-" for a separator.
struct ButtonRow {
    const char* name;
    // Checked twice: as the tool tip and as the status tip.
    const char* hint;
    // No button row except a separator uses 0 or -1, so an action without the "imageIndex"
    // property, which reads as 0, fails the comparison.
    int image;
    // In tbSQL the tags 1 to 5 repeat those of the miAutoSQL menu items for the same statements;
    // keep the two tables in step.
    int tag;
};

// One tool bar: the object name to find, the window title to expect and its buttons from first to
// last.
struct BarTable {
    const char* bar;
    const char* caption;
    std::vector<ButtonRow> buttons;
};

const std::vector<BarTable>& BarTables()
{
    static const std::vector<BarTable> tables = {
        {"tbMain", "Tavix main actions",
            {{"btnExit", "Close application", 7, 0}, {"-", "", -1, 0}, {"btnOpen", "New datasource", 8, 0},
                {"-", "", -1, 0}, {"btnProperties", "Properties of current connection/database", 9, 0},
                {"btnBDEProperties", "View the BDE properties", 10, 0}, {"-", "", -1, 0},
                {"btnHelp", "About program", 11, 0}}},
        {"tbDBAction", "Database actions",
            {{"btnShowTableList", "Show/Hide a list of database items", 28, 0}, {"-", "", -1, 0},
                {"btnPrint", "Print a data from selected table", 21, 1},
                {"btnExport", "Export a data from selected table", 22, 2},
                {"btnImport", "Import a data into selected table", 23, 3}, {"-", "", -1, 0},
                {"btnFind", "Find a record", 24, 4}, {"btnOrder", "Change the sort order", 25, 5},
                {"btnFilter", "Filter a data", 26, 6}, {"btnGridSetup", "Change the grid settings", 27, 7}}},
        {"tbSQL", "SQL generator",
            {{"btnAutoSelect", "Generate the SELECT-statement", 29, 1},
                {"btnAutoUpdate", "Generate the UPDATE-statement", 30, 2},
                {"btnAutoDelete", "Generate the DELETE-statement", 31, 3},
                {"btnAutoInsert", "Generate the INSERT-statement", 32, 4},
                {"btnAutoCreate", "Generate the CREATE TABLE-statement", 33, 5}, {"-", "", -1, 0},
                {"btnSQLBuilder", "Visual SQL Builder", 20, 6}, {"btnDBSchema", "", 35, 0}}},
    };
    return tables;
}

} // namespace

TEST_F(MainWindowTest, MenuTablesHoldEveryItemInOrder)
{
    TfrmMain& main = CreateMain();
    for (const MenuTable& table : MenuTables()) {
        SCOPED_TRACE(table.menu);
        // A submenu's action carries the same object name as the menu itself; asking for a QMenu
        // picks the menu and not the action.
        auto* menu = main.findChild<QMenu*>(table.menu);
        // The menu is dereferenced next, so a missing one ends the whole test and the tables after
        // it are not checked.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), table.caption);
        const QList<QAction*> actions = menu->actions();
        // Must stop the test on a mismatch, because the loop indexes the action list by table
        // position and would run past the end of a shorter list.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(table.items.size()));
        for (std::size_t i = 0; i < table.items.size(); ++i) {
            const MenuRow& row = table.items[i];
            QAction* action = actions[static_cast<qsizetype>(i)];
            SCOPED_TRACE(row.name);
            // Converted to std::string to compare the characters; comparing two const char* values
            // would compare addresses.
            if (std::string(row.name) == "-") {
                EXPECT_TRUE(action->isSeparator());
                // Skips the remaining checks, whose row values mean nothing for a separator.
                continue;
            }
            EXPECT_EQ(action->objectName(), row.name);
            EXPECT_EQ(action->text(), row.caption);
            EXPECT_EQ(action->shortcut(), QKeySequence(row.shortcut));
            // An absent property would turn into 0, which is also a possible image index, so
            // isValid() decides first and absence is mapped to -1.
            EXPECT_EQ(action->property("imageIndex").isValid() ? action->property("imageIndex").toInt() : -1,
                row.image);
            EXPECT_EQ(action->data().toInt(), row.tag);
            // Works in one direction only: a row with -1 does not demand that the icon is null.
            if (row.image >= 0) {
                EXPECT_FALSE(action->icon().isNull());
            }
        }
    }
}

TEST_F(MainWindowTest, MenuBarOrderAndWindowSettings)
{
    TfrmMain& main = CreateMain();
    QStringList titles;
    // text() keeps the ampersand that marks the access key, so moving it, as in "T&ables", changes
    // the expected title.
    for (QAction* action : main.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"&Datasources", "T&ables", "&View", "&Tools", "&Window", "&Help"}));
    EXPECT_EQ(main.windowTitle(), "Tavix Navigator v2.8");
    // The check mark of a submenu sits on its menuAction(), the entry shown in the parent menu.
    // The settings folder is new for this test, so this is the state without stored settings.
    EXPECT_TRUE(main.miViewTables->menuAction()->isChecked());
    EXPECT_TRUE(main.miData->isChecked());
    // Hidden but still present: actions() also returns invisible actions, which is why miPlugIns
    // keeps its row in the miTools table.
    EXPECT_FALSE(main.miPlugIns->menuAction()->isVisible());
    // 36 images cover the indexes 0 to 35, and 35 is the highest index the menu and button tables
    // use.
    EXPECT_EQ(main.imgMenu().Count(), 36);
    EXPECT_EQ(main.lblLogo->text(), "Tavix: Tavix Navigator");
    EXPECT_EQ(main.lblLogo->Angle(), 90);
    EXPECT_EQ(main.lblLogo->width(), 30);
}

TEST_F(MainWindowTest, PlacesTheExceptionLoggerWithItsSettings)
{
    TfrmMain& main = CreateMain();
    TKVExceptionLog* log = main.findChild<TKVExceptionLog*>("KVExceptionLog1");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->Active());
    EXPECT_EQ(log->LogFile(), "kvevents.log");
    // Compares the complete set, so an extra format fails as well as a missing one. The options
    // check below only asks for one member.
    EXPECT_EQ(log->Formats(), (TKVLFormats{TKVLFormat::lfDate, TKVLFormat::lfTime, TKVLFormat::lfPhysAddress,
                                  TKVLFormat::lfMessage, TKVLFormat::lfSeparator, TKVLFormat::lfSourceLine}));
    EXPECT_TRUE(log->Options().Contains(TKVLAOption::laShowSourceLine));
    EXPECT_EQ(log->SendTo().EMailSubject(), "Tavix bug report");
    // Pins only the end of the body: 74 dashes, a line break and the prompt. Whatever comes before
    // them is left open.
    EXPECT_TRUE(log->SendTo().EMailBody().endsWith(QString(74, '-') + "\r\nPLEASE, INSERT YOUR COMMENT HERE: "));
    EXPECT_EQ(log->SendTo().ScreenshotFormat(), TKVLScreenshotFormat::sfJpeg);
    EXPECT_TRUE(log->SendTo().AttachScreenShot());
    EXPECT_FALSE(log->SendTo().AttachLog());
}

TEST_F(MainWindowTest, ToolBarTablesHoldEveryButtonInOrder)
{
    TfrmMain& main = CreateMain();
    for (const BarTable& table : BarTables()) {
        SCOPED_TRACE(table.bar);
        auto* bar = main.findChild<QToolBar*>(table.bar);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->windowTitle(), table.caption);
        const QList<QAction*> actions = bar->actions();
        // Guards the indexing below in the same way as the size check for the menus.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(table.buttons.size()));
        for (std::size_t i = 0; i < table.buttons.size(); ++i) {
            const ButtonRow& row = table.buttons[i];
            QAction* action = actions[static_cast<qsizetype>(i)];
            SCOPED_TRACE(row.name);
            if (std::string(row.name) == "-") {
                EXPECT_TRUE(action->isSeparator());
                continue;
            }
            EXPECT_EQ(action->objectName(), row.name);
            EXPECT_EQ(action->toolTip(), row.hint);
            EXPECT_EQ(action->statusTip(), row.hint);
            EXPECT_EQ(action->property("imageIndex").toInt(), row.image);
            EXPECT_EQ(action->data().toInt(), row.tag);
            EXPECT_FALSE(action->icon().isNull());
            // The tool bar makes the widget for an action itself. The cast gives null if that
            // widget is not a tool button, and the assertion then stops before it is used.
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }
    }
}

TEST_F(MainWindowTest, WebStateTexts)
{
    // These text functions are called on the class itself, so the test creates no main window.
    EXPECT_EQ(TfrmMain::WebActionText(0), "Idle");
    EXPECT_EQ(TfrmMain::WebActionText(10), "Downloaded.");
    EXPECT_EQ(TfrmMain::WebStatusText(4), "Remote file is not found");
    // 512 * 100 / 2048 = 25, hence "(25%)".
    EXPECT_EQ(TfrmMain::WebProgressText(512, 2048), "Downloaded 512 of 2048 bytes (25%)");
    // With a total of 0 there is nothing to divide by, and the text drops both the total and the
    // percentage.
    EXPECT_EQ(TfrmMain::WebProgressText(512, 0), "Downloaded 512 bytes");
}

} // namespace tavix::app::testing
