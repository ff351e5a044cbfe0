// Restructuring a table: the way chosen for each kind of change, values
// carried through a full rebuild (converted, cut, dropped) with their losses
// counted, unique keys over repeated values with and without a data-lost
// handler, refused records, the last auto-increment value, progress, a
// password known only for the run, and the files kept as backups or not.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"

#include <functional>
#include <map>
#include <memory>

namespace tarn::test {
namespace {

// Field numbers count from 1, so this is NOTE's place in ItemsTable, the fourth entry there.
// Reordering those fields without changing this constant would make the helpers write their notes
// into the wrong field.
constexpr uint16_t NoteField = 4;

// ID (key), NAME (indexed), QTY, NOTE (a memo in the text index).
TTableDefinition ItemsTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"QTY", TEngineDataType::edtInteger},
                                                  {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    // BYNAME lands in index slot 1, which the tests rely on when they change Indexes[1]. The next
    // index added goes to slot 2.
    AddIndex(definition, "BYNAME", {2});
    // The text index keeps a fixed slot of its own. Naming NOTE as its first key field is what
    // gets the words of each note indexed.
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = NoteField;
    return definition;
}

using TRow = std::map<std::string, std::string>;

// One call of the data-lost handler, as recorded by the fixture's Restructure, so a test can check
// how often the run asked and not just what its report counted.
struct TLossSeen {
    TDataLossKind Kind;
    std::string Text;
};

// Tests build a table with MakeItems, change a fresh ItemsTable definition, run it through
// Restructure, then read the result back through newly opened cursors, the raw files or the
// command-line tool. GoogleTest makes a new fixture object for each test, so the folder, Handler,
// Reports and Offered start empty each time, but within one test Reports and Offered keep growing
// from run to run.
class TarnRestructureTable : public ::testing::Test {
protected:
    // Ids 1..count; names "ITEM-<id>" with a long tail on every fourth; QTY
    // id x 10 (so every fifth QTY repeats when taken modulo); a note of
    // words; every seventh record deleted again.
    void MakeItems(int count, const std::string& name = "ITEMS")
    {
        Db.Create(name, ItemsTable());
        auto cursor = Db.Open(name, true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= count; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            std::string text = "ITEM-" + std::to_string(id) + (id % 4 == 0 ? "-WITH-A-TAIL" : "");
            // The field is declared with 20 characters. Padding to 21 bytes gives a full-width
            // buffer with a closing zero, so a read of the whole width stays inside the string.
            // The longest two-digit name, such as ITEM-40-WITH-A-TAIL, has 19 characters and is
            // stored uncut.
            text.resize(21, '\0');
            cursor->SetFieldValue(2, row.data(), false, false, text.data());
            const int32_t quantity = id * 10;
            cursor->SetFieldValue(3, row.data(), false, false, &quantity);
            const std::string note = "alpha common word" + std::to_string(id);
            int32_t size = 0;
            // The note has to be written between InitNewRecord and AppendRecord, while the row
            // buffer is still the new record. An ASSERT that fails here leaves just this helper;
            // the calling test carries on with a partly filled table.
            ASSERT_EQ(cursor->OpenBlob(NoteField, row.data(), size, true, false, 2), 0);
            ASSERT_EQ(cursor->PutBlob(NoteField, row.data(), 0, static_cast<int32_t>(note.size()), note.data(), false), 0);
            cursor->AppendRecord(row.data());
            // DeleteRecord acts on the record the cursor stands on, which is the one just
            // appended, so ids 7, 14, 21 and so on leave deleted records behind in the data file.
            if (id % 7 == 0)
                cursor->DeleteRecord();
        }
    }

    // Whole division counts the deleted sevenths: of 30 items 4 are gone and 26 live, of 35 items
    // 30 live, of 50 items 43 live.
    int LiveItems(int count) const { return count - count / 7; }

    // The definition is taken by reference because the run writes marks back into it: the test of
    // the ways reads Reserved94 from it afterwards. Pass a fresh definition for each run.
    TRestructureReport Restructure(TTableDefinition& definition, bool noBackup = false,
                                   const std::string& name = "ITEMS")
    {
        // A cursor that is named but not opened: RestructureTable refuses one that is already
        // open, and also one without exclusive access.
        TDataCursor cursor(Db.Directory);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        // With Handler left empty no data-lost handler is installed at all, which is a case of its
        // own. Key violations and refused records then end the run with an error, while cut values
        // and dropped fields are merely counted.
        if (Handler)
            cursor.SetDataLostHandler({this, [](void* owner, TDataLossKind kind, const std::string& text,
                                                bool& continueRun, bool& stopAsking) {
                                           // The callback carries an untyped owner pointer, so the
                                           // lambda captures nothing and finds the fixture through
                                           // the cast. The type in the cast must stay the one that
                                           // `this` has in this method, also when a derived
                                           // fixture calls it.
                                           auto& self = *static_cast<TarnRestructureTable*>(owner);
                                           // Recorded before Handler decides, so an offer that
                                           // makes the run stop is in the list too.
                                           self.Offered.push_back({kind, text});
                                           self.Handler(kind, continueRun, stopAsking);
                                       }});
        cursor.SetRestructureProgressHandler({&Reports, [](void* owner, int32_t percent) {
                                                  static_cast<std::vector<int32_t>*>(owner)->push_back(percent);
                                              }});
        return cursor.RestructureTable(definition, noBackup);
    }

    // Every live record in primary-key order, each field by name as text.
    std::vector<TRow> Rows(const std::string& name = "ITEMS")
    {
        auto cursor = Db.Open(name);
        std::vector<TRow> rows;
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        while (cursor->GetNextRecord(buffer.data()) == 0) {
            TRow row;
            // Field numbers run from 1 while Descriptors is indexed from 0, hence the n - 1 below.
            for (uint16_t n = 1; n <= cursor->FieldCount; ++n) {
                const TFieldDescriptor& field = cursor->Descriptors[n - 1u];
                // Zero-filled for each field, so a string value shorter than the buffer still ends
                // in a zero when it is read as a C string below.
                uint8_t value[252] = {};
                bool isNull = true;
                cursor->GetFieldValue(n, buffer.data(), isNull, value);
                std::string text;
                // A null gets a visible marker, so that comparing rows tells a null apart from an
                // empty string.
                if (isNull) {
                    text = "<null>";
                } else if (field.DataType == TEngineDataType::edtInteger) {
                    // Copied out because the byte buffer gives no promise of alignment for an
                    // int32_t.
                    int32_t number = 0;
                    std::memcpy(&number, value, 4);
                    text = std::to_string(number);
                } else if (field.DataType == TEngineDataType::edtString) {
                    text = reinterpret_cast<const char*>(value);
                } else if (field.DataType == TEngineDataType::edtBlob) {
                    // OpenBlob reports the length first and the text is sized from it before
                    // GetBlob fills it. FreeBlob then ends the access to this record's blob before
                    // the next record is read.
                    int32_t size = 0, read = 0;
                    EXPECT_EQ(cursor->OpenBlob(n, buffer.data(), size, false, false, 1), 0);
                    text.resize(static_cast<size_t>(size));
                    EXPECT_EQ(cursor->GetBlob(n, buffer.data(), 0, text.data(), size, read, false), 0);
                    EXPECT_EQ(cursor->FreeBlob(n, buffer.data(), false), 0);
                }
                // Keyed by field name and not by position, so rows taken before and after a field
                // was moved or dropped can still be compared value by value. A field of a type not
                // handled above would appear with empty text.
                row[field.FieldName.Get()] = text;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Entries of the text index: one per indexed word of each live record.
    size_t TextEntries(const std::string& name = "ITEMS")
    {
        auto cursor = Db.Open(name);
        return LeafEntries(*cursor, TextIndexSlot).size();
    }

    // The complete contents of the data, index and blob files. Comparing two such maps shows that
    // a refused or stopped run left the table byte for byte as it was, which comparing rows would
    // not prove.
    std::map<std::string, std::vector<uint8_t>> TableBytes(const std::string& name = "ITEMS")
    {
        std::map<std::string, std::vector<uint8_t>> bytes;
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            bytes[extension] = FileBytes(Folder.File(name + extension));
        return bytes;
    }

    std::string Dump(const std::string& name = "ITEMS")
    {
        // The dump is made by a separate process, so it sees what has reached the files and not
        // the state of this session. Standard input comes from /dev/null so that the tool can't
        // wait for an answer.
        const TCommandResult dump =
            RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(Folder.Path()) + " " + name + " </dev/null");
        EXPECT_EQ(dump.ExitCode, 0) << dump.Output;
        return dump.Output;
    }

    // Runs the inspection tool over the table on disk. Call it when no cursor of the test is still
    // open; the output is cut to 3000 characters to keep a failure message readable.
    void ExpectClean(const std::string& name = "ITEMS")
    {
        const TCommandResult inspected = InspectTable(Folder, name);
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
    }

    // Must stay declared before Db: members are initialised in this order, and Db takes its
    // directory from Folder.Path(). Destruction goes the other way, so Db is gone before the
    // folder object.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::vector<int32_t> Reports;
    // Set by a test before it calls Restructure. Leaving both flags untouched accepts the loss and
    // keeps the questions coming.
    std::function<void(TDataLossKind, bool&, bool&)> Handler;
    std::vector<TLossSeen> Offered;
};

// One change to the definition and the way the run is expected to choose for it.
struct TWayCase {
    const char* Change;
    std::function<void(TTableDefinition&)> Apply;
    TRestructureWay Way;
    // Slots the index-only way rebuilds.
    std::vector<uint8_t> Rebuilt;
};

TEST_F(TarnRestructureTable, EachChangeTakesTheCheapestWayThatServesIt)
{
    // Ordered from the cheapest way to the dearest: rewriting descriptors in place, rebuilding
    // chosen index slots, rebuilding the whole table. A change that touches the stored form of the
    // records, such as a moved field, a new size or a default, is expected to need the last.
    const std::vector<TWayCase> cases = {
        {"nothing", [](TTableDefinition&) {}, TRestructureWay::rwDescriptors, {}},
        {"a field renamed", [](TTableDefinition& d) { d.Fields[1].FieldName.Set("TITLE"); },
         TRestructureWay::rwDescriptors, {}},
        {"an index renamed", [](TTableDefinition& d) { d.Indexes[1].Name.Set("BYTITLE"); },
         TRestructureWay::rwDescriptors, {}},
        {"the description", [](TTableDefinition& d) { d.Description = "items on hand"; },
         TRestructureWay::rwDescriptors, {}},
        {"new stop words", [](TTableDefinition& d) { d.StopWords = std::vector<std::string>{"common"}; },
         TRestructureWay::rwIndexes, {TextIndexSlot}},
        {"a secondary index added", [](TTableDefinition& d) { AddIndex(d, "BYQTY", {3}, true); },
         TRestructureWay::rwIndexes, {2}},
        {"an index made descending", [](TTableDefinition& d) { d.Indexes[1].Descending = 1; },
         TRestructureWay::rwIndexes, {1}},
        {"a field moved",
         [](TTableDefinition& d) { std::swap(d.Fields[1], d.Fields[2]); },
         TRestructureWay::rwFullRebuild, {}},
        {"a string shrunk", [](TTableDefinition& d) { d.Fields[1].DeclaredSize = 10; },
         TRestructureWay::rwFullRebuild, {}},
        {"a field dropped", [](TTableDefinition& d) { d.Fields.erase(d.Fields.begin() + 2); },
         TRestructureWay::rwFullRebuild, {}},
        {"a default added", [](TTableDefinition& d) { d.Fields[2].DefaultValue.Set("5"); },
         TRestructureWay::rwFullRebuild, {}},
        {"another blob block size", [](TTableDefinition& d) { d.BlobBlockSize = 1024; },
         TRestructureWay::rwFullRebuild, {}},
    };
    for (const TWayCase& c : cases) {
        SCOPED_TRACE(c.Change);
        const std::string name = "WAYS";
        MakeItems(30, name);
        const std::vector<TRow> before = Rows(name);
        const size_t words = TextEntries(name);
        // MakeItems created the table from this same function, so whatever Apply changes is the
        // full difference between the table and the wanted definition.
        TTableDefinition definition = ItemsTable();
        c.Apply(definition);
        const TRestructureReport report = Restructure(definition, true, name);
        EXPECT_EQ(report.Way, c.Way);
        EXPECT_FALSE(report.Stopped);
        std::vector<uint8_t> rebuilt;
        // The run leaves a nonzero Reserved94 in each slot it rebuilt by the index-only way. For
        // the other two ways no slot may be marked, which is why their expected lists are empty.
        for (uint8_t slot = 0; slot < IndexSlotCount; ++slot)
            if (definition.Indexes[slot].Reserved94 != 0)
                rebuilt.push_back(slot);
        EXPECT_EQ(rebuilt, c.Rebuilt);
        const std::vector<TRow> after = Rows(name);
        // Just the number of records is compared, because some of the cases rename, cut or drop
        // values on purpose.
        EXPECT_EQ(after.size(), before.size());
        ExpectClean(name);
        // The text index holds every note's words after every way, less
        // the new stop word where there is one.
        EXPECT_EQ(TextEntries(name), words - (definition.StopWords ? LiveItems(30) : 0));
        // The next case creates a table of the same name, so this one has to go first. The run was
        // made without backups, so it adds none to the folder either.
        TDataCursor drop(Db.Directory);
        drop.SetTableName(name);
        drop.DeleteTable();
    }
}

TEST_F(TarnRestructureTable, ARenameRewritesOnlyDescriptorsAndKeepsEveryValue)
{
    MakeItems(40);
    const std::vector<TRow> before = Rows();
    const auto dataBytes = FileBytes(Folder.File("ITEMS.DAT"));
    TTableDefinition definition = ItemsTable();
    definition.Fields[1].FieldName.Set("TITLE");
    const TRestructureReport report = Restructure(definition);
    EXPECT_EQ(report.Way, TRestructureWay::rwDescriptors);
    EXPECT_TRUE(report.Losses.empty());
    // Rewriting descriptors reads no records, and so the progress handler is never called for it.
    EXPECT_TRUE(Reports.empty());
    const std::vector<TRow> after = Rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].at("TITLE"), before[i].at("NAME"));
        EXPECT_EQ(after[i].at("QTY"), before[i].at("QTY"));
        EXPECT_EQ(after[i].at("NOTE"), before[i].at("NOTE"));
    }
    // Only the descriptor area of the data file changed: the records behind it are the same bytes.
    const auto dataAfter = FileBytes(Folder.File("ITEMS.DAT"));
    ASSERT_EQ(dataAfter.size(), dataBytes.size());
    // The records start after the file header and one descriptor for each field. The 4 is the
    // number of fields in ItemsTable and must follow it if a field is added there.
    const size_t records = DataHeaderSize + 4 * FieldDescriptorSize;
    EXPECT_TRUE(std::equal(dataAfter.begin() + static_cast<std::ptrdiff_t>(records), dataAfter.end(),
                           dataBytes.begin() + static_cast<std::ptrdiff_t>(records)));
    // Backups were allowed in this run, yet none appear, because no file was replaced.
    EXPECT_FALSE(Folder.Has("ITEMS.IBK") || Folder.Has("ITEMS.DBK"));
    ExpectClean();
}

TEST_F(TarnRestructureTable, AFullRebuildMovesRetypesAndConvertsWithATemporaryFolderOnTmpfs)
{
    // The private folder is put on tmpfs because that is normally another file system than the
    // table's folder, and a plain rename can't move a file from one file system to another.
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    std::string pattern = "/dev/shm/tarn-private-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string,
    // and from here on pattern holds the real path of the folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Db.Session.SetPrivateDirectory(pattern);
    MakeItems(50);
    const std::vector<TRow> before = Rows();
    const size_t words = TextEntries();
    const std::string dump = Dump();
    TTableDefinition wider = ItemsTable();
    wider.Fields[1].DeclaredSize = 30;
    EXPECT_EQ(Restructure(wider, true).Way, TRestructureWay::rwFullRebuild);
    // Widening NAME from 20 to 30 characters goes through a full rebuild but loses nothing, so the
    // dumped contents must match exactly.
    EXPECT_EQ(Dump(), dump);
    ExpectClean();
    // QTY moves before NAME and becomes a string; NAME keeps its number.
    TTableDefinition definition = ItemsTable();
    // Swapping moves the whole descriptors, each with its old field number, and the number tells
    // the run which stored field a new position comes from. BYNAME still names key field 2 here;
    // the run has to translate that to 3, as checked below.
    std::swap(definition.Fields[1], definition.Fields[2]);
    definition.Fields[1].DataType = TEngineDataType::edtString;
    definition.Fields[1].DeclaredSize = 12;
    const TRestructureReport report = Restructure(definition);
    EXPECT_EQ(report.Way, TRestructureWay::rwFullRebuild);
    // NAME shrinks from 30 back to 20 characters in this run, but the longest name among 50 items
    // has 19, and the largest quantity, 490 among the live ones, fits easily in 12 characters. So
    // no conversion may be counted as a loss.
    EXPECT_TRUE(report.Losses.empty());
    // Whatever the runs put into the private folder must be gone again; this has to be checked
    // before the folder itself is removed.
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    std::filesystem::remove_all(pattern);

    const std::vector<TRow> after = Rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].at("ID"), before[i].at("ID"));
        EXPECT_EQ(after[i].at("NAME"), before[i].at("NAME"));
        EXPECT_EQ(after[i].at("QTY"), before[i].at("QTY")) << "the number carried as its text";
        EXPECT_EQ(after[i].at("NOTE"), before[i].at("NOTE"));
    }
    {
        auto cursor = Db.Open("ITEMS");
        // Renumbered by position: QTY is field 2 now, and the index on NAME follows it to 3.
        EXPECT_EQ(cursor->GetTableFieldNumber("QTY"), 2);
        EXPECT_EQ(cursor->Descriptors[1].FieldNo, 2);
        EXPECT_EQ(cursor->Descriptors[2].FieldNo, 3);
        TIndexDescriptor byName{};
        cursor->GetIndexDescriptor(1, reinterpret_cast<uint8_t*>(&byName));
        EXPECT_EQ(byName.KeyFieldNumbers[0], 3);
        EXPECT_EQ(cursor->GetPhysicalRecordCount(), LiveItems(50)) << "deleted records are not carried";
    }
    // This second run kept backups, so there is one for each of the data, index and blob files.
    EXPECT_TRUE(Folder.Has("ITEMS.DBK") && Folder.Has("ITEMS.IBK") && Folder.Has("ITEMS.BBK"));
    // NOTE was carried along unchanged, so the rebuilt text index must hold as many entries as the
    // one before both runs.
    EXPECT_EQ(TextEntries(), words);
    ExpectClean();
}

TEST_F(TarnRestructureTable, WithoutBackupOnlyTheNewFilesRemain)
{
    MakeItems(12);
    const std::string dump = Dump();
    TTableDefinition definition = ItemsTable();
    definition.Fields[1].DeclaredSize = 30;
    EXPECT_EQ(Restructure(definition, true).Way, TRestructureWay::rwFullRebuild);
    EXPECT_EQ(Dump(), dump);
    // Comparing the whole folder listing, not single names, also catches a work file left behind.
    EXPECT_EQ(Folder.Files(), (std::vector<std::string>{"ITEMS.BLB", "ITEMS.DAT", "ITEMS.IDX"}));
    ExpectClean();
}

TEST_F(TarnRestructureTable, AShrunkStringIsCutAndEachCutValueReportedAsAConversionLoss)
{
    MakeItems(40);
    const std::vector<TRow> before = Rows();
    int longNames = 0;
    // Names without the tail have at most 7 characters, so just those of every fourth id are too
    // long. Of the ten among 40 items, id 28 is deleted, which leaves 9.
    for (const TRow& row : before)
        longNames += row.at("NAME").size() > 10 ? 1 : 0;
    ASSERT_GT(longNames, 0);
    TTableDefinition definition = ItemsTable();
    definition.Fields[1].DeclaredSize = 10;
    const TRestructureReport report = Restructure(definition);
    EXPECT_EQ(report.Way, TRestructureWay::rwFullRebuild);
    // Losses are grouped by kind and text: one entry for NAME whose Count grows with each cut
    // value. No handler is set here, and the run still completes.
    ASSERT_EQ(report.Losses.size(), 1u);
    EXPECT_EQ(report.Losses[0].Kind, TDataLossKind::dlkConversion);
    EXPECT_EQ(report.Losses[0].Text, "NAME");
    EXPECT_EQ(report.Losses[0].Count, longNames);
    const std::vector<TRow> after = Rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].at("NAME"), before[i].at("NAME").substr(0, 10));
    ExpectClean();
}

TEST_F(TarnRestructureTable, ADroppedFieldReportsOneLossPerLiveRecord)
{
    MakeItems(35);
    TTableDefinition definition = ItemsTable();
    // Position 2 is QTY. NOTE moves up to third place, yet the definition's text index still names
    // it by its old number 4.
    definition.Fields.erase(definition.Fields.begin() + 2);
    const TRestructureReport report = Restructure(definition);
    EXPECT_EQ(report.Way, TRestructureWay::rwFullRebuild);
    ASSERT_EQ(report.Losses.size(), 1u);
    EXPECT_EQ(report.Losses[0].Kind, TDataLossKind::dlkDroppedField);
    EXPECT_EQ(report.Losses[0].Text, "QTY");
    EXPECT_EQ(report.Losses[0].Count, LiveItems(35));
    const std::vector<TRow> after = Rows();
    ASSERT_EQ(static_cast<int>(after.size()), LiveItems(35));
    EXPECT_EQ(after[0].count("QTY"), 0u);
    EXPECT_EQ(after[0].at("NOTE"), "alpha common word1");

    // A handler that stops asking sees the first loss only; all are still counted.
    MakeItems(35, "AGAIN");
    // continueRun is left as it came, so the run goes on and every further loss is accepted
    // without a question.
    Handler = [](TDataLossKind, bool&, bool& stopAsking) { stopAsking = true; };
    TTableDefinition again = ItemsTable();
    again.Fields.erase(again.Fields.begin() + 2);
    const TRestructureReport quiet = Restructure(again, false, "AGAIN");
    EXPECT_EQ(Offered.size(), 1u);
    EXPECT_EQ(quiet.CountOf(TDataLossKind::dlkDroppedField), LiveItems(35));
    EXPECT_EQ(static_cast<int>(Rows("AGAIN").size()), LiveItems(35));
}

TEST_F(TarnRestructureTable, TheLastAutoIncrementValueIsKeptOrGivenAndBelowMinusOneRefused)
{
    MakeItems(10);
    {
        auto cursor = Db.Open("ITEMS", true);
        // The cursor is closed at the end of this block, before the restructure asks for the table
        // exclusively.
        cursor->SetLastAutoIncValue(777);
    }
    TTableDefinition keep = ItemsTable();
    // -1 means keep the value the table has. This run changes nothing else either, so 777 must
    // survive the cheapest way too.
    keep.LastAutoInc = -1;
    Restructure(keep);
    EXPECT_EQ(Db.Open("ITEMS")->GetLastAutoIncValue(), 777);

    TTableDefinition given = ItemsTable();
    given.LastAutoInc = 900;
    Restructure(given);
    EXPECT_EQ(Db.Open("ITEMS")->GetLastAutoIncValue(), 900);

    // Below the ids in use it would make the next append repeat one.
    TTableDefinition low = ItemsTable();
    low.LastAutoInc = 3;
    Restructure(low);
    // The given 3 gives way to 10, the highest id in the table.
    EXPECT_EQ(Db.Open("ITEMS")->GetLastAutoIncValue(), 10);

    TTableDefinition rebuilt = ItemsTable();
    rebuilt.Fields[1].DeclaredSize = 25;
    rebuilt.LastAutoInc = -1;
    EXPECT_EQ(Restructure(rebuilt).Way, TRestructureWay::rwFullRebuild);
    // The same -1 through a full rebuild: the value has to be carried into the new files and not
    // start again.
    EXPECT_EQ(Db.Open("ITEMS")->GetLastAutoIncValue(), 10);

    const auto bytes = TableBytes();
    TTableDefinition refused = ItemsTable();
    refused.LastAutoInc = -2;
    // -2 is below the one negative value with a meaning, so it is refused with an error before the
    // files change.
    EXPECT_EQ(EngineErrorOf([&] { Restructure(refused); }), TARN_FLDLIMIT);
    EXPECT_TRUE(TableBytes() == bytes);
}

// A unique index over QTY modulo 50: ids 1..5 and 6..10 give the same values.
class TarnRestructureUnique : public TarnRestructureTable {
protected:
    // Twenty live records, none deleted, so that counts of repeats come out exactly.
    void MakeRepeats()
    {
        Db.Create("ITEMS", ItemsTable());
        auto cursor = Db.Open("ITEMS", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= 20; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            std::string text = "ITEM-" + std::to_string(id);
            text.resize(21, '\0');
            cursor->SetFieldValue(2, row.data(), false, false, text.data());
            // Ids 1 to 5 give 1, 2, 3, 4 and 0, and ids 6 to 10 give the same again. Each of the
            // five values is held by four records, so a unique key over QTY meets 15 repeats.
            const int32_t quantity = id % 5;
            cursor->SetFieldValue(3, row.data(), false, false, &quantity);
            const std::string note = "alpha word" + std::to_string(id);
            int32_t size = 0;
            ASSERT_EQ(cursor->OpenBlob(NoteField, row.data(), size, true, false, 2), 0);
            ASSERT_EQ(cursor->PutBlob(NoteField, row.data(), 0, static_cast<int32_t>(note.size()), note.data(), false), 0);
            cursor->AppendRecord(row.data());
        }
    }
    static TTableDefinition WithUniqueQuantity()
    {
        TTableDefinition definition = ItemsTable();
        AddIndex(definition, "UNIQUEQTY", {3}, true);
        return definition;
    }
};

TEST_F(TarnRestructureUnique, WithoutAHandlerTheRunStopsWithTheKeyViolationAndChangesNothing)
{
    MakeRepeats();
    const auto bytes = TableBytes();
    const std::vector<std::string> files = Folder.Files();
    TTableDefinition definition = WithUniqueQuantity();
    int code = 0;
    std::string index;
    // Caught by hand because the test needs the name of the index from the error as well as its
    // code. If nothing is thrown, code stays 0 and the check below fails.
    try {
        Restructure(definition);
    } catch (const ETarnEngineError& error) {
        code = error.ErrorCode;
        index = error.ErrorIndex;
    }
    EXPECT_EQ(code, TARN_KEYVIOL);
    EXPECT_EQ(index, "UNIQUEQTY");
    EXPECT_TRUE(TableBytes() == bytes);
    EXPECT_EQ(Folder.Files(), files);
    EXPECT_EQ(Rows().size(), 20u);
    ExpectClean();
}

TEST_F(TarnRestructureUnique, AnAcceptingHandlerHasTheRepeatsDiscardedAndCounted)
{
    MakeRepeats();
    const size_t words = TextEntries();
    // A handler that touches neither flag accepts the loss, so each of the 15 repeats is offered
    // separately.
    Handler = [](TDataLossKind, bool&, bool&) {};
    TTableDefinition definition = WithUniqueQuantity();
    const TRestructureReport report = Restructure(definition, true);
    EXPECT_EQ(report.Way, TRestructureWay::rwIndexes);
    ASSERT_EQ(report.Losses.size(), 1u);
    EXPECT_EQ(report.Losses[0].Kind, TDataLossKind::dlkKeyViolation);
    EXPECT_EQ(report.Losses[0].Text, "UNIQUEQTY");
    EXPECT_EQ(report.Losses[0].Count, 15);
    EXPECT_EQ(Offered.size(), 15u);
    // The first record of each value stays.
    const std::vector<TRow> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].at("ID"), std::to_string(i + 1));
    // Every note has the same number of words, and 5 of 20 records remain, so a quarter of the
    // entries must remain.
    EXPECT_EQ(TextEntries(), words / 4) << "the discarded records' words left the text index";
    {
        auto cursor = Db.Open("ITEMS");
        // From here GetNextRecord follows the new unique index, which shows that the index itself
        // holds one entry for each record that stayed.
        cursor->SetIndexName("UNIQUEQTY");
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        int count = 0;
        while (cursor->GetNextRecord(buffer.data()) == 0)
            ++count;
        EXPECT_EQ(count, 5);
        EXPECT_EQ(cursor->GetRecordCount(), 5);
    }
    EXPECT_FALSE(Folder.Has("ITEMS.IBK"));
    ExpectClean();
}

TEST_F(TarnRestructureUnique, AHandlerThatStopsLeavesTheTableAsItWas)
{
    MakeRepeats();
    const auto bytes = TableBytes();
    int offers = 0;
    // The first two offers continue and the third stops the run, so discards already accepted have
    // to leave no trace in the table.
    Handler = [&offers](TDataLossKind, bool& continueRun, bool&) { continueRun = ++offers < 3; };
    TTableDefinition definition = WithUniqueQuantity();
    const TRestructureReport report = Restructure(definition);
    // A stop asked for by the handler is reported in the result and not thrown, unlike the
    // violation without a handler.
    EXPECT_TRUE(report.Stopped);
    EXPECT_EQ(offers, 3);
    EXPECT_TRUE(TableBytes() == bytes);
    EXPECT_FALSE(Folder.Has("ITEMS.IBK"));
    EXPECT_EQ(Rows().size(), 20u);
    ExpectClean();
}

TEST_F(TarnRestructureUnique, AddingAUniqueIndexDiscardsTheRepeatsAHandlerAccepts)
{
    MakeRepeats();
    // The index goes in through AddSecondaryIndex on an open cursor here, and not through
    // RestructureTable, but the same kind of handler decides about the repeats.
    TIndexDescriptor unique{};
    unique.Name.Set("UNIQUEQTY");
    unique.Unique = 1;
    unique.KeyFieldNumbers[0] = 3;
    {
        // Unasked, the index is refused and no record goes.
        auto cursor = Db.Open("ITEMS", true);
        EXPECT_EQ(EngineErrorOf([&] { cursor->AddSecondaryIndex(unique); }), TARN_KEYVIOL);
    }
    EXPECT_EQ(Rows().size(), 20u);
    {
        auto cursor = Db.Open("ITEMS", true);
        int offers = 0;
        cursor->SetDataLostHandler({&offers, [](void* owner, TDataLossKind kind, const std::string& text, bool&,
                                                bool& stopAsking) {
                                        EXPECT_EQ(kind, TDataLossKind::dlkKeyViolation);
                                        EXPECT_EQ(text, "UNIQUEQTY");
                                        // After the fifth repeat the rest go unasked.
                                        stopAsking = ++*static_cast<int*>(owner) == 5;
                                    }});
        cursor->AddSecondaryIndex(unique);
        // Of the 15 repeats five were asked about and the other ten went without a question; all
        // 15 are gone, as the count of 5 records shows.
        EXPECT_EQ(offers, 5);
        EXPECT_EQ(cursor->GetRecordCount(), 5);
    }
    const std::vector<TRow> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back().at("ID"), "5");
    ExpectClean();
}

TEST_F(TarnRestructureTable, RecordsANewConstraintRefusesStopTheRunUnlessAHandlerAcceptsTheirLoss)
{
    MakeItems(30);
    const auto bytes = TableBytes();
    const std::vector<std::string> files = Folder.Files();
    const auto withMinimum = [] {
        TTableDefinition definition = ItemsTable();
        // Limits are given as text and apply to the field's value. QTY is an integer here, so 150
        // itself is still allowed.
        definition.Fields[2].MinValue.Set("150");
        return definition;
    };
    TTableDefinition refused = withMinimum();
    int code = 0;
    std::string field;
    try {
        Restructure(refused);
    } catch (const ETarnEngineError& error) {
        code = error.ErrorCode;
        field = error.ErrorField;
    }
    EXPECT_EQ(code, TARN_MINVALERR);
    // The error names the field whose limit was broken, not just the kind of limit.
    EXPECT_EQ(field, "QTY");
    EXPECT_TRUE(TableBytes() == bytes);
    EXPECT_EQ(Folder.Files(), files) << "no work table is left";

    Handler = [](TDataLossKind, bool&, bool&) {};
    TTableDefinition accepted = withMinimum();
    const TRestructureReport report = Restructure(accepted, true);
    // QTY is id x 10: ids 1..14 fall below 150, of which 7 and 14 were deleted.
    EXPECT_EQ(report.CountOf(TDataLossKind::dlkConstraint), 12);
    // 26 live records less 12 refused leaves 14: ids 15 to 30 without the deleted 21 and 28. Id 15
    // stays because its quantity is exactly 150.
    EXPECT_EQ(static_cast<int>(Rows().size()), LiveItems(30) - 12);
    EXPECT_EQ(Folder.Files(), (std::vector<std::string>{"ITEMS.BLB", "ITEMS.DAT", "ITEMS.IDX"}));
    ExpectClean();
}

TEST_F(TarnRestructureTable, ProgressComesAtEachStepAndEndsAtOneHundredOnce)
{
    Db.Create("EMPTY", ItemsTable());
    TTableDefinition empty = ItemsTable();
    empty.Fields[1].DeclaredSize = 30;
    Restructure(empty, true, "EMPTY");
    // With no records there are no steps in between, but the closing 100 still comes, and comes
    // once.
    EXPECT_EQ(Reports, (std::vector<int32_t>{100}));

    // Reports still holds the 100 from the run on the empty table.
    Reports.clear();
    // Ten steps over 1000 records make one report for every hundred records, in percent: 10, 20
    // and so on to 100.
    Db.Session.SetProgressSteps(10);
    Db.Create("MANY", MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"N", TEngineDataType::edtInteger}}, {1}));
    {
        auto cursor = Db.Open("MANY", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= 1000; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            cursor->AppendRecord(row.data());
        }
    }
    // N goes from a 32-bit to a large integer, which changes the stored records and so makes the
    // run go through all of them. N was never given a value, so nothing is there to convert.
    TTableDefinition many =
        MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"N", TEngineDataType::edtLargeInt}}, {1});
    Restructure(many, true, "MANY");
    EXPECT_EQ(Reports, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_F(TarnRestructureTable, AnEncryptingRunKnowsItsPasswordOnlyWhileItRuns)
{
    MakeItems(15);
    const std::vector<TRow> before = Rows();
    // Taken before the run, so the check after it shows that the definition's password did not
    // stay behind in the session.
    const size_t passwords = Db.Session.PasswordCount();
    TTableDefinition definition = ItemsTable();
    definition.Encrypted = true;
    definition.Password = "secret-15-chars";
    EXPECT_EQ(Restructure(definition, true).Way, TRestructureWay::rwFullRebuild);
    EXPECT_EQ(Db.Session.PasswordCount(), passwords);
    // The session no longer knows the password, so opening the table now fails; once it is added,
    // every row reads as before.
    EXPECT_EQ(EngineErrorOf([&] { Db.Open("ITEMS"); }), TARN_NOTSUFFTABLERIGHTS);
    Db.Session.AddPassword("secret-15-chars");
    EXPECT_EQ(Rows(), before);
}

TEST_F(TarnRestructureTable, AnOpenSharedOrReadOnlyCursorIsRefusedBeforeAnythingIsDone)
{
    MakeItems(6);
    const auto bytes = TableBytes();
    TTableDefinition definition = ItemsTable();
    definition.Fields[1].DeclaredSize = 30;
    {
        // Held open for just this block, so that the later attempts meet their own refusal and not
        // this one.
        auto open = Db.Open("ITEMS", true);
        EXPECT_EQ(EngineErrorOf([&] { open->RestructureTable(definition, true); }), TARN_TABLEOPEN);
    }
    // Never set to exclusive, and otherwise ready to run.
    TDataCursor shared(Db.Directory);
    shared.SetTableName("ITEMS");
    EXPECT_EQ(EngineErrorOf([&] { shared.RestructureTable(definition, true); }), TARN_NEEDEXCLACCESS);
    TDataCursor readOnly(Db.Directory);
    readOnly.SetTableName("ITEMS");
    // Exclusive access is set so that the refusal can come just from the read-only setting.
    readOnly.SetExclusive(true);
    readOnly.SetReadOnly(true);
    EXPECT_EQ(EngineErrorOf([&] { readOnly.RestructureTable(definition, true); }), TARN_OSEACCES);
    EXPECT_TRUE(TableBytes() == bytes);
    EXPECT_EQ(Folder.Files(), (std::vector<std::string>{"ITEMS.BLB", "ITEMS.DAT", "ITEMS.IDX"}));
}

} // namespace
} // namespace tarn::test
