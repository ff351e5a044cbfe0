// Tables made from definitions: every field type, thirty indexes, a text
// index, an encrypted table and both ends of the blob block sizes, read back
// by the independent inspector and compared with tarnctl's header; and every
// refusal of the definition checks, none of which may leave a file.
#include "TablesTestSupport.h"

#include <fstream>
#include <optional>

namespace tarn::test {
namespace {

using T = TEngineDataType;
using S = TEngineSubType;

// Builds 22 fields that cover the field types, with defaults, limits and two indexes. Entries of
// Fields count from 0 while field numbers in an index count from 1, so Fields[1] and key field 2
// are both NAME. A field put in or taken out shifts both, and also the numbers that the open test
// below expects, such as the auto-increment field at descriptor 9.
TTableDefinition EveryTypeTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", T::edtInteger},
                                                  {"NAME", T::edtString, 20},
                                                  {"BORN", T::edtDate},
                                                  {"NOTES", T::edtBlob, 0, S::estMemo},
                                                  {"RAW", T::edtBlob, 0, S::estBinary},
                                                  {"RICH", T::edtBlob, 0, S::estFmtMemo},
                                                  {"PICTURE", T::edtBlob, 0, S::estGraphic},
                                                  {"ACTIVE", T::edtBoolean},
                                                  {"SMALL", T::edtSmallInt},
                                                  {"SERIAL", T::edtInteger, 0, S::estAutoInc},
                                                  {"RATIO", T::edtFloat},
                                                  {"PRICE", T::edtFloat, 0, S::estMoney},
                                                  {"AMOUNT", T::edtBCD},
                                                  {"CODE", T::edtBytes, 16},
                                                  {"AT", T::edtTime},
                                                  {"STAMP", T::edtTimeStamp},
                                                  {"COUNTER", T::edtWord},
                                                  {"BIG", T::edtCardinal},
                                                  {"PRECISE", T::edtExtended},
                                                  {"VAR", T::edtVarBytes, 30},
                                                  {"HUGE", T::edtLargeInt},
                                                  {"FIXED", T::edtString, 8, S::estFixedChar}});
    // Entry 12 is AMOUNT, the BCD field, with two decimals.
    definition.Fields[12].DeclaredScale = 2;
    definition.Fields[1].DefaultValue.Set("nobody");
    // Limits are given as text even for a number field; the creation checks that they read as
    // numbers.
    definition.Fields[8].MinValue.Set("-5");
    definition.Fields[8].MaxValue.Set("500");
    definition.Fields[2].DefaultValue.Set("CURRENT_DATE");
    definition.Fields[1].Required = 1;
    definition.Description = "All the types";
    definition.UserMajorVersion = 3;
    definition.UserMinorVersion = 7;
    AddIndex(definition, "ByName", {2, 3});
    // Field 13 is AMOUNT, and the last argument makes the index unique.
    AddIndex(definition, "ByAmount", {13}, true);
    return definition;
}

TTableDefinition ThirtyIndexTable()
{
    std::vector<TFieldSpec> specs;
    // Odd fields are integers and even ones strings. The size 10 is handed to both, since an
    // integer keeps no declared size.
    for (int i = 1; i <= 30; ++i)
        specs.push_back({"F" + std::to_string(i), i % 2 ? T::edtInteger : T::edtString, 10});
    TTableDefinition definition = MakeDefinition(specs, {1, 2});
    // Index i covers field i and the one after it, and the last wraps round: index 30 covers
    // fields 30 and 1. Every third index is unique. Thirty is the most a table takes; the refusal
    // test tries 31.
    for (int16_t i = 1; i <= 30; ++i)
        AddIndex(definition, "Index" + std::to_string(i), {i, static_cast<int16_t>(i % 30 + 1)}, i % 3 == 0);
    return definition;
}

// The text index has a fixed slot among the indexes, so its fields are set there and not through
// AddIndex, which adds secondary indexes. It covers the string TITLE and the memo BODY and brings
// its own stop words.
TTableDefinition TextIndexTable()
{
    TTableDefinition definition =
        MakeDefinition({{"ID", T::edtInteger}, {"TITLE", T::edtString, 60}, {"BODY", T::edtBlob, 0, S::estMemo}});
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[1] = 3;
    definition.StopWords = std::vector<std::string>{"the", "a", "of"};
    // The smallest block size accepted; 63 is refused below.
    definition.BlobBlockSize = 64;
    return definition;
}

// An encrypted table that also has a description, a memo field and a secondary index, so that the
// inspector has to decode each of these from scrambled files.
TTableDefinition ScrambledTable()
{
    TTableDefinition definition =
        MakeDefinition({{"ID", T::edtInteger}, {"SECRET", T::edtString, 40}, {"MEMO", T::edtBlob, 0, S::estMemo}});
    definition.Encrypted = true;
    definition.Password = "Opensesame12345"; // 15 characters, the longest accepted
    definition.Description = "hidden things";
    definition.BlobBlockSize = 64;
    AddIndex(definition, "BySecret", {2});
    return definition;
}

TTableDefinition KeylessTable()
{
    // The empty key list leaves out the primary key, so ByName is the table's one index over its
    // fields.
    TTableDefinition definition = MakeDefinition(SimpleFields(), {});
    AddIndex(definition, "ByName", {2});
    definition.BlobBlockSize = 512;
    return definition;
}

// Make is a function and not a finished definition, so each definition is built inside the test
// that asks for it. Password is what tarnctl is given on its input, empty for a table without one.
struct TMadeTable {
    const char* Name;
    TTableDefinition (*Make)();
    const char* Password;
};

// The name given here is the table's file name and also what tarnctl lists. The password must be
// the one its Make function sets, or reading the header fails.
const TMadeTable MadeTables[] = {{"EveryType", EveryTypeTable, ""},
                                 {"ThirtyIndexes", ThirtyIndexTable, ""},
                                 {"TextIndexed", TextIndexTable, ""},
                                 {"Scrambled", ScrambledTable, "Opensesame12345"},
                                 {"Keyless", KeylessTable, ""}};

// Compares the keys tarnctl prints with the inspector's decoded header.
const char CompareHeaders[] = R"(
import json, sys
inspected = json.loads(open(sys.argv[1]).read().splitlines()[0])["header"]
printed = json.loads(open(sys.argv[2]).read())
common = [key for key in printed if key in inspected]
differing = [(key, inspected[key], printed[key]) for key in common if inspected[key] != printed[key]]
print(len(common), differing)
sys.exit(1 if differing or len(common) < 18 else 0)
)";

// Each table is read twice, by the inspector and by tarnctl, each into a JSON file, and the script
// compares the keys the two have in common. It asks for at least 18 such keys, so two outputs with
// little in common cannot pass as equal.
TEST(TarnTablesCreation, MadeTablesDecodeCleanAndTarnctlAgreesOnTheirHeaders)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    for (const TMadeTable& made : MadeTables)
        db.Create(made.Name, made.Make());
    // The unnamed stream closes at the end of the statement, so the script is complete on disk
    // before it is run.
    std::ofstream(folder.File("compare.py")) << CompareHeaders;

    for (const TMadeTable& made : MadeTables) {
        SCOPED_TRACE(made.Name);
        const TCommandResult inspected = InspectTable(folder, made.Name);
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
        EXPECT_NE(inspected.Output.find("no inconsistencies"), std::string::npos);

        const std::string dat = folder.File(std::string(made.Name) + ".DAT");
        // The exit code is not looked at here; a file without valid JSON makes the script fail in
        // the compare step.
        RunCommand(InspectorCommand() + " --json " + Quoted(dat) + " > " + Quoted(folder.File("inspected.json")));
        // The password goes through a pipe and not on tarnctl's command line. A table without one
        // gets no pipe at all.
        const std::string feed = *made.Password ? "printf '%s\\n' " + Quoted(made.Password) + " | " : "";
        const TCommandResult printed =
            RunCommand(feed + Quoted(TarnCtlPath()) + " header " + Quoted(folder.Path()) + " " +
                       Quoted(made.Name) + " --json > " + Quoted(folder.File("printed.json")));
        ASSERT_EQ(printed.ExitCode, 0) << printed.Output;
        const TCommandResult compared =
            RunCommand("/usr/bin/python3 " + Quoted(folder.File("compare.py")) + " " +
                       Quoted(folder.File("inspected.json")) + " " + Quoted(folder.File("printed.json")));
        EXPECT_EQ(compared.ExitCode, 0) << compared.Output;
    }

    const TCommandResult listed = RunCommand(Quoted(TarnCtlPath()) + " list " + Quoted(folder.Path()));
    // The list is sorted by name, not in the order of creation, and leaves out the script and the
    // JSON files that lie in the same folder.
    EXPECT_EQ(listed.Output, "EveryType\nKeyless\nScrambled\nTextIndexed\nThirtyIndexes\n");
}

// Opens the new tables and checks that the cursor's view fits the definition: flags found from the
// fields, value offsets, origin names, index counts and which files exist.
TEST(TarnTablesCreation, CreatedTablesOpenWithTheirDefinition)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("EveryType", EveryTypeTable());
    db.Create("Keyless", KeylessTable());
    db.Create("Blobless", MakeDefinition(SimpleFields()));

    auto cursor = db.Open("EveryType");
    EXPECT_EQ(cursor->FieldCount, 22);
    EXPECT_TRUE(cursor->HasAutoInc);
    EXPECT_TRUE(cursor->HasDefaults);
    EXPECT_TRUE(cursor->HasValidityChecks);
    EXPECT_EQ(int{cursor->Descriptors[9].ValueOffset}, RecordIdOffset) << "the auto-increment slot of the record header";
    // The braces copy the member into an int before the macro takes it by reference. Values start
    // right after the record header.
    EXPECT_EQ(int{cursor->Descriptors[0].ValueOffset}, RecordHeaderSize);
    EXPECT_EQ(cursor->Descriptors[1].OriginName.Get(), "EveryType.NAME");
    // The descriptor at 1 is field number 2, as field numbers count from 1.
    EXPECT_EQ(int{cursor->Descriptors[1].OriginFieldNo}, 2);
    EXPECT_EQ(cursor->Descriptors[1].OriginDatabase.Get(), db.Directory.Path());
    EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
    // EveryTypeTable sets no block size, so this is the one a definition starts with.
    EXPECT_EQ(cursor->GetBlobBlockSize(), 512);
    EXPECT_EQ(cursor->Table->IndexFile().GetSecondaryIndexCount(), 2);
    EXPECT_TRUE(cursor->Bof);
    cursor->CloseCursor();

    auto keyless = db.Open("Keyless");
    EXPECT_TRUE(keyless->Table->IndexFile().GetNoPrimaryKey());
    EXPECT_TRUE(keyless->BitmapNavigation) << "a table without primary key is in record order";
    keyless->CloseCursor();

    // No blob field means no blob file; EveryType below has four such fields and gets one.
    EXPECT_FALSE(folder.Has("Blobless.BLB"));
    EXPECT_TRUE(folder.Has("EveryType.BLB"));
}

TEST(TarnTablesCreation, AcceptedEdges)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());

    // One letter more than a name holds: 31 are given, and the opened table shows 30.
    TTableDefinition longName = MakeDefinition({{std::string(31, 'L'), T::edtInteger}, {"N", T::edtInteger}});
    longName.Fields[1].DeclaredSize = 12; // an integer keeps no declared size
    longName.Indexes[PrimaryIndexSlot].KeyFieldNumbers[0] = 1;
    db.Create("LongName", longName);

    TTableDefinition widest = MakeDefinition({{"A", T::edtString, 250}, {"B", T::edtString, 250}, {"C", T::edtString, 16}});
    // A string of n characters takes n + 2 key bytes, so 252 + 252 + 18 makes 522. The index is
    // unique, so no record id is added, which would take it past the limit.
    AddIndex(widest, "Widest", {1, 2, 3}, true); // exactly 522 key bytes
    // Filled in by hand to leave the later key fields at 0. The count is raised first, so this is
    // index 2, after Widest at 1.
    TIndexDescriptor& gapless = widest.Indexes[++widest.IndexCount];
    gapless.Name.Set("OneField");
    gapless.KeyFieldNumbers[0] = 1; // 1, 0, 0: an index on field 1
    db.Create("Widest", widest);

    std::vector<TFieldSpec> many;
    // Seventeen fields, so that a key of sixteen is not simply the whole record.
    for (int i = 1; i <= 17; ++i)
        many.push_back({"F" + std::to_string(i), T::edtSmallInt});
    TTableDefinition sixteen = MakeDefinition(many);
    for (int16_t i = 0; i < 16; ++i)
        sixteen.Indexes[PrimaryIndexSlot].KeyFieldNumbers[i] = static_cast<int16_t>(i + 1);
    db.Create("Sixteen", sixteen);

    TTableDefinition smallBlocks = MakeDefinition({{"ID", T::edtInteger}, {"M", T::edtBlob, 0, S::estMemo}});
    smallBlocks.BlobBlockSize = 64;
    db.Create("SmallBlocks", smallBlocks);

    auto cursor = db.Open("LongName");
    EXPECT_EQ(cursor->Descriptors[0].FieldName.Get(), std::string(30, 'L'));
    EXPECT_EQ(cursor->Descriptors[1].DeclaredSize, 0);
    cursor->CloseCursor();
    auto wide = db.Open("Widest");
    EXPECT_EQ(int{wide->Table->IndexFile().GetDescriptor(1).KeyLength}, 522);
    EXPECT_EQ(wide->Table->IndexFile().GetDescriptor(2).IndexFieldCount, 1);
    // Not unique, so the key is the 250 characters with their 2 extra bytes and then the record
    // id.
    EXPECT_EQ(int{wide->Table->IndexFile().GetDescriptor(2).KeyLength}, 252 + RecordIdKeyLength);
    wide->CloseCursor();
    auto sixteenFields = db.Open("Sixteen");
    EXPECT_EQ(sixteenFields->Table->IndexFile().GetDescriptor(0).IndexFieldCount, 16);
    sixteenFields->CloseCursor();
    for (const char* name : {"LongName", "Widest", "Sixteen", "SmallBlocks"})
        EXPECT_EQ(InspectTable(folder, name).ExitCode, 0) << name;
}

// One broken rule: Change spoils a definition that was good, and Code is the engine error that
// must come of it.
struct TRefusal {
    const char* Case;
    uint16_t Code;
    std::function<void(TTableDefinition&)> Change;
};

// The last size sets the key length over all three fields: 250 gives 3 x 252 = 756 bytes, and 14
// gives 252 + 252 + 16 = 520.
std::vector<TFieldSpec> ThreeStrings(uint8_t last)
{
    return {{"A", T::edtString, 250}, {"B", T::edtString, 250}, {"C", T::edtString, last}};
}

// Every case starts from a good definition and a new folder, so the code can be put down to the
// one change, and a file left behind would show. Where a change breaks a second rule as well, the
// expected code also fixes which check comes first.
TEST(TarnTablesCreation, RefusedDefinitionsLeaveNoFile)
{
    const std::vector<TRefusal> refusals = {
        {"password of 16 characters", 10015, [](TTableDefinition& d) { d.Encrypted = true; d.Password = std::string(16, 'p'); }},
        {"password of blanks", 10015, [](TTableDefinition& d) { d.Encrypted = true; d.Password = "   "; }},
        {"unknown language", 15878, [](TTableDefinition& d) { d.LanguageId = 0x7777; }},
        {"1025 fields", 9492, [](TTableDefinition& d) {
             // All 1,025 fields are called "X", which is a fault too; the code for the number of
             // fields shows that the count is checked before the names.
             d = MakeDefinition(std::vector<TFieldSpec>(1025, {"X", T::edtBoolean}));
         }},
        {"last auto-increment below -1", 9492, [](TTableDefinition& d) { d.LastAutoInc = -2; }},
        {"33 indexes", 9487, [](TTableDefinition& d) { d.IndexCount = 33; }},
        {"31 secondary indexes", 9487, [](TTableDefinition& d) {
             // One more than the thirty that ThirtyIndexTable makes with success.
             for (int i = 1; i <= 31; ++i)
                 AddIndex(d, "I" + std::to_string(i), {2});
         }},
        {"blob block size 63", 9498, [](TTableDefinition& d) { d.BlobBlockSize = 63; }},
        {"field name starting with a digit", 10038, [](TTableDefinition& d) { d.Fields[1].FieldName.Set("2ND"); }},
        {"field names differing in case", 10038, [](TTableDefinition& d) { d.Fields[1].FieldName.Set("id"); }},
        {"empty field name", 10038, [](TTableDefinition& d) { d.Fields[1].FieldName.Set("  "); }},
        {"string of 251", 10000, [](TTableDefinition& d) { d.Fields[1].DeclaredSize = 251; }},
        {"type 0", 10000, [](TTableDefinition& d) { d.Fields[1].DataType = T::edtUnknown; }},
        {"a type no table stores", 10000, [](TTableDefinition& d) { d.Fields[1].DataType = static_cast<T>(99); }},
        {"field numbers twice", 10000, [](TTableDefinition& d) { d.Fields[1].FieldNo = 1; }},
        {"computed field", 10000, [](TTableDefinition& d) { d.Fields[1].Computed = 1; }},
        {"default not a number", 10006, [](TTableDefinition& d) { d.Fields[0].DefaultValue.Set("abc"); }},
        {"maximum not a number", 10006, [](TTableDefinition& d) { d.Fields[0].MaxValue.Set("1x"); }},
        {"index name with a digit first", 10022, [](TTableDefinition& d) { AddIndex(d, "9lives", {2}); }},
        {"index names alike", 10027, [](TTableDefinition& d) {
             AddIndex(d, "ByName", {2});
             // The two names are the same once letter case and the blank at the end are
             // disregarded.
             AddIndex(d, "BYNAME ", {1});
         }},
        {"gap in the key fields", 10023, [](TTableDefinition& d) { AddIndex(d, "Gap", {1, 0, 2}); }},
        {"unknown key field", 10023, [](TTableDefinition& d) { AddIndex(d, "Unknown", {9}); }},
        {"blob key field", 12292, [](TTableDefinition& d) {
             // A copy of a good field, given its own number and name, so that the blob type is the
             // one thing wrong with it as a key.
             d.Fields.push_back(d.Fields[0]);
             d.Fields[2].FieldNo = 3;
             d.Fields[2].FieldName.Set("NOTES");
             d.Fields[2].DataType = T::edtBlob;
             AddIndex(d, "ByNotes", {3});
         }},
        {"key of 756 bytes", 10026, [](TTableDefinition& d) {
             d = MakeDefinition(ThreeStrings(250));
             // Unique, so the 756 bytes are over the limit by the fields alone.
             AddIndex(d, "Huge", {1, 2, 3}, true);
         }},
        {"non-unique key of 520 bytes and its record id", 10026, [](TTableDefinition& d) {
             d = MakeDefinition(ThreeStrings(14));
             // The 520 bytes would fit in 522; the record id that a non-unique key carries takes
             // it over.
             AddIndex(d, "Long", {1, 2, 3});
         }},
        {"secondary index without fields", 10026, [](TTableDefinition& d) { AddIndex(d, "Empty", {}); }},
        {"primary key required", 10026, [](TTableDefinition& d) {
             // Both lines are needed: without this one a table may go without a primary key, as
             // the Keyless table does.
             d.AllowNoPrimaryKey = false;
             d.Indexes[PrimaryIndexSlot].KeyFieldNumbers[0] = 0;
         }},
        {"text index on an integer", 12292, [](TTableDefinition& d) { d.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 1; }},
        {"text index gap", 10023, [](TTableDefinition& d) {
             d.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
             // Fields sit in slots 0 and 2 with slot 1 left at 0, which is the gap.
             d.Indexes[TextIndexSlot].KeyFieldNumbers[2] = 2;
         }},
        {"record past 65,535 bytes", 9477, [](TTableDefinition& d) {
             // The text alone is 262 x 250 = 65,500 bytes, just under the limit; what the fields
             // and the record header add takes the record past it.
             d = MakeDefinition(std::vector<TFieldSpec>(262, {"S", T::edtString, 250}));
             // The fields were made as copies with one name, so they are numbered apart to leave
             // the record size as the only fault.
             for (size_t i = 0; i < d.Fields.size(); ++i)
                 d.Fields[i].FieldName.Set("S" + std::to_string(i));
         }},
    };
    for (const TRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Case);
        TTablesFolder folder;
        TDatabase db(folder.Path());
        TTableDefinition definition = MakeDefinition(SimpleFields());
        refusal.Change(definition);
        EXPECT_EQ(EngineErrorOf([&] { db.Create("Refused", definition); }), refusal.Code);
        EXPECT_TRUE(folder.Files().empty());
        // The refused create must not leave a table open in the directory either.
        EXPECT_EQ(db.Directory.TableCount(), 0u);
    }
}

TEST(TarnTablesCreation, CursorStateRefusalsAndAnExistingTable)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    // This cursor was not made exclusive, which creating a table asks for; the next one is
    // exclusive but read-only and fails with another code.
    TDataCursor shared(db.Directory);
    shared.SetTableName("T");
    EXPECT_EQ(EngineErrorOf([&] { shared.CreateTable(MakeDefinition(SimpleFields())); }), 10253);
    TDataCursor readOnly(db.Directory);
    readOnly.SetTableName("T");
    readOnly.SetExclusive(true);
    readOnly.SetReadOnly(true);
    EXPECT_EQ(EngineErrorOf([&] { readOnly.CreateTable(MakeDefinition(SimpleFields())); }), 11013);
    EXPECT_TRUE(folder.Files().empty());

    // The first table has a blob file and the replacement has none, so a blob file left over would
    // show.
    db.Create("T", MakeDefinition({{"OLD", T::edtInteger}, {"M", T::edtBlob, 0, S::estMemo}}));
    const auto before = std::filesystem::file_size(folder.File("T.DAT"));
    // The name in the other letter case is the same table, so the create is refused and the file
    // keeps its size.
    EXPECT_EQ(EngineErrorOf([&] { db.Create("t", MakeDefinition(SimpleFields())); }), 13060);
    EXPECT_EQ(std::filesystem::file_size(folder.File("T.DAT")), before);

    TTableDefinition replacement = MakeDefinition(SimpleFields());
    replacement.Overwrite = true;
    db.Create("T", replacement);
    EXPECT_FALSE(folder.Has("T.BLB")) << "the replaced table's blob file goes with it";
    auto cursor = db.Open("T");
    // The first field is now ID and not OLD, so the definition was replaced as well as the files.
    EXPECT_EQ(cursor->Descriptors[0].FieldName.Get(), "ID");
    // A cursor that is open refuses to create, whatever the definition allows.
    EXPECT_EQ(EngineErrorOf([&] { cursor->CreateTable(MakeDefinition(SimpleFields())); }), 10031);
    cursor->CloseCursor();
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0);
}

// Definition is the text of the file given to tarnctl. Expected is a part of the message, enough
// to show that it names the place of the fault.
struct TCtlCase {
    const char* Case;
    const char* Definition;
    const char* Expected; // in the message
};

TEST(TarnTablesCreation, TarnctlNamesTheSectionAndKeyOfADefinitionFault)
{
    const TCtlCase cases[] = {
        {"unknown type", "[Table]\n[Field.1]\nName=A\nType=Strng\n", "[Field.1] Type: unknown type 'Strng'"},
        {"bad number", "[Table]\nBlobBlockSize=lots\n[Field.1]\nName=A\nType=Integer\n", "[Table] BlobBlockSize"},
        {"password in the file", "[Table]\nEncrypted=1\nPassword=x\n", "[Table] Password"},
        {"unknown key", "[Table]\n[Field.1]\nName=A\nType=Integer\nColour=red\n", "[Field.1] Colour: unknown key"},
        {"missing field section", "[Table]\n[Field.2]\nName=A\nType=Integer\n", "[Field.1]"},
        {"unknown key field", "[Table]\nPrimaryKey=NOPE\n[Field.1]\nName=A\nType=Integer\n", "[Table] PrimaryKey: no field 'NOPE'"},
        {"flag out of range", "[Table]\nOverwrite=2\n", "[Table] Overwrite"},
    };
    for (const TCtlCase& c : cases) {
        SCOPED_TRACE(c.Case);
        TTablesFolder folder;
        const std::string definition = folder.File("def.ini");
        std::ofstream(definition) << c.Definition;
        // Input comes from /dev/null, so tarnctl can never sit waiting for a password.
        const TCommandResult result = RunCommand(Quoted(TarnCtlPath()) + " create " + Quoted(folder.Path()) +
                                                 " T " + Quoted(definition) + " < /dev/null");
        // A fault in the definition ends with 2, while an engine error, such as the wrong password
        // in the next test, ends with 1.
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_NE(result.Output.find(c.Expected), std::string::npos) << result.Output;
        // The definition file lies in the database folder itself, so it is the one file expected
        // there after the refusal.
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"def.ini"});
    }
}

TEST(TarnTablesCreation, TarnctlReadsAPasswordFromStandardInputAndNeverPrintsIt)
{
    TTablesFolder folder;
    const std::string definition = folder.File("def.ini");
    // The definition asks for encryption but holds no password, since a Password key is itself
    // refused; tarnctl takes it from the pipe.
    std::ofstream(definition) << "[Table]\nEncrypted=1\nDescription=locked\nBlobBlockSize=64\nPrimaryKey=ID\n"
                                 "[Field.1]\nName=ID\nType=Integer\n[Field.2]\nName=NOTE\nType=Blob\nSubType=Memo\n"
                                 "[Index.1]\nName=ByNote\nFields=ID\nUnique=1\n[TextIndex]\nFields=NOTE\n";
    const std::string ctl = Quoted(TarnCtlPath());
    const TCommandResult created =
        RunCommand("printf 'Tiger7\\n' | " + ctl + " create " + Quoted(folder.Path()) + " Vault " + Quoted(definition));
    ASSERT_EQ(created.ExitCode, 0) << created.Output;
    EXPECT_EQ(InspectTable(folder, "Vault").ExitCode, 0);

    const TCommandResult shown =
        RunCommand("printf 'Tiger7\\n' | " + ctl + " header " + Quoted(folder.Path()) + " vault");
    EXPECT_EQ(shown.ExitCode, 0) << shown.Output;
    // The header says that the table is encrypted, while the password must not appear anywhere in
    // the output.
    EXPECT_NE(shown.Output.find("scrambled"), std::string::npos);
    EXPECT_EQ(shown.Output.find("Tiger7"), std::string::npos);

    const TCommandResult refused =
        RunCommand("printf 'wrong\\n' | " + ctl + " header " + Quoted(folder.Path()) + " Vault --json");
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Output.find("10498"), std::string::npos) << refused.Output;
    // Neither the password that was tried nor the right one may show up in the error message.
    EXPECT_EQ(refused.Output.find("wrong"), std::string::npos);
    EXPECT_EQ(refused.Output.find("Tiger7"), std::string::npos);
}

// A table keeps its stop words in its language's order, one of each set of
// words the language takes as equal, whether they are the defaults (ordered
// once per language and kept) or the definition's own; tables of several
// languages made in turn must each get their own language's order.
TEST(TarnTablesCreation, StopWordsAreKeptInTheTableLanguagesOrder)
{
    // Words left empty means the default stop words; otherwise they are the definition's own.
    struct TCase {
        uint16_t LanguageId;
        uint16_t SortId;
        std::optional<std::vector<std::string>> Words;
    };
    // Words that differ by case or by an umlaut, for each language to order and merge. \xC4 is a
    // single byte, the capital A with umlaut in the Western code page, and the escape ends there
    // because p is no hex digit.
    const std::vector<std::string> given = {"zebra", "The", "the", "AND", "apfel", "\xC4pfel", "and", "Zebra"};
    // The languages 0 and 0x0407 come back after others have been used, so an order kept for the
    // wrong language would show on the second visit.
    const TCase cases[] = {{0, 0, std::nullopt},      {0x0407, 1, std::nullopt}, {0x041D, 0, std::nullopt},
                           {0x040C, 0, std::nullopt}, {0, 0, std::nullopt},      {0x0407, 1, std::nullopt},
                           {0x0407, 1, given},        {0, 0, given}};
    TStringList defaults;
    TCharSet space, include;
    // Loaded here apart from any table, to have the default words and character sets to compare
    // with.
    LoadDefaultTextIndexParams(defaults, space, include);
    std::vector<std::string> defaultWords;
    for (int i = 0; i < defaults.Count(); ++i)
        defaultWords.push_back(defaults.Strings(i));

    TTablesFolder folder;
    TDatabase db(folder.Path());
    int number = 0;
    for (const TCase& each : cases) {
        const std::string name = "Words" + std::to_string(++number);
        SCOPED_TRACE(name);
        TTableDefinition definition = MakeDefinition({{"ID", T::edtInteger}, {"TITLE", T::edtString, 60}});
        definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
        definition.LanguageId = each.LanguageId;
        definition.SortId = each.SortId;
        definition.StopWords = each.Words;
        db.Create(name, definition);
        auto cursor = db.Open(name);
        cursor->LoadTextParams();
        // A reference into the cursor, so it is used up before the cursor closes.
        const std::vector<std::string>& words = cursor->StopWords;
        EXPECT_EQ(words, SortedStopWords(each.Words ? *each.Words : defaultWords, each.LanguageId, each.SortId));
        // With no words the loop below would compare nothing and pass.
        ASSERT_FALSE(words.empty());
        // Each word must come strictly before the next, which proves the order and also that no
        // two words the language takes as equal were both kept.
        for (size_t i = 1; i < words.size(); ++i)
            EXPECT_LT(CompareLanguageStrings(each.LanguageId, each.SortId, words[i - 1], words[i]), 0)
                << words[i - 1] << " before " << words[i];
        // The character sets stay at their defaults even when the table has stop words of its own.
        EXPECT_TRUE(cursor->SpaceChars == space);
        EXPECT_TRUE(cursor->IncludeChars == include);
        cursor->CloseCursor();
    }
}

// A statement's unnamed result table, on disk and in memory: made and
// closed again (as an encrypted one is), it keeps its text rules for the
// open by name that follows; made and kept open, its open cursor reads
// them; and the final close of its last use, which writes no rules, leaves
// no file behind.
TEST(TarnTablesCreation, ResultTablesKeepTheirTextRulesWhileTheyAreOpen)
{
    TStringList defaults;
    TCharSet space, include;
    LoadDefaultTextIndexParams(defaults, space, include);
    // Words of their own: a table whose rules were lost reads the defaults.
    const std::vector<std::string> words = {"zebra", "Apfel", "apfel", "\xC4pfel", "Birne"};

    // A temporary file in memory goes at its last close: such a result is
    // only ever kept open from its creation.
    const struct {
        // The pair of in memory and reopened is left out for the reason given above.
        bool InMemory, KeptOpen;
    } cases[] = {{false, false}, {false, true}, {true, true}};
    for (const auto& [inMemory, keptOpen] : cases) {
        SCOPED_TRACE(std::string(inMemory ? "in memory" : "on disk") + (keptOpen ? ", kept open" : ", reopened"));
        TTablesFolder folder;
        TDatabase db(folder.Path());
        // The language's order, with the engine running.
        const std::vector<std::string> sorted = SortedStopWords(words, 0x0407, 1);
        // There is no text index here: the stop words must be kept even though no index uses them.
        TTableDefinition definition = MakeDefinition({{"ID", T::edtInteger}, {"TITLE", T::edtString, 60}});
        definition.LanguageId = 0x0407;
        definition.SortId = 1;
        // A result table need not have a primary key.
        definition.AllowNoPrimaryKey = true;
        definition.Overwrite = true;
        definition.StopWords = words;
        {
            TDataCursor cursor(db.Directory);
            cursor.SetTableName("Result1");
            cursor.SetExclusive(true);
            cursor.SetInMemory(inMemory);
            // Temporary is what makes the files go at the last close, which the folder check at
            // the end relies on.
            cursor.SetTemporary(true);
            cursor.SetResultCursor(true);
            if (keptOpen) {
                // Creates and opens in one step, so the cursor never lets go of the table; the
                // other way closes it in between and must find the rules again.
                cursor.CreateOpenTable(definition);
            } else {
                cursor.CreateTable(definition);
                cursor.OpenCursor();
            }
            cursor.LoadTextParams();
            // The words given are in no order and would differ from the defaults, so a match means
            // that the table's own rules were read and sorted.
            EXPECT_EQ(cursor.StopWords, sorted);
            EXPECT_TRUE(cursor.SpaceChars == space);
            EXPECT_TRUE(cursor.IncludeChars == include);
            cursor.CloseCursor(true);
        }
        // Looked at after the block, when the cursor itself is gone too. A result in memory has no
        // files in the folder to look for.
        if (!inMemory)
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                ADD_FAILURE() << "left behind: " << entry.path();
    }
}

} // namespace
} // namespace tarn::test
