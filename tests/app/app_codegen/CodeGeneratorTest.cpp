// The generator's core: the table-name rule, the type texts, the ID field,
// the line groups and their conditions, CR LF lines, and units that compile.
#include "app/dialogs/GenCode/CodeGenerator.h"

#include "CodeGenFixture.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tavix::app {
namespace {

using db::TFieldType;
using testing::MakeDataSet;

// Compares whole lines, so the indentation in the expected text counts as well.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Looks for the piece inside single lines, which also makes it fit to prove that a construct
// appears nowhere in the unit.
bool HasPiece(const std::vector<std::string>& lines, const std::string& piece)
{
    return std::any_of(lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(piece) != std::string::npos; });
}

struct TableNameCase {
    const char* tableName;
    const char* sql;
    const char* expected;
};

TEST(AppCodegenTableName, FollowsTheTableNameThenTheQueryText)
{
    // A published table name wins over the query and is cut at its first dot, so "a.b.c" gives
    // "a". Otherwise the name is the run of identifier characters right after "FROM ", matched
    // with its case: "select * from orders" has no such match, so the scan starts at the beginning
    // and yields "select". With two blanks after FROM, or a quote or bracket, the run ends at once
    // and the name is empty.
    const TableNameCase cases[] = {
        {"CUSTOMER.DB", "", "CUSTOMER"},
        {"emp", "SELECT * FROM dept\r\n", "emp"},
        {"", "SELECT * FROM orders WHERE Amount > 10\r\n", "orders"},
        {"", "select * from orders\r\n", "select"},
        {"", "SELECT * FROM orders\r\n", "orders"},
        {"", "SELECT * FROM orders\n", "orders"},
        // Without a final line end the name keeps its last character.
        {"", "SELECT * FROM orders", "orders"},
        {"", "SELECT * FROM sales.orders\r\n", "sales"},
        {"", "SELECT * FROM \"Order Lines\"\r\n", ""},
        {"", "SELECT * FROM items,parts\r\n", "items"},
        {"", "SELECT * FROM [items]\r\n", ""},
        {"", "SELECT * FROM t1;\r\n", "t1"},
        {"", "SELECT * FROM  orders\r\n", ""},
        // No "FROM " with a blank: the scan starts at the beginning.
        {"", "SELECT * FROM\torders\r\n", "SELECT"},
        {"", "", ""},
        {"a.b.c", "", "a"},
    };
    for (const auto& c : cases) {
        auto dataSet = MakeDataSet({{"ID", TFieldType::ftInteger}}, c.tableName, c.sql);
        EXPECT_EQ(DataSetTableName(*dataSet), c.expected) << c.tableName << " / " << c.sql;
    }
}

TEST(AppCodegenTypes, TypeTextsAndIdField)
{
    // The last five rows show "string" as the text for character, memo, blob, GUID and unknown
    // fields alike. EXPECT_STREQ is needed below because the function returns a C string, and
    // comparing pointers would say nothing about the text.
    const std::pair<TFieldType, const char*> types[] = {
        {TFieldType::ftSmallint, "SmallInt"}, {TFieldType::ftInteger, "Integer"},
        {TFieldType::ftAutoInc, "Integer"}, {TFieldType::ftWord, "Word"}, {TFieldType::ftBoolean, "Boolean"},
        {TFieldType::ftFloat, "Double"}, {TFieldType::ftBCD, "Double"}, {TFieldType::ftCurrency, "Currency"},
        {TFieldType::ftDate, "TDate"}, {TFieldType::ftTime, "TTime"}, {TFieldType::ftDateTime, "TDateTime"},
        {TFieldType::ftLargeint, "LongInt"}, {TFieldType::ftVariant, "Variant"},
        {TFieldType::ftString, "string"}, {TFieldType::ftMemo, "string"}, {TFieldType::ftBlob, "string"},
        {TFieldType::ftGuid, "string"}, {TFieldType::ftUnknown, "string"},
    };
    for (const auto& [type, text] : types)
        EXPECT_STREQ(FieldTypeText(type), text) << db::FieldTypeEnumName(type);

    // Qty is an integer but neither required nor auto-incrementing, so it does not count as an ID
    // and the result is null.
    auto none = MakeDataSet({{"Name", TFieldType::ftString}, {"Qty", TFieldType::ftInteger}});
    EXPECT_EQ(IDField(*none), nullptr);
    // Code qualifies as a required integer and Seq as an auto-increment field; the earlier one,
    // Code, is chosen.
    auto required = MakeDataSet({{"Name", TFieldType::ftString}, {"Code", TFieldType::ftInteger, true},
        {"Seq", TFieldType::ftAutoInc}});
    // An ASSERT, since the next line dereferences the pointer and must not run on null.
    ASSERT_NE(IDField(*required), nullptr);
    EXPECT_EQ(IDField(*required)->FieldName(), "Code");
    auto autoInc = MakeDataSet({{"Name", TFieldType::ftString}, {"Seq", TFieldType::ftAutoInc}});
    ASSERT_NE(IDField(*autoInc), nullptr);
    EXPECT_EQ(IDField(*autoInc)->FieldName(), "Seq");
}

TEST(AppCodegenUnit, HeadDeclarationsAndLineEnds)
{
    // The auto-increment CustNo supplies the ID field, and with it the IDFieldName line; the table
    // name reaches the unit without its extension, as CUSTOMER.
    auto dataSet = MakeDataSet({{"CustNo", TFieldType::ftAutoInc}, {"Company", TFieldType::ftString}},
        "CUSTOMER.DB");
    TGenCodeSettings settings;
    // An empty comment line becomes a blank line rather than empty braces, yet still takes its
    // place, which puts the unit heading at index 3.
    settings.commentLines = {"first", "", "last"};
    // Only the base name counts for the unit heading: folder and extension are dropped, leaving
    // CustUnit.
    settings.unitFileName = "/some/folder/CustUnit.pas";
    settings.className = "Customer";
    settings.connectionKind = TConnectionKind::ckBDE;
    const auto lines = GenerateUnitLines(settings, *dataSet);
    // Indexes up to 7 are read below, so a shorter result has to stop the test here.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "{ first }");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "{ last }");
    EXPECT_EQ(lines[3], "unit CustUnit;");
    // The clause is a fixed list followed by the text of ConnectionUnits, here ", DBTables".
    EXPECT_EQ(lines[7], "uses Windows, Messages, SysUtils, Classes, DB, KVDBCommon, DBTables;");
    EXPECT_TRUE(Has(lines, "  TCustomer = class(TKVDBClassItem)"));
    EXPECT_TRUE(Has(lines, "    FCustNo: Integer;"));
    EXPECT_TRUE(Has(lines, "    property Company: string read FCompany write FCompany;"));
    // The list class takes the item class's name with an "s" added, so className "Customer" gives
    // both TCustomer and TCustomers.
    EXPECT_TRUE(Has(lines, "  TCustomers = class(TKVDBList)"));
    EXPECT_TRUE(Has(lines, "  IDFieldName := 'CustNo';"));
    EXPECT_TRUE(Has(lines, "  Result := 'CUSTOMER';"));
    EXPECT_TRUE(Has(lines, "    FieldByName('Company').Value := Company;"));
    EXPECT_TRUE(Has(lines, "    Company := FieldByName('Company').Value;"));
    EXPECT_TRUE(Has(lines, "      it := TCustomer.Create(OwnerItem);"));
    EXPECT_EQ(lines.back(), "end.");

    const std::string text = JoinCrLf(lines);
    // The 14 characters are 9 for "{ first }", 2 for its line end, 2 for the blank line and 1 for
    // the opening brace of the third line.
    EXPECT_EQ(text.substr(0, 14), "{ first }\r\n\r\n{");
    // The last line gets a line end too: JoinCrLf terminates lines rather than merely separating
    // them.
    EXPECT_EQ(text.substr(text.size() - 6), "end.\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // Testing i > 0 first keeps text[i - 1] from being read before the start of the
            // string.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
}

TEST(AppCodegenUnit, ConditionalGroups)
{
    // These pieces must all be missing with propertiesOnly set and all be present without it, so
    // one list serves both checks.
    const char* const fullOnly[] = {"InternalPropertiesToFields", "InternalFieldsToProperties", "LoadItems",
                                    "StoreTableName", "constructor"};
    // The dataset has both an ID field and a table name, because the constructor and
    // StoreTableName each depend on one of them and would otherwise be missing from the full unit
    // as well.
    auto withId = MakeDataSet({{"ID", TFieldType::ftInteger, true}, {"Name", TFieldType::ftString}}, "ORDERS");
    TGenCodeSettings settings;
    settings.unitFileName = "Orders.pas";
    settings.className = "Order";

    settings.propertiesOnly = true;
    auto lines = GenerateUnitLines(settings, *withId);
    for (const char* piece : fullOnly)
        EXPECT_FALSE(HasPiece(lines, piece)) << piece;
    EXPECT_TRUE(Has(lines, "    FID: Integer;"));
    EXPECT_TRUE(Has(lines, "    property Name: string read FName write FName;"));
    EXPECT_TRUE(Has(lines, "    function Add(Value: TOrder): Integer;"));
    EXPECT_TRUE(Has(lines, "function TOrders.Get(const Index: Integer): TOrder;"));
    EXPECT_TRUE(Has(lines, "    property Items[const Index: Integer]: TOrder read Get; default;"));

    // Nothing but this flag changes between the two runs, so any difference in the lines is its
    // doing.
    settings.propertiesOnly = false;
    lines = GenerateUnitLines(settings, *withId);
    for (const char* piece : fullOnly)
        EXPECT_TRUE(HasPiece(lines, piece)) << piece;

    // With neither ID field nor table name, the groups that depend on them must vanish even in a
    // full unit, while LoadItems depends on propertiesOnly alone and stays.
    auto plain = MakeDataSet({{"Name", TFieldType::ftString}});
    lines = GenerateUnitLines(settings, *plain);
    EXPECT_FALSE(HasPiece(lines, "constructor")) << "no ID field, no constructor";
    EXPECT_FALSE(HasPiece(lines, "IDFieldName"));
    EXPECT_FALSE(HasPiece(lines, "StoreTableName")) << "no table name";
    EXPECT_TRUE(HasPiece(lines, "LoadItems"));
}

TEST(AppCodegenUnit, ConnectionUnitsOfEveryKind)
{
    // Each text begins with a comma and a blank because it is appended to a uses list that already
    // has entries. A kind may bring several units, as ckIBX does with five.
    const std::pair<TConnectionKind, const char*> kinds[] = {
        {TConnectionKind::ckADO, ", ADODB"}, {TConnectionKind::ckBDE, ", DBTables"},
        {TConnectionKind::ckIBX, ", IBHeader, IBIntf, IB, IBDatabase, IBTable"},
        {TConnectionKind::ckDBExpress, ", SqlExpr"}, {TConnectionKind::ckDOA, ", Oracle, OracleData"},
        {TConnectionKind::ckTarn, ", TarnTb"},
    };
    for (const auto& [kind, units] : kinds)
        EXPECT_STREQ(ConnectionUnits(kind), units);
}

// The stubs stand in for the runtime the units are compiled against
// elsewhere: only the names and members the generated text uses.
const char* const KVDBCommonStub = R"(unit KVDBCommon;
interface
uses SysUtils, Classes, DB;
type
  { Delphi converts variants to these; plain aliases give the same here. }
  TDate = TDateTime;
  TTime = TDateTime;
  TKVDBList = class;
  TKVDBClassItem = class(TComponent)
  private
    FIDFieldName: string;
    FOwnerList: TKVDBList;
  public
    constructor Create(AOwner: TComponent); override;
    class function StoreTableName: string; virtual;
    procedure InternalPropertiesToFields; virtual;
    procedure InternalFieldsToProperties; virtual;
    property IDFieldName: string read FIDFieldName write FIDFieldName;
    property OwnerList: TKVDBList read FOwnerList;
  end;
  TKVDBList = class(TComponent)
  private
    FList: TList;
    FDataset: TDataSet;
    FOwnerItem: TComponent;
    function GetItem(Index: Integer): TKVDBClassItem;
  public
    function Add(Item: TKVDBClassItem): Integer;
    function Count: Integer;
    procedure LoadItems; virtual;
    function OwnerList: TKVDBList;
    property Dataset: TDataSet read FDataset;
    property OwnerItem: TComponent read FOwnerItem;
    property Items[Index: Integer]: TKVDBClassItem read GetItem;
  end;
implementation
constructor TKVDBClassItem.Create(AOwner: TComponent); begin inherited Create(AOwner); end;
class function TKVDBClassItem.StoreTableName: string; begin Result := ''; end;
procedure TKVDBClassItem.InternalPropertiesToFields; begin end;
procedure TKVDBClassItem.InternalFieldsToProperties; begin end;
function TKVDBList.GetItem(Index: Integer): TKVDBClassItem; begin Result := TKVDBClassItem(FList[Index]); end;
function TKVDBList.Add(Item: TKVDBClassItem): Integer; begin Result := FList.Add(Item); end;
function TKVDBList.Count: Integer; begin Result := FList.Count; end;
procedure TKVDBList.LoadItems; begin end;
function TKVDBList.OwnerList: TKVDBList; begin Result := Self; end;
end.
)";

// Gives the compiler just enough to resolve a name in a uses clause. It declares nothing, so
// generated code that used an identifier from such a unit would fail to compile.
std::string EmptyUnit(const std::string& name)
{
    return "unit " + name + ";\ninterface\nimplementation\nend.\n";
}

TEST(AppCodegenCompile, EveryKindCompilesWithFreePascal)
{
    if (!test::ProgramAvailable("fpc"))
        GTEST_SKIP() << "fpc is not installed (scripts/install-deps test)";
    test::ScratchFolder folder;
    folder.Write("KVDBCommon.pas", KVDBCommonStub);
    // Covers Windows, Messages and every unit named by the connection kinds. SysUtils, Classes and
    // DB get no stub, so they must come from the compiler's own installation. A new connection
    // unit has to be added here too, or the compile fails on a unit it cannot find.
    for (const char* unit : {"Windows", "Messages", "ADODB", "DBTables", "IBHeader", "IBIntf", "IB",
                             "IBDatabase", "IBTable", "SqlExpr", "Oracle", "OracleData", "TarnTb"})
        folder.Write(std::string(unit) + ".pas", EmptyUnit(unit));

    // Indexed by the same number that is cast to TConnectionKind below, so the order has to follow
    // the enumerators. The names only go into the unit names.
    const char* const kindNames[] = {"ADO", "BDE", "IBX", "DBX", "DOA", "Tarn"};
    std::string program = "program AllUnits;\nuses ";
    int count = 0;
    // Six kinds, two modes and four variants make 48 units.
    for (int kind = 0; kind < 6; ++kind)
        for (bool propertiesOnly : {false, true})
            for (int variant = 0; variant < 4; ++variant) {
                // Bit 0 of the variant switches the ID field and bit 1 the table name: 0 has
                // neither, 1 only the ID, 2 only the table, 3 both.
                const bool withId = variant & 1, withTable = variant & 2;
                // The ID column is always there; without withId it is a plain integer that is not
                // required, which IDField passes over. The other columns spread over the field
                // types so that each declared type is compiled.
                auto dataSet = MakeDataSet({{"ID", withId ? TFieldType::ftAutoInc : TFieldType::ftInteger},
                                            {"Name", TFieldType::ftString}, {"Born", TFieldType::ftDate},
                                            {"At", TFieldType::ftTime}, {"Stamp", TFieldType::ftDateTime},
                                            {"Price", TFieldType::ftCurrency}, {"Big", TFieldType::ftLargeint},
                                            {"Flag", TFieldType::ftBoolean}, {"Ratio", TFieldType::ftFloat},
                                            {"Small", TFieldType::ftSmallint}, {"W", TFieldType::ftWord},
                                            {"Any", TFieldType::ftVariant}, {"Notes", TFieldType::ftMemo}},
                    withTable ? "PEOPLE.DB" : "");
                // Confirms that the variant really has the shape its name claims before a unit is
                // generated from it.
                ASSERT_EQ(IDField(*dataSet) != nullptr, withId);
                // Every combination needs its own name, since it is both file and unit name; kind
                // 1, full, variant 3 gives GenBDEFullIdTable.
                const std::string unitName = std::string("Gen") + kindNames[kind] + (propertiesOnly ? "Props" : "Full")
                    + (withId ? "Id" : "") + (withTable ? "Table" : "");
                TGenCodeSettings settings;
                settings.commentLines = {"Code generated by a test", "", "more"};
                settings.unitFileName = folder.File(unitName + ".pas");
                settings.connectionKind = TConnectionKind(kind);
                settings.className = "Person";
                settings.propertiesOnly = propertiesOnly;
                WriteFileReplacing(settings.unitFileName, JoinCrLf(GenerateUnitLines(settings, *dataSet)));
                // count is 0 only for the first unit, which therefore gets no comma before it.
                program += (count++ ? ", " : "") + unitName;
            }
    program += ";\nbegin\nend.\n";
    // The program does nothing but use all the units, so a single compiler run compiles every one
    // of them.
    folder.Write("AllUnits.pas", program);

    test::ProgramOptions options;
    // The source is passed as a bare file name, which resolves only with the scratch folder as
    // working folder.
    options.WorkingFolder = folder.Path();
    // Merging both streams puts every compiler message into Output, which the checks below search
    // and print.
    options.MergeErrorOutput = true;
    // -Mdelphi selects the Delphi dialect, -vew asks for errors and warnings, and -Fu adds the
    // scratch folder to the unit search path.
    const auto run = test::RunProgram("fpc", {"-Mdelphi", "-vew", "-Fu" + folder.Path(), "AllUnits.pas"}, options);
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    // Warnings do not change the exit status, so they have to be looked for in the text.
    EXPECT_EQ(run.Output.find("Warning"), std::string::npos) << run.Output;
}

TEST(AppCodegenWrite, ReplacesWholeAndLeavesNoTemporaryFile)
{
    test::ScratchFolder folder;
    const std::string target = folder.Write("Unit1.pas", "old contents");
    WriteFileReplacing(target, "new\r\n");
    EXPECT_EQ(folder.Read("Unit1.pas"), "new\r\n");

    // A directory in the way makes the rename fail: the error reaches the
    // caller and no partial or temporary file is left behind.
    std::filesystem::create_directory(folder.File("Blocked.pas"));
    EXPECT_THROW(WriteFileReplacing(folder.File("Blocked.pas"), "text"), sys::Exception);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("Blocked.pas")));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    // The two entries are Unit1.pas and the Blocked.pas directory; a temporary file left by either
    // write would make it three.
    EXPECT_EQ(entries, 2);

    // The folder "missing" does not exist and is not created on the way; the write has to fail
    // instead.
    EXPECT_THROW(WriteFileReplacing(folder.File("missing/Unit2.pas"), "text"), sys::Exception);
}

} // namespace
} // namespace tavix::app
