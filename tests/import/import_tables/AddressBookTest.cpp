// The address-book reader and importer over a recording double of the
// address-book interface: the calls the load makes, the property mapping to
// the property table's columns, the texts by property type, and the source
// reported as not available when no library is installed.
#include "import/KVI2WAB.h"
#include "import/KVIWAB.h"

#include "platform/db/CachedDataSet.h"
#include "platform/sys/Automation.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>

using namespace tavix::importer;
using tavix::sys::Variant;
namespace db = tavix::db;

namespace {

using Log = std::vector<std::string>;

// Eight upper-case digits with leading zeros, so a tag such as 0x0FFF0102 appears in the log as
// 0FFF0102 and can be compared as text.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The bytes go in as given, without conversion. The low 16 bits of the tag name the type, and the
// reader decides by them how to decode the text.
TWABPropValue Text(uint32_t tag, const std::string& text)
{
    TWABPropValue v;
    v.Tag = tag;
    v.Bytes = text;
    return v;
}

// Serves the 16-bit, 32-bit and Boolean tags alike, since all of them travel in the Integer
// member.
TWABPropValue Number(uint32_t tag, int32_t value)
{
    TWABPropValue v;
    v.Tag = tag;
    v.Integer = value;
    return v;
}

// The address book the double serves: its contents rows and, per entry
// identifier, the entry's properties.
struct Book {
    // Handed out in this order; the position of an entry here is also its row in the loaded sheet.
    std::vector<TWABRow> rows;
    // Only identifiers that the reader is expected to open have a key here.
    std::map<std::string, TWABRow> entries;
    // When false, the library loads but reports that it cannot be used.
    bool entryPoints = true;
    // Makes GetPAB throw, which is the point where the library and the book are already open.
    bool failPAB = false;
};

// Serves the contents rows one at a time. All the doubles write to the fixture's single log by
// reference, so calls on different objects appear in one sequence.
class Table : public IWABTable {
public:
    Table(Log& log, const Book& book) : log_(log), book_(book) {}
    // Destructors write to the log too, which lets a test check the order of release as well as
    // the calls.
    ~Table() override { log_.push_back("release table"); }
    void SetColumns(const std::vector<uint32_t>& tags) override
    {
        std::string text = "SetColumns";
        for (uint32_t tag : tags)
            text += " " + Hex(tag);
        log_.push_back(text);
    }
    void SeekRowToBeginning() override
    {
        log_.push_back("SeekRow");
        next_ = 0;
    }
    // The count is logged but not used to size the answer: a call gives one row at most, and an
    // empty result marks the end.
    std::vector<TWABRow> QueryRows(int count) override
    {
        // Logged before the end check, so the final query that finds nothing also appears in the
        // log.
        log_.push_back("QueryRows " + std::to_string(count));
        if (next_ >= book_.rows.size())
            return {};
        return {book_.rows[next_++]};
    }

private:
    Log& log_;
    const Book& book_;
    // Position of the next row to hand out; SeekRowToBeginning sets it back to 0.
    size_t next_ = 0;
};

class Container : public IWABContainer {
public:
    Container(Log& log, const Book& book) : log_(log), book_(book) {}
    ~Container() override { log_.push_back("release container"); }
    std::unique_ptr<IWABTable> GetContentsTable() override
    {
        log_.push_back("GetContentsTable");
        return std::make_unique<Table>(log_, book_);
    }

private:
    Log& log_;
    const Book& book_;
};

// Holds its own copy of the entry's properties, so it does not depend on the map after it is
// opened.
class MailUser : public IWABMailUser {
public:
    MailUser(Log& log, TWABRow props) : log_(log), props_(std::move(props)) {}
    TWABRow GetProps() override
    {
        log_.push_back("GetProps");
        return props_;
    }

private:
    Log& log_;
    TWABRow props_;
};

class AddressBook : public IWABAddressBook {
public:
    AddressBook(Log& log, const Book& book) : log_(log), book_(book) {}
    ~AddressBook() override { log_.push_back("release book"); }
    std::string GetPAB() override
    {
        // The call is logged even when it fails, because the entry is written before the exception
        // is raised.
        log_.push_back("GetPAB");
        if (book_.failPAB)
            throw tavix::sys::EOleError("GetPAB failed");
        // This identifier comes back in the OpenContainer log line, which shows that the reader
        // passes on what it received here.
        return "pab";
    }
    std::unique_ptr<IWABContainer> OpenContainer(const std::string& entryId) override
    {
        log_.push_back("OpenContainer " + entryId);
        return std::make_unique<Container>(log_, book_);
    }
    std::unique_ptr<IWABMailUser> OpenMailUser(const std::string& entryId) override
    {
        log_.push_back("OpenMailUser " + entryId);
        // The at() call throws for an identifier without properties. The distribution list and the
        // folder have none, so an attempt to open either would fail the load.
        return std::make_unique<MailUser>(log_, book_.entries.at(entryId));
    }

private:
    Log& log_;
    const Book& book_;
};

class Library : public IWABLibrary {
public:
    Library(Log& log, const Book& book) : log_(log), book_(book) {}
    ~Library() override { log_.push_back("unload library"); }
    // Leaves no trace in the log, unlike the other calls.
    bool HasEntryPoints() const override { return book_.entryPoints; }
    std::unique_ptr<IWABAddressBook> Open(const std::string& fileName) override
    {
        // Only the name after the last slash is logged, because the temporary directory differs
        // between machines. Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the
        // whole name is kept.
        log_.push_back("Open " + fileName.substr(fileName.rfind('/') + 1));
        return std::make_unique<AddressBook>(log_, book_);
    }

private:
    Log& log_;
    const Book& book_;
};

// Builds a row with three of the five columns the reader asks for: name, entry identifier and
// object type. The e-mail address and 3A50001E are left out, so the reader has to cope with rows
// that lack them.
TWABRow ContentsRow(const std::string& name, const std::string& id, int objectType)
{
    TWABPropValue entry;
    entry.Tag = 0x0FFF0102;
    entry.Bytes = id;
    return {Text(0x3001001E, name), entry, Number(0x0FFE0003, objectType)};
}

// Gives a count of 100-nanosecond steps since 1601, in UTC. Between 1601 and 1970 lie 11644473600
// seconds, so midnight on 1 January 1970 becomes 116444736000000000. The shift is added while the
// value is still in seconds, before the scaling.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so May 1990 is stored as 90 and
    // 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return (uint64_t(timegm(&tm)) + 11644473600ULL) * 10000000ULL;
}

// Gives each test a fresh book, a fresh log and a temporary file, and installs the library double
// for the time the test runs.
class ImportTablesAddressBook : public testing::Test {
protected:
    void SetUp() override
    {
        // Times are shown in local time: pin it.
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ; without it the birthday could be shown
        // shifted by the machine's own offset.
        tzset();
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep runs in parallel from sharing a file.
        file_ = testing::TempDir() + std::to_string(getpid()) + "_" + info->name() + ".wab";
        // The text is never parsed: the entries come from the double, which only receives the
        // file's name.
        std::ofstream(file_, std::ios::binary) << "address book";

        TWABRow ann = {
            Text(0x3001001F, "Ann \xC3\x85sa"),          // DISPLAY_NAME_W: the DISPLAY_NAME column
            Text(0x3003001E, "ann@example.org"),         // EMAIL_ADDRESS
            Number(0x0C150003, 1),                       // RECIPIENT_TYPE, the table's last entry
            Number(0x3A4D0002, -2),                      // GENDER, a 16-bit integer
            Number(0x3A40000B, 1),                       // SEND_RICH_INFO, a Boolean
            Text(0x3A08001E, "555 \xE9"),                // BUSINESS_TELEPHONE_NUMBER in cp1252
            Text(0x66000003, "not in the table"),        // no entry: not reported
        };
        TWABPropValue birthday;
        birthday.Tag = 0x3A420040;
        // Half past one in the afternoon, so the expected text 1:30:00 PM also shows the
        // twelve-hour form.
        birthday.FileTime = FileTimeOf(1990, 5, 17, 13, 30, 0);
        ann.push_back(birthday);
        TWABPropValue ratio;
        ratio.Tag = 0x3A2D0005; // ISDN_NUMBER, here a double
        ratio.Float = 2.5;
        ann.push_back(ratio);
        TWABPropValue error;
        error.Tag = 0x3A44000A; // MIDDLE_NAME, an error value
        ann.push_back(error);
        TWABPropValue small;
        small.Tag = 0x3A470102; // PREFERRED_BY_NAME, 4 bytes of binary
        // The length is given because the value holds zero bytes, at which a plain C string would
        // stop. Read with the low byte first, 2A 00 00 00 is 42.
        small.Bytes = std::string("\x2A\x00\x00\x00", 4);
        ann.push_back(small);
        TWABPropValue wide;
        wide.Tag = 0x3A510102; // BUSINESS_HOME_PAGE, 8 bytes of binary
        const double amount = 1234.5;
        // Copies the raw memory of the double. The reader takes eight binary bytes as such a
        // number and shows it as 1,234.50.
        wide.Bytes.assign(reinterpret_cast<const char*>(&amount), 8);
        ann.push_back(wide);
        TWABPropValue many;
        many.Tag = 0x3A56101E; // CONTACT_EMAIL_ADDRESSES
        // Two strings under a multiple-value tag; only the first one reaches the cell.
        many.Strings = {"first@example.org", "second@example.org"};
        ann.push_back(many);
        ann.push_back(Text(0x3A520048, "clsid")); // CONTACT_VERSION of a type without a text
        book_.entries["id-ann"] = ann;
        // The entry can be opened but has no properties, which makes the reader fall back on the
        // name in the contents row.
        book_.entries["id-bob"] = {};
        // Type 6 entries are opened; type 8, the list, and type 3, the folder, are passed over.
        // They sit between and after the people to show that skipped entries still use up a row
        // number.
        book_.rows = {ContentsRow("Ann", "id-ann", 6), ContentsRow("Friends", "id-list", 8),
                      ContentsRow("Bob", "id-bob", 6), ContentsRow("Folder", "id-folder", 3)};
        // Each call builds a new Library. The lambda captures the fixture, so it must not stay
        // installed once the test is over.
        SetWABLibraryLoader([this] { return std::make_unique<Library>(log_, book_); });
    }
    void TearDown() override
    {
        // Removes the loader before the fixture it points to is destroyed.
        SetWABLibraryLoader({});
        std::remove(file_.c_str());
    }
    // Looks a cell up by property name. A property at index i of the table belongs to column i +
    // 1, so DISPLAY_NAME at index 13 is column 14. An unknown name is reported as a failure, while
    // a null result alone just means that the cell is empty.
    const TKVICell* Cell(TKVIWAB& reader, int row, const char* name)
    {
        for (size_t i = 0; i < WABPropertyTable().size(); ++i)
            if (std::strcmp(WABPropertyTable()[i].Name, name) == 0)
                return reader.Sheets.Items(0).Cells.Cell(row, int(i) + 1);
        ADD_FAILURE() << name;
        return nullptr;
    }

    std::string file_;
    // The doubles refer to this object and do not copy it, so a test can change its flags after
    // SetUp and the next load sees them.
    Book book_;
    Log log_;
};

TEST_F(ImportTablesAddressBook, PropertyTable)
{
    const auto& table = WABPropertyTable();
    ASSERT_EQ(table.size(), 291u);
    EXPECT_STREQ(table.front().Name, "ENTRYID");
    EXPECT_STREQ(table.front().Caption, "Entry ID");
    EXPECT_EQ(table.front().Tag, 0x0FFF0102u);
    EXPECT_STREQ(table[13].Name, "DISPLAY_NAME");
    EXPECT_STREQ(table[14].Caption, "Display Name (Unicode)");
    EXPECT_STREQ(table[15].Caption, "Display Name (ANSI)");
    EXPECT_STREQ(table[19].Caption, "Email address");
    EXPECT_STREQ(table.back().Name, "RECIPIENT_TYPE");
    // The first entry of an identifier takes its properties.
    EXPECT_EQ(WABColumnOfTag(0x3001001F), 14);
    // Only the identifier in the upper 16 bits selects the column; the ANSI and the Unicode form
    // of a telephone number share one.
    EXPECT_EQ(WABColumnOfTag(0x3A08001E), WABColumnOfTag(0x3A08001F));
    EXPECT_EQ(WABColumnOfTag(0x0C150003), 291);
    // Columns count from 1, which leaves 0 free to mean that the tag has no column.
    EXPECT_EQ(WABColumnOfTag(0x66000003), 0);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_NE(std::string(table[i].Caption), "") << table[i].Name;
}

TEST_F(ImportTablesAddressBook, LoadWalksTheContentsTableAndMapsProperties)
{
    TKVIWAB reader;
    reader.LoadFromFile(file_);
    // The four entries take five queries, the last of which finds nothing. Only Ann and Bob are
    // opened, and the objects are released in the reverse of the order in which they were opened.
    const Log expected = {"Open " + file_.substr(file_.rfind('/') + 1),
                          "GetPAB",
                          "OpenContainer pab",
                          "GetContentsTable",
                          "SetColumns 3001001E 3003001E 3A50001E 0FFF0102 0FFE0003",
                          "SeekRow",
                          "QueryRows 1",
                          "OpenMailUser id-ann",
                          "GetProps",
                          "QueryRows 1",
                          "QueryRows 1",
                          "OpenMailUser id-bob",
                          "GetProps",
                          "QueryRows 1",
                          "QueryRows 1",
                          "release table",
                          "release container",
                          "release book",
                          "unload library"};
    EXPECT_EQ(log_, expected);

    struct Case {
        const char* name;
        const char* text;
    };
    // The telephone number was the single cp1252 byte E9 and arrives as the UTF-8 pair C3 A9. The
    // error value still gets a cell, with empty text.
    const std::vector<Case> ann = {
        {"DISPLAY_NAME", "Ann \xC3\x85sa"},
        {"EMAIL_ADDRESS", "ann@example.org"},
        {"RECIPIENT_TYPE", "1"},
        {"GENDER", "-2"},
        {"SEND_RICH_INFO", "1"},
        {"BUSINESS_TELEPHONE_NUMBER", "555 \xC3\xA9"},
        {"BIRTHDAY", "5/17/1990 1:30:00 PM"},
        {"ISDN_NUMBER", "2.5"},
        {"MIDDLE_NAME", ""},
        {"PREFERRED_BY_NAME", "42"},
        {"BUSINESS_HOME_PAGE", "1,234.50"},
        {"CONTACT_EMAIL_ADDRESSES", "first@example.org"},
        {"CONTACT_VERSION", "[Unknown type 48]"},
    };
    for (const Case& c : ann) {
        const TKVICell* cell = Cell(reader, 0, c.name);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->Value.AsString(), c.text) << c.name;
    }
    const TSpreadSheetRow* row = reader.Sheets.Items(0).Cells.Row(0);
    ASSERT_NE(row, nullptr);
    // Ann has 14 properties, one of them without a column. Exactly 13 cells prove that it was
    // dropped and that nothing else was added.
    EXPECT_EQ(row->Cols.size(), ann.size());
    // The Unicode name went to the first entry with its identifier, DISPLAY_NAME, so the later one
    // stays empty.
    EXPECT_EQ(Cell(reader, 0, "DISPLAY_NAME_W"), nullptr);
    // The distribution list and the folder leave their rows empty; an entry
    // without properties shows the contents row's name.
    EXPECT_EQ(reader.Sheets.Items(0).Cells.Row(1), nullptr);
    EXPECT_EQ(Cell(reader, 2, "DISPLAY_NAME")->Value.AsString(), "Bob");
    EXPECT_EQ(reader.Sheets.Items(0).Cells.Row(3), nullptr);
    // RECIPIENT_TYPE fills column 291, and counting from zero makes that 292 columns.
    EXPECT_EQ(reader.Sheets.Items(0).Cells.ColCount, 292);
    EXPECT_EQ(reader.Sheets.Items(0).Caption,
              QString::fromStdString(file_.substr(file_.rfind('/') + 1)).toStdU16String());
}

TEST_F(ImportTablesAddressBook, ImporterMapsEveryEntryOfTheTable)
{
    auto table = std::make_unique<db::TCachedDataSet>();
    // ENTRYID is a field that neither entry supplies among its properties, so it has to come out
    // null in all the records.
    for (const char* name : {"DISPLAY_NAME", "EMAIL_ADDRESS", "RECIPIENT_TYPE", "ENTRYID"})
        table->FieldDefs().Add(name, db::TFieldType::ftString, 100);
    table->CreateDataSet();
    TKVImportFromWAB importer;
    EXPECT_EQ(importer.SourceFileName, "KVImport.WAB");
    EXPECT_EQ(importer.GetFileFilter(), "Windows Address Book (*.wab)|*.WAB|All files (*.*)|*.*");
    importer.AnimatedStatus = false;
    importer.Options.Exclude(TKVIOption::soShowMessage);
    importer.RowFieldNames = 0;
    std::vector<TKVIColumn> columns;
    // Copies the columns while the importer builds them, so they can be checked after the run.
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    importer.SetDataSet(table.get());
    importer.SourceFileName = file_;
    importer.Execute();
    ASSERT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    ASSERT_EQ(columns.size(), 291u);
    EXPECT_EQ(columns[0].FieldName, "ENTRYID");
    EXPECT_EQ(columns[0].Caption, "Entry ID");
    EXPECT_EQ(columns[290].FieldName, "RECIPIENT_TYPE");

    std::vector<std::vector<std::string>> rows;
    for (table->First(); !table->Eof(); table->Next()) {
        std::vector<std::string> row;
        // The marker keeps a null field apart from one that holds empty text.
        for (int i = 0; i < table->FieldCount(); ++i)
            row.push_back(table->Fields()[i]->IsNull() ? "<null>" : table->Fields()[i]->AsString());
        rows.push_back(row);
    }
    // The distribution list's row still becomes a record, all null, since Bob's row follows it.
    // The folder comes after the last row with cells and adds no record.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Ann \xC3\x85sa", "ann@example.org", "1", "<null>"},
                                                           {"<null>", "<null>", "<null>", "<null>"},
                                                           {"Bob", "<null>", "<null>", "<null>"}}));
}

TEST_F(ImportTablesAddressBook, PreviewListsThePropertyTable)
{
    std::vector<std::string> sheets;
    std::vector<TCellPreviewColumn> columns;
    std::vector<std::vector<TCellPreviewValue>> rows;
    PreviewCellFile(TTableTypeImport::teWAB, nullptr, "", file_, 0, 1, INT_MAX, 10, sheets, false, columns,
                    [&](QObject*, int, int, bool, const std::vector<TCellPreviewValue>& values) {
                        rows.push_back(values);
                    },
                    nullptr);
    ASSERT_EQ(columns.size(), 291u);
    EXPECT_EQ(columns[13].Name, "DISPLAY_NAME");
    // The preview's list starts at 0 but Column keeps the sheet's number, so entry 13 points to
    // column 14.
    EXPECT_EQ(columns[13].Column, 14);
    ASSERT_EQ(rows.size(), 2u); // rows 0 and 2 hold cells
    // The second row reported is sheet row 2, as row 1 holds no cells.
    EXPECT_EQ(rows[1][13].Value.AsString(), "Bob");
}

TEST_F(ImportTablesAddressBook, MissingLibraryAndFailingCalls)
{
    // No library installed: the source is not available, and a run says so.
    SetWABLibraryLoader({});
    EXPECT_FALSE(WABAvailable());
    auto table = std::make_unique<db::TCachedDataSet>();
    table->FieldDefs().Add("DISPLAY_NAME", db::TFieldType::ftString, 100);
    table->CreateDataSet();
    TKVImportFromWAB importer;
    importer.AnimatedStatus = false;
    importer.Options.Exclude(TKVIOption::soShowMessage);
    importer.SetDataSet(table.get());
    importer.SourceFileName = file_;
    try {
        importer.Execute();
        ADD_FAILURE() << "no error";
    } catch (const tavix::sys::EOleNotAvailable& e) {
        EXPECT_STREQ(e.what(), SWABNotAvailable);
    }
    // The exception reaches the caller, and the statistic records the failed run as well.
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed);

    // A library without its entry points reads nothing, silently.
    SetWABLibraryLoader([this] { return std::make_unique<Library>(log_, book_); });
    EXPECT_TRUE(WABAvailable());
    book_.entryPoints = false;
    TKVIWAB reader;
    reader.LoadFromFile(file_);
    EXPECT_EQ(reader.Sheets.Items(0).Cells.RowObjects(), 0);
    // The log shows no Open call, only the release of the library.
    EXPECT_EQ(log_, (Log{"unload library"}));

    // A failing call raises its error; everything opened is released.
    log_.clear();
    book_.entryPoints = true;
    book_.failPAB = true;
    // The same reader is used again after its silent load, so a load without rows must not stop a
    // later one.
    EXPECT_THROW(reader.LoadFromFile(file_), tavix::sys::EOleError);
    EXPECT_EQ(log_.back(), "unload library");
    // The book has to go before the library that created it, also when an exception unwinds the
    // load.
    EXPECT_EQ(log_[log_.size() - 2], "release book");
}

} // namespace
