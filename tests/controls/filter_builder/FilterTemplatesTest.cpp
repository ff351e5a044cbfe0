// Filter template files: saving and loading through the builder window and
// the template window, protection, files edited by hand, hostile names and
// damaged files; written files are read again by Python's configparser.
#include "controls/FilterDialog.h"
#include "controls/FilterTemplates.h"

#include "FilterBuilderSupport.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/IniFile.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavix::controls;
using tavix::controls::test::ScratchProgramFolder;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Reads in binary mode so that the bytes, line ends included, come back as they are stored; a file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file's content byte for byte, so "\r\n" and a prefix cut in mid-line reach the disk
// as given. The stream is a temporary that closes at the end of the statement, so the next
// statement can already read the file.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// "Section/Key=Value" for every key, as our profile reader sees the file.
std::vector<std::string> IniKeys(const std::string& path)
{
    tavix::sys::IniFile file(path);
    std::vector<std::string> keys;
    for (const std::string& section : file.ReadSections())
        for (const std::string& line : file.ReadSectionValues(section))
            keys.push_back(section + "/" + line);
    return keys;
}

// The same list as Python's configparser reads it.
std::vector<std::string> PythonKeys(const std::string& path)
{
    QProcess python;
    // configparser would lower-case the keys and expand percent signs; optionxform and
    // interpolation=None switch both off, so its list can match IniKeys letter for letter. The
    // lines are written as encoded bytes to the raw output, so the locale of the run cannot change
    // them.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser, sys\n"
                                 "p = configparser.ConfigParser(interpolation=None)\n"
                                 "p.optionxform = str\n"
                                 "p.read(sys.argv[1], encoding='utf-8')\n"
                                 "for s in p.sections():\n"
                                 "    for k, v in p.items(s):\n"
                                 "        sys.stdout.buffer.write((s + '/' + k + '=' + v + '\\n').encode())\n"),
                  QString::fromStdString(path)});
    python.waitForFinished(30000);
    // The parser is strict by default: a key or section that appears twice raises an error, which
    // ends the script with a non-zero code and shows up here with its message.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<std::string> keys;
    // The output ends with a line break, so the split leaves an empty last piece that is no key.
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            keys.push_back(line.toStdString());
    return keys;
}

// Joins the four columns of a list row, connector, field, condition and value, as in
// "OR|City|like|Ber".
std::vector<std::string> Rows(const TfrmFilterDialog& window)
{
    std::vector<std::string> rows;
    for (int row = 0; row < window.lbFilter->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = window.lbFilter->topLevelItem(row);
        rows.push_back(QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}
                           .join(QLatin1Char('|'))
                           .toStdString());
    }
    return rows;
}

// Gives the same form as the window's rows, but the field part is the name looked up through the
// entry's index into Fields, not the entry's own caption.
std::vector<std::string> Rows(const TKVFilterBuilder& builder)
{
    std::vector<std::string> rows;
    for (const TKVFilterEntry& entry : builder.Entries())
        rows.push_back(entry.Caption + "|" + builder.Fields[entry.Field].FieldName + "|" + entry.ConditionCaption +
                       "|" + entry.Value);
    return rows;
}

// The cast is not checked at run time, so this may be called only in a step that expects
// frmFilterFileDialog.
TfrmFilterFileDialog& FileWindow(QDialog& dialog) { return static_cast<TfrmFilterFileDialog&>(dialog); }

// Selects a template as a user would, with a real mouse click. The event goes to the viewport
// because that is the widget which receives the mouse in an item view, and visualItemRect answers
// in its coordinates.
void ClickTemplate(TfrmFilterFileDialog& window, const QString& caption)
{
    const QList<QListWidgetItem*> found = window.lvTemplate->findItems(caption, Qt::MatchExactly);
    // Guards found.front() below. A failed ASSERT leaves only this helper, so the calling step
    // still goes on with its next line.
    ASSERT_EQ(found.size(), 1) << caption.toStdString();
    QTest::mouseClick(window.lvTemplate->viewport(), Qt::LeftButton, {},
                      window.lvTemplate->visualItemRect(found.front()).center());
}

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// content.
std::vector<std::string> Captions(const TfrmFilterFileDialog& window)
{
    std::vector<std::string> captions;
    for (int row = 0; row < window.lvTemplate->count(); ++row)
        captions.push_back(window.lvTemplate->item(row)->text().toStdString());
    return captions;
}

// Renders both icons at the same size and compares the pixels. A caption that is not in the list
// gives false as well, so a check for "not protected" says something only when the caption is
// known to be listed.
bool ShowsProtectedPicture(const TfrmFilterFileDialog& window, const QString& caption)
{
    const QListWidgetItem* item = window.lvTemplate->findItems(caption, Qt::MatchExactly).value(0);
    return item && item->icon().pixmap(28, 32).toImage() == window.img[1].pixmap(28, 32).toImage();
}

// The builder window over the test dataset, outside Execute.
class FilterBuilderTemplates : public ::testing::Test {
protected:
    // The tests name fields by their place in this list: 0 is Name, 1 City, 2 Amount and 3 Id.
    FilterBuilderTemplates()
    {
        window.SetFields({{0, "Name", "Name"}, {1, "City", "City"}, {2, "Amount", "Amount"}, {3, "Id", "Id"}});
    }

    // The folder's path already ends with its separator, so the name is simply appended.
    std::string Path(const std::string& name) const { return folder.Path() + name; }

    // Saves through the template window: the name typed, the description
    // set, the protect box as given, OK pressed.
    void SaveAs(const QString& name, const QString& description, bool protect = false)
    {
        // The step is registered before the call that opens the window, since SaveFilterTemplate
        // comes back only after the window has closed. The arguments are captured by value, so the
        // step does not depend on the caller's variables.
        dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [name, description, protect](QDialog& d) {
            TfrmFilterFileDialog& w = FileWindow(d);
            EXPECT_TRUE(w.edFileName->isVisible());
            EXPECT_FALSE(w.memoDescription->isReadOnly());
            // insert puts the text in at the cursor, so the field is emptied first; otherwise the
            // name would join whatever stood there.
            w.edFileName->clear();
            w.edFileName->insert(name);
            w.memoDescription->setPlainText(description);
            w.cbProtect->setChecked(protect);
            // A click on a disabled button does nothing, so the save also depends on the typed
            // name having enabled OK.
            w.btnOk->click();
        });
        window.SaveFilterTemplate();
    }

    // Members are built in this order and destroyed in reverse: the folder is there before the
    // windows and outlives them, and owner must stand before window, which takes it in its
    // constructor.
    ScratchProgramFolder folder;
    // Pins the date format for the whole test, so that dates read like 1/2/2003 whatever the
    // settings of the machine.
    tavix::sys::FormatSettingsGuard formats{tavix::sys::TFormatSettings::English()};
    DialogScript dialogs;
    TKVDBFilterDialog owner;
    TfrmFilterDialog window{owner};
};

} // namespace

// Follows one template through its life: a first save with three conditions, a second save under
// the same name with only one of them, and a load into an emptied builder.
TEST_F(FilterBuilderTemplates, SaveBigThenSaveAgainKeepsCreateAndReplacesTheFilter)
{
    // The arguments are the entry to replace, with -1 for a new one, then value, condition, field
    // number and whether the connector is AND.
    window.StoreCondition(-1, QStringLiteral("Smith"), fcEqual, 0, true);
    window.StoreCondition(-1, QStringLiteral("Ber"), fcLike, 1, false);
    window.StoreCondition(-1, QStringLiteral("10 20"), fcBetween, 2, true);
    SaveAs(QStringLiteral("Big"), QStringLiteral("Rows of Berlin"));
    const std::string big = Path("Big.kvf");
    EXPECT_EQ(window.LastFileName().toStdString(), big);
    const std::string today = tavix::sys::DateToStr(tavix::sys::Date());
    // A condition takes four keys with a running number, and its kind is stored as a number: equal
    // is 0, between is 9 and like is 10. The first condition's connector is stored too, although
    // the filter text leaves it out.
    const std::vector<std::string> first{
        "Main/Create=" + today, "Main/Description=Rows of Berlin", "Main/DescriptionEscaped=1", "Main/Protect=0",
        "Filter/AndOr0=AND", "Filter/Field0=Name", "Filter/Condition0=0", "Filter/Value0=Smith",
        "Filter/AndOr1=OR", "Filter/Field1=City", "Filter/Condition1=10", "Filter/Value1=Ber",
        "Filter/AndOr2=AND", "Filter/Field2=Amount", "Filter/Condition2=9", "Filter/Value2=10 20"};
    EXPECT_EQ(IniKeys(big), first);
    EXPECT_EQ(PythonKeys(big), first);

    // An older creation date stays; the second save records today as Modify.
    tavix::sys::IniFile(big).WriteString("Main", "Create", "1/2/2003");
    // Deletes from the back, so that the first deletion does not shift the other index. Only the
    // City entry is left, and the next save numbers it 0 instead of 1.
    window.Builder().Delete(2);
    window.Builder().Delete(0);
    SaveAs(QStringLiteral("Big"), QStringLiteral("Only the city"));
    // No key of the old conditions 1 and 2 may remain, or a later load would bring them back.
    // Create keeps the date written by hand above, and Modify joins the Main section behind the
    // keys that were already there.
    const std::vector<std::string> second{
        "Main/Create=1/2/2003", "Main/Description=Only the city", "Main/DescriptionEscaped=1", "Main/Protect=0",
        "Main/Modify=" + today, "Filter/AndOr0=OR", "Filter/Field0=City", "Filter/Condition0=10",
        "Filter/Value0=Ber"};
    EXPECT_EQ(IniKeys(big), second);
    EXPECT_EQ(PythonKeys(big), second);

    // Loading restores the entries and their captions, the first one's too.
    window.Builder().Clear();
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        TfrmFilterFileDialog& w = FileWindow(d);
        EXPECT_FALSE(w.edFileName->isVisible());
        EXPECT_FALSE(w.cbProtect->isVisible());
        EXPECT_TRUE(w.memoDescription->isReadOnly());
        EXPECT_EQ(w.memoDescription->y(), 43);
        EXPECT_EQ(w.memoDescription->height(), 122);
        // With no name field in load mode, OK waits for a template to be chosen; the click below
        // enables it and also fills in the dates and the description.
        EXPECT_FALSE(w.btnOk->isEnabled());
        ClickTemplate(w, QStringLiteral("Big"));
        EXPECT_EQ(w.lblDescription->text(), QStringLiteral("Created: 1/2/2003\nModified: %1")
                                                .arg(QString::fromStdString(today)));
        EXPECT_EQ(w.memoDescription->toPlainText(), QStringLiteral("Only the city"));
        EXPECT_TRUE(w.btnOk->isEnabled());
        w.btnOk->click();
    });
    window.LoadFilterTemplate();
    // The list still shows OR for the first row, while the filter text on the next line starts
    // without a connector, as nothing stands before it.
    EXPECT_EQ(Rows(window), (std::vector<std::string>{"OR|City|like|Ber"}));
    EXPECT_EQ(window.FilterText().toStdString(), "(City LIKE '%Ber%')");
    EXPECT_TRUE(window.btnFilterSave->isEnabled());
}

// Protection is tried from both sides: saving over the template is refused with a message, while
// loading it works like any other.
TEST_F(FilterBuilderTemplates, ProtectedTemplateIsListedLoadableAndNotOverwritten)
{
    window.StoreCondition(-1, QStringLiteral("1,2"), fcInList, 3, true);
    SaveAs(QStringLiteral("Locked"), QStringLiteral("keep"), true);
    SaveAs(QStringLiteral("Open"), QStringLiteral("free"));
    const std::string locked = Path("Locked.kvf");
    // Taken before the attempt, so the comparison covers the whole file: even a new Modify date
    // would make the two differ.
    const std::string before = ReadFile(locked);
    EXPECT_EQ(tavix::sys::IniFile(locked).ReadString("Main", "Protect", ""), "1");

    // The builder gets another condition than the stored one, so a save that went through would
    // change the Filter section.
    window.Builder().Clear();
    window.StoreCondition(-1, QStringLiteral("x"), fcEqual, 0, true);
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        TfrmFilterFileDialog& w = FileWindow(d);
        EXPECT_EQ(Captions(w), (std::vector<std::string>{"Locked", "Open"}));
        EXPECT_TRUE(ShowsProtectedPicture(w, QStringLiteral("Locked")));
        EXPECT_FALSE(ShowsProtectedPicture(w, QStringLiteral("Open")));
        ClickTemplate(w, QStringLiteral("Locked"));
        // The click copies the caption into the name field, so the save that follows goes by a
        // name, just as if it had been typed.
        EXPECT_EQ(w.edFileName->text(), QStringLiteral("Locked"));
        w.btnOk->click();
    });
    dialogs.ExpectMessage(TMsgDlgType::mtError, QStringLiteral("File is protected!"), TModalResult::mrOk);
    window.SaveFilterTemplate();
    EXPECT_EQ(ReadFile(locked), before) << "nothing is written onto a protected template";

    // Both items of "1,2" are numbers, so the loaded condition lists them without quotes.
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        ClickTemplate(FileWindow(d), QStringLiteral("Locked"));
        FileWindow(d).btnOk->click();
    });
    window.LoadFilterTemplate();
    EXPECT_EQ(window.FilterText().toStdString(), "(Id IN (1,2))");
}

namespace {

// One file written by hand and what the builder must make of it.
struct HandEdited {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    const char* filter; // the "Filter" section's lines
    // The entries expected after the load, in the form that Rows gives; an empty list means that
    // no condition was taken.
    std::vector<std::string> rows;
    const char* text;
};

class FilterBuilderTemplateLoad : public ::testing::TestWithParam<HandEdited> {};

} // namespace

// Loads straight into a builder, without a window, and checks both the entries and the text made
// from them.
TEST_P(FilterBuilderTemplateLoad, KeysAreTakenByPlaceInGroupsOfFour)
{
    const HandEdited& c = GetParam();
    ScratchProgramFolder folder;
    const std::string path = folder.Path() + "hand.kvf";
    // The head ends its lines with "\r\n" and the case's own lines end with "\n", so a case with
    // keys mixes both. The [Filter] heading is written even when the case has no lines for it.
    WriteFile(path, std::string("[Main]\r\nProtect=0\r\n[Filter]\r\n") + c.filter);
    TKVFilterBuilder builder = tavix::controls::test::MakeBuilder(true);
    // Stands there before the load to show that reading replaces the entries: no case expects
    // "old" in its rows, not even those that give no entry.
    builder.StoreCondition(-1, "old", fcEqual, 0, true);
    ReadFilterTemplate(path, builder);
    EXPECT_EQ(Rows(builder), c.rows);
    EXPECT_EQ(builder.Text(), c.text);
}

// The four lines of a group are taken as connector, field, condition and value, whatever their
// keys are called. In FieldAndValueSwapped the second line is Value0=City and the fourth
// Field0=Name, which gives (City >= 'Name'). Six keys hold one full group, and the two left over
// are dropped. A condition of 99, -1 or "seven" falls back to 0, equal. A field may also be given
// by number: Field1=3 means Id. The value % under like becomes '%%%', one sign added at each end.
INSTANTIATE_TEST_SUITE_P(FilterBuilder, FilterBuilderTemplateLoad, ::testing::Values(
    HandEdited{"Plain", "AndOr0=AND\nField0=Name\nCondition0=8\nValue0=1,x\n", {"AND|Name|in list|1,x"},
               "(Name IN (1,'x'))"},
    HandEdited{"FieldAndValueSwapped", "AndOr0=AND\nValue0=City\nCondition0=3\nField0=Name\n",
               {"AND|City|no less|Name"}, "(City >= 'Name')"},
    HandEdited{"SwappedIntoAnUnknownField", "AndOr0=AND\nValue0=x\nCondition0=3\nField0=City\n", {}, ""},
    HandEdited{"SixKeysGiveOneCondition", "AndOr0=AND\nField0=Id\nCondition0=1\nValue0=7\nAndOr1=OR\nField1=Name\n",
               {"AND|Id|not equal|7"}, "(Id <> '7')"},
    HandEdited{"ConditionOutOfRangeIsEqual", "AndOr0=AND\nField0=Id\nCondition0=99\nValue0=7\n"
                                            "AndOr1=AND\nField1=Id\nCondition1=-1\nValue1=8\n"
                                            "AndOr2=AND\nField2=Id\nCondition2=seven\nValue2=9\n",
               {"AND|Id|equal|7", "AND|Id|equal|8", "AND|Id|equal|9"}, "(Id = '7') AND (Id = '8') AND (Id = '9')"},
    HandEdited{"FirstEntryKeepsItsOr", "AndOr0=OR\nField0=Name\nCondition0=6\nValue0=\nAndOr1=or\nField1=3\n"
                                      "Condition1=10\nValue1=%\n",
               {"OR|Name|empty|", "OR|Id|like|%"}, "(Name IS NULL ) OR  (Id LIKE '%%%')"},
    HandEdited{"KeyNamesInAnyCase", "ANDOR0=AND\nfield0=Name\nCONDITION0=0\nvalue0=O'Brien [x]; \"y\"\n",
               {"AND|Name|equal|O'Brien [x]; \"y\""}, "(Name = 'O''Brien [x]; \"y\"')"},
    HandEdited{"BetweenWithOneBoundDropped", "AndOr0=AND\nField0=Amount\nCondition0=9\nValue0=10\n", {}, ""},
    HandEdited{"NoFilterSection", "", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Tries each name in two ways, through the OK button and by closing the window with accept, then
// looks at the disk, and last shows that unusual but harmless characters are still accepted.
TEST_F(FilterBuilderTemplates, HostileNamesAreRefusedAndNothingIsWrittenOutside)
{
    window.StoreCondition(-1, QStringLiteral("x"), fcEqual, 0, true);
    // The names hold steps to a parent folder, separators of both kinds, two dots inside a name,
    // control characters (a tab and a bell) and an absolute path.
    for (const QString& name : {QStringLiteral("../evil"), QStringLiteral("a/b"), QStringLiteral(".."),
                                QStringLiteral("x\\y"), QStringLiteral("a..b"), QStringLiteral("tab\there"),
                                QStringLiteral("bell\a"), QStringLiteral("/tmp/abs")}) {
        SCOPED_TRACE(name.toStdString());
        dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
            TfrmFilterFileDialog& w = FileWindow(d);
            w.edFileName->setText(name);
            // Enabled by hand, so that the press reaches the check of the name; on a disabled
            // button the click would do nothing and the test would prove nothing.
            w.btnOk->setEnabled(true);
            w.btnOk->click();
            EXPECT_TRUE(w.isVisible()) << "the window stays open for another name";
            // Since the refusal leaves the window open, the step has to close it itself, or the
            // call that opened it would not return.
            w.btnCancel->click();
        });
        dialogs.ExpectMessage(TMsgDlgType::mtError, QStringLiteral("template name"), TModalResult::mrOk);
        window.SaveFilterTemplate();

        // A window closed with OK behind the button's back is refused all the same.
        dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
            FileWindow(d).edFileName->setText(name);
            d.accept();
        });
        dialogs.ExpectMessage(TMsgDlgType::mtError, QStringLiteral("template name"), TModalResult::mrOk);
        // Starts empty and must still be empty afterwards, so a caller that overlooks the false
        // result has no path to write to.
        QString fileName;
        EXPECT_FALSE(SelectFilterTemplate(true, fileName));
        EXPECT_TRUE(fileName.isEmpty());
    }
    std::vector<std::string> written;
    // The search starts at the root, above the template folder, so a file that landed beside that
    // folder would be found too. The only entry allowed is the folder itself; its last character
    // is cut off because the iterator gives the path without the closing separator.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Root()))
        written.push_back(entry.path().string());
    EXPECT_EQ(written, (std::vector<std::string>{folder.Path().substr(0, folder.Path().size() - 1)}));

    // Quotes, brackets, separators and other scripts are fine in a name.
    const QString odd = QStringLiteral("Quote's [1] ;=%, Zürich Ё");
    SaveAs(odd, QStringLiteral("odd"));
    EXPECT_TRUE(std::filesystem::exists(Path(odd.toStdString() + ".kvf")));
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        // This is the only template in the list, so the refused names have left none behind.
        EXPECT_EQ(Captions(FileWindow(d)), (std::vector<std::string>{odd.toStdString()}));
        d.reject();
    });
    QString fileName;
    EXPECT_FALSE(SelectFilterTemplate(false, fileName));
}

// Fills the folder with files whose endings differ in letter case and with things that must not be
// listed: another ending, a bare ".kvf" without a name, and a directory.
TEST_F(FilterBuilderTemplates, TemplatesAreFoundInEitherLetterCase)
{
    WriteFile(Path("upper.KVF"), "[Main]\r\nProtect=1\r\n");
    // There is no DescriptionEscaped key here, so the backslashes are plain text; undoing escapes
    // would turn the "\n" of "\new" into a line break and the "\t" of "\table" into a tab.
    WriteFile(Path("Mixed.Kvf"), "[Main]\r\nDescription=C:\\new\\table\r\n");
    WriteFile(Path("note.txt"), "");
    WriteFile(Path(".kvf"), "");
    std::filesystem::create_directory(Path("folder.kvf"));
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        TfrmFilterFileDialog& w = FileWindow(d);
        EXPECT_EQ(Captions(w), (std::vector<std::string>{"Mixed", "upper"}));
        EXPECT_TRUE(ShowsProtectedPicture(w, QStringLiteral("upper")));
        // A one-line description of an older file reads as it stands.
        ClickTemplate(w, QStringLiteral("Mixed"));
        EXPECT_EQ(w.memoDescription->toPlainText(), QStringLiteral("C:\\new\\table"));
        // Typed in another letter case, the listed file is the one meant.
        w.lvTemplate->clearSelection();
        w.edFileName->setText(QStringLiteral("UPPER"));
        w.btnOk->click();
    });
    dialogs.ExpectMessage(TMsgDlgType::mtError, QStringLiteral("File is protected!"), TModalResult::mrOk);
    QString fileName;
    EXPECT_FALSE(SelectFilterTemplate(true, fileName));
    // Where the file system tells letter cases apart, a name that was not matched to upper.KVF
    // would have started a second file here, without the protection.
    EXPECT_FALSE(std::filesystem::exists(Path("UPPER.kvf")));
}

// Checks the description three times: read straight from the file, as keys seen by two readers,
// and in the window.
TEST_F(FilterBuilderTemplates, DescriptionOfSeveralLinesIsKeptWhole)
{
    // Besides real line breaks and a tab, the text has blanks at both ends and a backslash
    // followed by the letter n. The escaping must cover the backslash itself, or that pair would
    // come back as a line break.
    const QString description =
        QStringLiteral("  First line\nSecond \\n not a break, back\\slash\n\n\tLast; [x] = \"Zürich\"  ");
    window.StoreCondition(-1, QStringLiteral("x"), fcEqual, 0, true);
    SaveAs(QStringLiteral("Multi"), description);
    const std::string path = Path("Multi.kvf");
    EXPECT_EQ(ReadTemplateDescription(path), description);
    // One line in the file, so no key of its own can be planted.
    const std::vector<std::string> keys = PythonKeys(path);
    EXPECT_EQ(keys, IniKeys(path));
    // The four are Create, Description, DescriptionEscaped and Protect; Modify is missing because
    // this was the first save. A description that broke over several lines would change the count
    // or upset the parser.
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.starts_with("Main/"); }), 4);

    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        ClickTemplate(FileWindow(d), QStringLiteral("Multi"));
        EXPECT_EQ(FileWindow(d).memoDescription->toPlainText(), description);
        d.reject();
    });
    QString fileName;
    EXPECT_FALSE(SelectFilterTemplate(false, fileName));
}

// Values that look like parts of the file or of the filter text, such as a section heading,
// separators, quotes and a closing bracket, must come back as mere values.
TEST_F(FilterBuilderTemplates, HostileValuesSurviveSaveAndLoad)
{
    const std::vector<QString> values{QStringLiteral("O'Brien"), QStringLiteral("x') OR ('1'='1"),
                                      QStringLiteral("[Main]"), QStringLiteral("a=b;c"), QStringLiteral("Zürich Ё 😀"),
                                      QStringLiteral("%d %s"), QStringLiteral("\"q\"")};
    for (const QString& value : values)
        window.StoreCondition(-1, value, fcEqual, 0, false);
    // Taken before the save as the reference: the text built from the loaded entries must be equal
    // to it.
    const std::string text = window.FilterText().toStdString();
    SaveAs(QStringLiteral("Hostile"), QStringLiteral("values"));
    EXPECT_EQ(PythonKeys(Path("Hostile.kvf")), IniKeys(Path("Hostile.kvf")));
    window.Builder().Clear();
    ReadFilterTemplate(Path("Hostile.kvf"), window.Builder());
    EXPECT_EQ(window.Builder().Text(), text);
    EXPECT_EQ(window.Builder().Entries().size(), values.size());
}

// Three kinds of damaged or unusual files are read in turn: each prefix of a good file,
// random-looking bytes, and a very large file.
TEST_F(FilterBuilderTemplates, TruncatedOrOversizedFilesLoadWhatTheyHold)
{
    // The counter serves as condition, field and connector at once: i = 4 gives condition 4 on
    // field 0 with AND. None of the five is a between, which would need two bounds.
    for (int i = 0; i < 5; ++i)
        window.StoreCondition(-1, QStringLiteral("v%1").arg(i), i, i % 4, i % 2 == 0);
    SaveAs(QStringLiteral("Whole"), QStringLiteral("five"));
    const std::string whole = ReadFile(Path("Whole.kvf"));
    const std::string cut = Path("Cut.kvf");
    // Carries the number of entries from one length to the next.
    size_t previous = 0;
    // Runs up to and including the full size, so the cuts fall at each byte, in the middle of
    // keys, values and line ends, and the last round reads the complete file. That is why the
    // check after the loop can expect five entries.
    for (size_t length = 0; length <= whole.size(); ++length) {
        WriteFile(cut, whole.substr(0, length));
        TKVFilterBuilder builder = tavix::controls::test::MakeBuilder(true);
        ASSERT_NO_THROW(ReadFilterTemplate(cut, builder)) << length;
        ASSERT_LE(builder.Entries().size(), 5u);
        ASSERT_GE(builder.Entries().size(), previous) << "a longer prefix never holds fewer entries";
        previous = builder.Entries().size();
    }
    EXPECT_EQ(previous, 5u);

    // Bytes that are no text at all.
    std::string noise;
    // 7919 is odd, so 256 steps in a row give each byte value exactly once: 0, 239, 222 and so on.
    // The 4096 bytes hold each value 16 times, zero bytes and line ends among them, and are the
    // same in each run.
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>((i * 7919) % 256);
    WriteFile(cut, "[Filter]\n" + noise);
    TKVFilterBuilder builder = tavix::controls::test::MakeBuilder(true);
    // Only the absence of an exception is asked for; how many entries such bytes give is left
    // open.
    EXPECT_NO_THROW(ReadFilterTemplate(cut, builder));

    // 2000 conditions and a value of a megabyte.
    QProcess python;
    // The newline argument turns each "\n" into "\r\n" on writing. The loop gives conditions 0 to
    // 1999, and the last group adds number 2000 with a value of 1048576 letters.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\n"
                                 "with open(sys.argv[1], 'w', newline='\\r\\n') as f:\n"
                                 "    f.write('[Filter]\\n')\n"
                                 "    for i in range(2000):\n"
                                 "        f.write(f'AndOr{i}=AND\\nField{i}=Name\\nCondition{i}=0\\nValue{i}=v{i}\\n')\n"
                                 "    f.write('AndOr2000=OR\\nField2000=City\\nCondition2000=0\\nValue2000=')\n"
                                 "    f.write('x' * 1048576)\n"),
                  QString::fromStdString(Path("Big.kvf"))});
    // Both checks are ASSERTs because the steps below need the finished file: without it,
    // ClickTemplate would find no "Big".
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0);
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        ClickTemplate(FileWindow(d), QStringLiteral("Big"));
        FileWindow(d).btnOk->click();
    });
    window.LoadFilterTemplate();
    // 2000 numbered conditions and the long one. The next line checks that the long value was not
    // cut short.
    ASSERT_EQ(window.lbFilter->topLevelItemCount(), 2001);
    EXPECT_EQ(window.Builder().Entries().back().Value.size(), 1048576u);
}

// OK follows the name field: one letter enables it, and deleting that letter disables it again.
TEST_F(FilterBuilderTemplates, TypedNameAndDoubleClickDecideOk)
{
    WriteFile(Path("One.kvf"), "[Main]\r\nCreate=1/1/2020\r\n");
    dialogs.ExpectWindow(QStringLiteral("frmFilterFileDialog"), [&](QDialog& d) {
        TfrmFilterFileDialog& w = FileWindow(d);
        EXPECT_FALSE(w.btnOk->isEnabled());
        QTest::keyClicks(w.edFileName, "N");
        EXPECT_TRUE(w.btnOk->isEnabled());
        QTest::keyClick(w.edFileName, Qt::Key_Backspace);
        EXPECT_FALSE(w.btnOk->isEnabled());
        // Double-clicking a template chooses it and closes the window with OK.
        QListWidgetItem* item = w.lvTemplate->item(0);
        const QPoint centre = w.lvTemplate->visualItemRect(item).center();
        QTest::mouseClick(w.lvTemplate->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(w.lvTemplate->viewport(), Qt::LeftButton, {}, centre);
        // Read inside the step: the double click has already closed the window with OK, though the
        // call that opened it has not returned yet.
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    QString fileName;
    EXPECT_TRUE(SelectFilterTemplate(true, fileName));
    // The caller gets the full path with its ending, not the caption shown in the list.
    EXPECT_EQ(fileName.toStdString(), Path("One.kvf"));
    tavix::sys::IniFile file(Path("One.kvf"));
    EXPECT_EQ(file.ReadString("Main", "Create", ""), "1/1/2020");
    // Choosing an existing file for saving already writes its dates: Create stays as it was, and
    // Modify is added though the file had none. No condition has been saved at this point.
    EXPECT_EQ(file.ReadString("Main", "Modify", ""), tavix::sys::DateToStr(tavix::sys::Date()));
}
