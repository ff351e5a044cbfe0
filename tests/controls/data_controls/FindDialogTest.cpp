// The record search: every mode, case option, origin and field choice over a
// 1,000-row fixture, with the expected record computed by sqlite3 over the
// same rows; the window's filling and answers; the field list per dataset.
#include "controls/FindDialog.h"
#include "DataControlsSupport.h"

#include "platform/ui/DialogScript.h"
#include "support/RunProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tavix::controls::test {

using tavix::db::TLocateOption;
using tavix::db::TLocateOptions;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

struct Row {
    int id;
    std::string name, city, note;
};

// Words in several cases, so that case and position matter.
std::vector<Row> FixtureRows()
{
    // None of the fixture's words contains a quote character, which lets the rows be pasted into
    // SQL text between single quotes. All are plain ASCII, the range in which sqlite3 folds case
    // by default.
    const std::vector<std::string> names{"Smith", "smith", "SMITHSON", "Smyth", "Adams", "adam",
                                         "Brown", "BROWNE", "Sm", "Jones", "jonesy", "Berliner"};
    const std::vector<std::string> cities{"Berlin", "berlin", "Bern", "Oslo", "OSLO", "Paris",
                                          "Smolensk", "smara", "Rome", "ROMA"};
    const std::vector<std::string> words{"alpha", "Beta", "GAMMA", "delta", "er", "ER", "Sm"};
    std::vector<Row> rows;
    // A fixed seed and a small linear congruential generator repeat the same draws on every run.
    // The 32-bit unsigned product wraps by definition. The upper half is used because the low bits
    // of such a generator repeat after short periods.
    uint32_t seed = 12345;
    auto next = [&](std::size_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int id = 1; id <= 1000; ++id) {
        // Initialisers in braces are evaluated left to right, so the name is drawn before the
        // city. The ids run from 1 without gaps, in the order of the records.
        Row row{id, names[next(names.size())], cities[next(cities.size())], {}};
        row.note = words[next(words.size())] + " " + std::to_string(next(90)) + " " + words[next(words.size())];
        rows.push_back(row);
    }
    // Only the last row holds this value, anywhere.
    rows.back().note = "unique Zephyr tail";
    return rows;
}

void FillFixture(TCachedDataSet& dataSet, const std::vector<Row>& rows)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 30);
    dataSet.FieldDefs().Add("City", TFieldType::ftString, 30);
    dataSet.FieldDefs().Add("Note", TFieldType::ftString, 40);
    dataSet.Open();
    // The values follow the order in which the fields were added above.
    for (const Row& row : rows)
        dataSet.AppendRecord({Variant(row.id), Variant(row.name), Variant(row.city), Variant(row.note)});
    dataSet.First();
}

// One search, read both by the dialog and by the SQL builder, so the two sides cannot drift apart.
struct FindCase {
    std::string value;
    TKVFindMode mode;
    bool caseInsensitive;
    TKVFindScore origin;
    std::string field;  // empty: all fields
};

// The sqlite3 condition of the match rule for one column.
std::string Condition(const FindCase& c, const std::string& column)
{
    const std::string v = "'" + c.value + "'";
    // The three modes mean prefix, whole value and substring; fmRegularExpression is checked here
    // as plain equality. LIKE ignores ASCII case, so the case-sensitive prefix compares substr
    // instead: "Sm" finds SMITHSON without case but not with it. The values searched for hold no %
    // or _, which LIKE would take as wildcards.
    switch (c.mode) {
    case TKVFindMode::fmBeginPart:
        return c.caseInsensitive ? column + " LIKE '" + c.value + "%'"
                                 : "substr(" + column + ", 1, length(" + v + ")) = " + v;
    case TKVFindMode::fmRegularExpression:
        return c.caseInsensitive ? "upper(" + column + ") = upper(" + v + ")" : column + " = " + v;
    case TKVFindMode::fmAnyPart:
        return c.caseInsensitive ? "instr(upper(" + column + "), upper(" + v + ")) > 0"
                                 : "instr(" + column + ", " + v + ") > 0";
    }
    return {};
}

// The first matching id per case (0 for none), computed by sqlite3.
std::vector<int> ExpectedBySqlite(const std::vector<Row>& rows, const std::vector<FindCase>& cases, int start)
{
    // A single script creates the table and asks one question per case, so sqlite3 is started once
    // and its answers come out in the order of the cases.
    std::ostringstream script;
    script << "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, note TEXT);\nBEGIN;\n";
    for (const Row& row : rows)
        script << "INSERT INTO t VALUES(" << row.id << ",'" << row.name << "','" << row.city << "','" << row.note
               << "');\n";
    script << "COMMIT;\n";
    for (const FindCase& c : cases) {
        std::string where;
        // With no field named, a match in any of the four columns counts. The id is cast to text,
        // so a prefix search for "12" also finds 12 and 120 to 129. A named field works as a
        // column directly, since SQL column names ignore case.
        if (c.field.empty())
            where = "(" + Condition(c, "CAST(id AS TEXT)") + " OR " + Condition(c, "name") + " OR " +
                    Condition(c, "city") + " OR " + Condition(c, "note") + ")";
        else
            where = Condition(c, c.field);
        // Searching from the current record begins after it: with a start of 400, the first
        // candidate is 401.
        if (c.origin == TKVFindScore::fsFromCurrent)
            where += " AND id > " + std::to_string(start);
        // min(id) is the first match because ids ascend with the records. It is NULL when nothing
        // matches, and coalesce turns that into 0, which no row has as its id.
        script << "SELECT coalesce(min(id), 0) FROM t WHERE " << where << ";\n";
    }
    tavix::test::ProgramOptions options;
    options.Input = script.str();
    const tavix::test::ProgramRun run = tavix::test::RunProgram("sqlite3", {":memory:"}, options);
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    std::vector<int> ids;
    std::istringstream output(run.Output);
    // Reading stops at the first thing that is not a number, so an sqlite3 failure gives a list
    // that is too short. The caller compares the sizes before using it.
    for (int id = 0; output >> id;)
        ids.push_back(id);
    return ids;
}

std::string Describe(const FindCase& c)
{
    return "'" + c.value + "' mode " + std::to_string(int(c.mode)) + (c.caseInsensitive ? " nocase" : " case") +
           (c.origin == TKVFindScore::fsFromFirst ? " first" : " current") + " field '" + c.field + "'";
}

int CurrentId(TCachedDataSet& dataSet) { return dataSet.FieldByName("ID")->Value().AsInteger(); }

} // namespace

TEST(DataControlsFind, EveryModeCaseAndOriginAgreesWithSqlite)
{
    if (!tavix::test::ProgramAvailable("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    const std::vector<Row> rows = FixtureRows();
    TCachedDataSet dataSet;
    FillFixture(dataSet, rows);
    tavix::db::TDataSource source;
    source.SetDataSet(&dataSet);

    // Ten values, three modes, two case settings, two origins and three field choices make 360
    // searches.
    std::vector<FindCase> cases;
    for (const char* value : {"Sm", "sm", "smith", "Berlin", "BERLIN", "er", "ER", "12", "Zephyr", "zzz"})
        for (TKVFindMode mode : {TKVFindMode::fmBeginPart, TKVFindMode::fmRegularExpression, TKVFindMode::fmAnyPart})
            for (bool caseInsensitive : {true, false})
                for (TKVFindScore origin : {TKVFindScore::fsFromFirst, TKVFindScore::fsFromCurrent})
                    for (const char* field : {"", "Name", "City"})
                        cases.push_back({value, mode, caseInsensitive, origin, field});
    constexpr int kStart = 400;
    const std::vector<int> expected = ExpectedBySqlite(rows, cases, kStart);
    // The loop below indexes expected by case number, so a difference in length has to end the
    // test here.
    ASSERT_EQ(expected.size(), cases.size());

    int found = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FindCase& c = cases[i];
        SCOPED_TRACE(Describe(c));
        // Each case gets a new dialog, so no setting carries over from the one before.
        TKVDBFindDialog dialog;
        dialog.SetShowDialog(false);
        dialog.SetDataSource(&source);
        dialog.SetFindValue(QString::fromStdString(c.value));
        dialog.SetFindMode(c.mode);
        dialog.SetFindScore(c.origin);
        dialog.SetFindByField(QString::fromStdString(c.field));
        // The options go with the mode: a prefix search also sets loPartialKey, and the other two
        // modes leave it out.
        TLocateOptions options;
        if (c.caseInsensitive)
            options.Include(TLocateOption::loCaseInsensitive);
        if (c.mode == TKVFindMode::fmBeginPart)
            options.Include(TLocateOption::loPartialKey);
        dialog.SetFindOption(options);

        // A hit moves the cursor, so each case first returns to a known place: from the first
        // record, 399 steps lead to id 400.
        dataSet.First();
        dataSet.MoveBy(kStart - 1);
        ASSERT_EQ(CurrentId(dataSet), kStart);
        // Used just for the wording of a failure. Both kinds of search have to leave the cursor
        // alone on a miss.
        const bool locatePath = !c.field.empty() && c.origin == TKVFindScore::fsFromFirst &&
                                c.mode != TKVFindMode::fmAnyPart;
        const int result = dialog.Execute();
        if (expected[i] != 0) {
            ++found;
            EXPECT_EQ(result, kFindFound);
            EXPECT_EQ(CurrentId(dataSet), expected[i]);
        } else {
            EXPECT_EQ(result, kFindNotFound);
            EXPECT_EQ(CurrentId(dataSet), kStart)
                << (locatePath ? "a locate" : "a scan") << " miss keeps the position";
            EXPECT_FALSE(dataSet.Eof());
        }
        // Whether the search hits or misses, controls that it disabled must be enabled again.
        EXPECT_FALSE(dataSet.ControlsDisabled());
    }
    // These bounds keep the comparison meaningful: of 360 searches more than 90 must hit and at
    // least one must miss. Otherwise a dialog with one constant answer could agree with the
    // fixture.
    EXPECT_GT(found, int(cases.size()) / 4) << "the fixture should find most values somewhere";
    EXPECT_LT(found, int(cases.size())) << "and miss some";
}

TEST(DataControlsFindMatcher, LocaleCompareAtTheStartAndFoldingElsewhere)
{
    struct Case {
        const char* value;
        const char* text;
        TKVFindMode mode;
        bool caseInsensitive;
        bool matches;
    };
    // Covers what the ASCII fixture cannot: folding of Ä and Ü, and accents that still count when
    // case does not. It also fixes the edges: a value longer than the text does not match, an
    // empty value matches at the start of any text, and whole-value mode refuses "smithy" for
    // "smith".
    const Case cases[] = {
        {"sm", "Smith", TKVFindMode::fmBeginPart, true, true},
        {"sm", "Smith", TKVFindMode::fmBeginPart, false, false},
        {"Sm", "Smith", TKVFindMode::fmBeginPart, false, true},
        {"\xC3\xA4r", "\xC3\x84rger", TKVFindMode::fmBeginPart, true, true},    // är / Ärger
        {"\xC3\xA4r", "\xC3\x84rger", TKVFindMode::fmBeginPart, false, false},
        {"e", "\xC3\xA9t\xC3\xA9", TKVFindMode::fmBeginPart, true, false},        // accents still count
        {"Smithson", "Smith", TKVFindMode::fmBeginPart, true, false},
        {"", "anything", TKVFindMode::fmBeginPart, false, true},
        {"smith", "SMITH", TKVFindMode::fmRegularExpression, true, true},
        {"smith", "SMITH", TKVFindMode::fmRegularExpression, false, false},
        {"smith", "smithy", TKVFindMode::fmRegularExpression, true, false},
        {"\xC3\xBC", "M\xC3\x9CLLER", TKVFindMode::fmAnyPart, true, true},      // ü in MÜLLER
        {"\xC3\xBC", "M\xC3\x9CLLER", TKVFindMode::fmAnyPart, false, false},
        {"ll", "Mueller", TKVFindMode::fmAnyPart, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + c.text);
        // The table holds UTF-8 bytes, so both strings are decoded with fromUtf8 to make each
        // umlaut one character before comparing.
        const TKVFindMatcher matcher(QString::fromUtf8(c.value), c.mode, c.caseInsensitive);
        EXPECT_EQ(matcher.Matches(QString::fromUtf8(c.text)), c.matches);
    }
}

namespace {

// Two records and a dialog whose three callbacks append to events, so a test can check which of
// them ran and in what order.
class DataControlsFindDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
        // A graphic field sits between the others so that the tests can see it left out of the
        // field list. Its value is an empty Variant in both records.
        dataSet.FieldDefs().Add("Picture", TFieldType::ftGraphic);
        dataSet.FieldDefs().Add("Amount", TFieldType::ftCurrency);
        dataSet.FieldDefs().Add("City", TFieldType::ftString, 20);
        dataSet.Open();
        dataSet.AppendRecord({Variant(1), Variant("Jones"), Variant(), Variant(2.5), Variant("Oslo")});
        dataSet.AppendRecord({Variant(2), Variant("Smith"), Variant(), Variant(3.5), Variant("Bern")});
        dataSet.First();
        source.SetDataSet(&dataSet);
        dialog.SetDataSource(&source);
        dialog.OnExecuteStart = [this](TKVDBFindDialog&) { events.push_back("start"); };
        dialog.OnShow = [this](TKVDBFindDialog&) { events.push_back("show"); };
        dialog.OnExecuteFinish = [this](TKVDBFindDialog&) { events.push_back("finish"); };
    }
    // A reference cast throws std::bad_cast if some other dialog opens, instead of handing back a
    // null pointer.
    static TfrmFind& Window(QDialog& d) { return dynamic_cast<TfrmFind&>(d); }
    // Gives each entry as caption=field name, such as "Customer=Name": the text is what the user
    // sees, the item data is the field behind it.
    static QStringList Entries(const TfrmFind& window)
    {
        QStringList entries;
        for (int i = 0; i < window.cbFields->count(); ++i)
            entries.append(window.cbFields->itemText(i) + "=" + window.cbFields->itemData(i).toString());
        return entries;
    }

    // Members are destroyed in reverse order, so the dialog goes before the source it uses, and
    // the source before its dataset.
    TCachedDataSet dataSet;
    tavix::db::TDataSource source;
    TKVDBFindDialog dialog;
    std::vector<std::string> events;
};

} // namespace

TEST_F(DataControlsFindDialog, WindowShowsTheSettingsAndWritesTheAnswerBack)
{
    // The mode and the option disagree on purpose: whole value here, partial key on the next line.
    // The window must follow the option and show mode 0. Since loCaseInsensitive is missing, the
    // case box must be ticked.
    dialog.SetFindMode(TKVFindMode::fmRegularExpression);
    dialog.SetFindOption(TLocateOptions{TLocateOption::loPartialKey});
    dialog.SetFindValue(QStringLiteral("zz"));
    // "Name=Customer" gives the field another caption, while "City=" has none and falls back to
    // the field name. ID and Amount are not named, so the window does not offer them.
    dialog.SetCaptionsFields({QStringLiteral("Name=Customer"), QStringLiteral("City=")});
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFind"), [&](QDialog& d) {
        TfrmFind& window = Window(d);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Record search"));
        EXPECT_EQ(Entries(window), (QStringList{QStringLiteral("City=City"), QStringLiteral("Customer=Name")}))
            << "only the named fields, sorted by caption";
        EXPECT_TRUE(window.rbAllFields->isChecked());
        EXPECT_EQ(window.cbMode->currentIndex(), 0) << "the partial-key option selects mode 0";
        EXPECT_TRUE(window.cbCaseSensitive->isChecked());
        EXPECT_EQ(window.edValue->text(), QStringLiteral("zz"));
        EXPECT_EQ(window.Origin(), 0);
        window.edValue->setText(QStringLiteral("sm"));
        window.cbCaseSensitive->setChecked(false);
        window.cbFields->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the test emits it to imitate one.
        emit window.cbFields->activated(1);
        EXPECT_TRUE(window.rbOneField->isChecked()) << "choosing a field selects \"in field\"";
        window.btnOk->click();
    });
    EXPECT_EQ(dialog.Execute(), kFindFound);
    // Entry 1 was shown as "Customer", but the dialog must return the name of the field and not
    // its caption.
    EXPECT_EQ(dialog.FindByField(), QStringLiteral("Name"));
    EXPECT_EQ(dialog.FindValue(), QStringLiteral("sm"));
    EXPECT_EQ(dialog.FindMode(), TKVFindMode::fmBeginPart);
    // Clearing the case box adds loCaseInsensitive, and mode 0 keeps loPartialKey. With both set,
    // "sm" finds Smith in record 2.
    EXPECT_EQ(dialog.FindOption(), (TLocateOptions{TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey}));
    EXPECT_EQ(dataSet.FieldByName("ID")->Value().AsInteger(), 2);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "show", "finish"}));
}

// Every text of the search window shows whole: each control is as wide as
// its text needs and lies inside its box, and each box inside the window.
TEST(DataControlsFindWindow, NoTextIsClipped)
{
    TfrmFind window;
    // findChildren also descends into nested widgets, so the controls inside each box are checked
    // as well as the boxes.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget()))
            continue; // the combo box's own editor
        const std::string name = widget->objectName().toStdString();
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // A push button's size hint holds the style's least width, not its text's.
            const QString text = button->text().remove('&');
            // The ampersand marks the shortcut letter and takes no room of its own, so it is
            // removed before measuring. The 12 pixels leave space around the text.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(text) + 12) << name;
        } else if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
            || qobject_cast<QLabel*>(widget)) {
            EXPECT_GE(widget->width(), widget->sizeHint().width()) << name;
        }
        // geometry() is in the parent's coordinates, so it is compared with the parent's rect().
        // As this holds at each level, everything lies inside the window.
        EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry())) << name;
    }
}

TEST_F(DataControlsFindDialog, CancelAnswersTwoWithoutFinishing)
{
    DialogScript dialogs;
    dialogs.ExpectWindow(QStringLiteral("frmFind"), [&](QDialog& d) { Window(d).btnCancel->click(); });
    EXPECT_EQ(dialog.Execute(), kFindCancelled);
    // Cancelling ends the run after the window was shown, so "finish" must be missing.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "show"}));
}

TEST_F(DataControlsFindDialog, FieldListFollowsTheDatasetUnlessTheOwnerSetIt)
{
    // Opens the window, notes its entries and cancels, so that reading the list does not start a
    // search.
    auto offered = [&] {
        QStringList entries;
        DialogScript dialogs;
        dialogs.ExpectWindow(QStringLiteral("frmFind"), [&](QDialog& d) {
            entries = Entries(Window(d));
            Window(d).btnCancel->click();
        });
        dialog.Execute();
        return entries;
    };
    EXPECT_EQ(offered(), (QStringList{"Amount=Amount", "City=City", "ID=ID", "Name=Name"})) << "no graphic field";
    // FieldNames keeps the order of the dataset, with Amount before City, while the window sorts
    // by caption.
    EXPECT_EQ(dialog.FieldNames(), (QStringList{"ID", "Name", "Amount", "City"}));

    TCachedDataSet other;
    other.FieldDefs().Add("Code", TFieldType::ftString, 5);
    other.FieldDefs().Add("Title", TFieldType::ftWideString, 20);
    other.Open();
    // other is local to this test, so source has to be pointed elsewhere before the test ends; the
    // switch back to dataSet below does that.
    source.SetDataSet(&other);
    EXPECT_EQ(offered(), (QStringList{"Code=Code", "Title=Title"})) << "the swapped dataset offers its own fields";

    // From here the list belongs to the owner. It must stay as set even though the dataset
    // attached next has no Title field.
    dialog.SetFieldNames({QStringLiteral("Title")});
    source.SetDataSet(&dataSet);
    EXPECT_EQ(offered(), (QStringList{"Title=Title"})) << "a list the owner set stays";
    source.SetDataSet(nullptr);
}

TEST_F(DataControlsFindDialog, SayResultReportsMissesAndFailures)
{
    // Without the window, Execute searches at once with the values set on the dialog, so a message
    // box is the only dialog that can be expected.
    dialog.SetShowDialog(false);
    dialog.SetSayResult(true);
    struct Case {
        const char* name;
        const char* field;
        const char* value;
        int result;
        // Empty when no message is expected, as in the found case.
        std::optional<TMsgDlgType> box;
        const char* text;
    };
    const Case cases[] = {
        {"found", "", "Bern", kFindFound, std::nullopt, ""},
        {"not found", "", "Paris", kFindNotFound, TMsgDlgType::mtInformation, SRecordNotFound},
        {"no such field", "Missing", "x", kFindCancelled, TMsgDlgType::mtError, SSearchError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty name searches all fields. "Missing" names none of the dataset's fields, which
        // must give the error message and kFindCancelled, not a plain miss.
        dialog.SetFindByField(QString::fromLatin1(c.field));
        dialog.SetFindValue(QString::fromLatin1(c.value));
        DialogScript dialogs;
        if (c.box)
            dialogs.ExpectMessage(*c.box, QString::fromLatin1(c.text), TModalResult::mrOk);
        EXPECT_EQ(dialog.Execute(), c.result);
        EXPECT_FALSE(dataSet.ControlsDisabled());
    }
    // With no data source there is nothing to search, and the outcome has to be the same as for an
    // unknown field: an error message and kFindCancelled.
    dialog.SetDataSource(nullptr);
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtError, QString::fromLatin1(SSearchError), TModalResult::mrOk);
    EXPECT_EQ(dialog.Execute(), kFindCancelled) << "no dataset to search";
}

} // namespace tavix::controls::test
