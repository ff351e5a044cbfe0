// The database writers' record loop and the Access writer against the
// recording double: tables rebuilt or appended to, the database's locale
// text, the field definitions, Null for empty values, ROWNO, values by field
// name, and a password kept out of transcripts and messages.
#include "AutomationFixture.h"

#include "export/KVE2OLE.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/DialogScript.h"

#include <fstream>

namespace tavix::exporter::test {

namespace {

// Runs exports to an Access file against a double that records each automation call as a line of
// text, then checks those lines. A returned object is named by the chain of calls that led to it,
// without their arguments, so this prefix stands for the newly created database and everything
// reached through it. Each test fills the dataset, installs the double with its answers or
// failures, sets up a writer and calls Execute; only then does the transcript hold anything to
// compare.
constexpr const char* kDb = "DAO.DBEngine.36.CreateDatabase";

// Holds the set-up that several tests share. The order matters: the double and its answers must be
// in place before Execute, and a test may replace an answer given here with its own.
class ExportAutomationDbAccess : public AutomationFixture {
protected:
    // Offers both engine versions and reports no tables, whether the database is created or
    // opened, so by default a writer finds nothing to delete or append to.
    std::shared_ptr<RecordingAutomationHost> InstallDao()
    {
        auto host = RecordingAutomationHost::Install({"DAO.DBEngine.35", "DAO.DBEngine.36"});
        for (const char* db : {"DAO.DBEngine.36.CreateDatabase", "DAO.DBEngine.36.OpenDatabase"})
            host->Answer(std::string(db) + ".TableDefs.Count", Variant(0));
        return host;
    }
    // Two records: Ann has a value in every field, Bob only a name, which gives exactly three
    // empty values to look for.
    void OrdersData()
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 40);
        data_.FieldDefs().Add("City", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Notes", TFieldType::ftMemo);
        data_.FieldDefs().Add("Photo", TFieldType::ftGraphic);
        data_.Open();
        // The length is given because the picture holds a zero byte, at which a plain literal
        // would end after four of its six bytes.
        data_.AppendRecord({Variant("Ann"), Variant("Bern"), Variant("first"), Variant(std::string("\x89PNG\0\1", 6))});
        data_.AppendRecord({Variant("Bob"), Variant::Null(), Variant::Null(), Variant::Null()});
        data_.First();
    }
    // The width of a text column becomes the size of its table field, 40 for Name. Notes and Photo
    // also have a width of 10, but their fields are created with size 0.
    std::unique_ptr<TKVExportToAccess> OrdersWriter()
    {
        auto writer = MakeWriter<TKVExportToAccess>("orders.mdb");
        writer->TableName = "orders";
        AddColumn(*writer, "Name", 40);
        AddColumn(*writer, "City", 20);
        AddColumn(*writer, "Notes", 10).DataType = TCellType::ctMEMO;
        AddColumn(*writer, "Photo", 10).DataType = TCellType::ctGraphic;
        return writer;
    }
};

} // namespace

TEST_F(ExportAutomationDbAccess, ANewDatabaseGetsTheLocaleTextAndTheTableItsFields)
{
    OrdersData();
    auto host = InstallDao();
    auto writer = OrdersWriter();
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto lines = host->Transcript();
    const std::string file = Path("orders.mdb");
    // The 3.6 engine is the first thing asked for although 3.5 is installed too.
    EXPECT_EQ(lines.front(), "CreateObject DAO.DBEngine.36");
    // The code page is read from the system, so the expected text holds on machines with different
    // settings.
    EXPECT_TRUE(Has(lines, "DAO.DBEngine.36.CreateDatabase(\"" + file + "\", \";LANGID=0x0409;CP=" +
                                   std::to_string(tavix::sys::SystemAnsiCodePage()) + ";COUNTRY=0\", 0)"))
            << Joined(lines);
    const std::string def = std::string(kDb) + ".CreateTableDef";
    EXPECT_TRUE(Has(lines, def + "(\"orders\", 0, Empty, Empty)"));
    EXPECT_TRUE(Has(lines, def + ".CreateField(\"Name\", 10, 40)"));
    EXPECT_TRUE(Has(lines, def + ".CreateField(\"Notes\", 12, 0)"));
    EXPECT_TRUE(Has(lines, def + ".CreateField(\"Photo\", 11, 0)"));
    // A field that required a value would refuse the Nulls of the second record.
    EXPECT_TRUE(Has(lines, def + ".CreateField.Required := False"));
    // An object passed as an argument is written as its own call chain, here that of the new table
    // definition.
    EXPECT_TRUE(Has(lines, std::string(kDb) + ".TableDefs.Append(" + def + ")"));
    EXPECT_TRUE(Has(lines, std::string(kDb) + ".OpenRecordset(\"orders\", 1, 0, 2)"));
    const std::string fields = std::string(kDb) + ".OpenRecordset.Fields";
    // One AddNew and one Update for each of the two records.
    EXPECT_EQ(CountOf(lines, std::string(kDb) + ".OpenRecordset.AddNew()"), 2);
    EXPECT_EQ(CountOf(lines, std::string(kDb) + ".OpenRecordset.Update(1, False)"), 2);
    EXPECT_TRUE(Has(lines, fields + ".Item(\"Name\")"));
    EXPECT_TRUE(Has(lines, fields + ".Item.Value := \"Ann\""));
    // The picture's raw bytes as a byte array; the second record's empty values as Null.
    EXPECT_TRUE(Has(lines, fields + ".Item.Value := [137, 80, 78, 71, 0, 1]")) << Joined(lines);
    // City, Notes and Photo of the second record.
    EXPECT_EQ(CountOf(lines, fields + ".Item.Value := Null"), 3);
    EXPECT_TRUE(Has(lines, std::string(kDb) + ".OpenRecordset.Close()"));
    EXPECT_TRUE(Has(lines, std::string(kDb) + ".Close()"));
}

TEST_F(ExportAutomationDbAccess, ATableOfAnyCaseIsRebuiltWithoutMergeAndAppendedToWithIt)
{
    OrdersData();
    // The file only has to exist for the writer to open it instead of creating one; the double
    // never reads it. The stream is a temporary, so it is closed before the export starts.
    std::ofstream(Path("orders.mdb")) << "existing";
    for (bool merge : {false, true}) {
        // A fresh double for each round keeps the calls of the first out of the counts of the
        // second.
        auto host = InstallDao();
        host->Answer("DAO.DBEngine.36.OpenDatabase.TableDefs.Count", Variant(1));
        // The writer asks for "orders", so the table is found only if case is ignored.
        host->Answer("DAO.DBEngine.36.OpenDatabase.TableDefs.Item.Name", Variant("ORDERS"));
        auto writer = OrdersWriter();
        if (merge)
            writer->Options.Include(TKVOption::soMergeData);
        writer->Execute();
        const auto lines = host->Transcript();
        EXPECT_TRUE(Has(lines, "DAO.DBEngine.36.OpenDatabase(\"" + Path("orders.mdb") + "\")")) << Joined(lines);
        // The delete names the table as the database spells it, not as the writer does.
        EXPECT_EQ(Has(lines, "DAO.DBEngine.36.OpenDatabase.TableDefs.Delete(\"ORDERS\")"), !merge) << merge;
        // A table definition is created just when the old table was dropped; when merging, the
        // existing one is used.
        EXPECT_EQ(Starting(lines, "DAO.DBEngine.36.OpenDatabase.CreateTableDef(").empty(), merge);
        // Both ways write the same two records.
        EXPECT_EQ(CountOf(lines, "DAO.DBEngine.36.OpenDatabase.OpenRecordset.AddNew()"), 2);
    }
}

TEST_F(ExportAutomationDbAccess, AnEmptyTableNameFailsBeforeAnythingIsOpened)
{
    OrdersData();
    auto host = InstallDao();
    auto writer = OrdersWriter();
    writer->TableName.clear();
    writer->Options.Include(TKVOption::soShowMessage);
    tavix::ui::DialogScript dialogs;
    // Must be set up before Execute, which shows the message while it runs.
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "Property TableName is not specified.",
                          tavix::ui::TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // Not even the engine object was created.
    EXPECT_TRUE(host->Transcript().empty()) << Joined(host->Transcript());
}

TEST_F(ExportAutomationDbAccess, ValuesGoToFieldsByNameWhateverTheirOrder)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 10);
    data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
    data_.Open();
    data_.AppendRecord({Variant("Ann"), Variant(7)});
    data_.First();
    auto host = InstallDao();
    auto writer = MakeWriter<TKVExportToAccess>("reordered.mdb");
    writer->TableName = "T";
    AddColumn(*writer, "Name");
    AddColumn(*writer, "Qty");
    writer->Execute();
    const auto lines = host->Transcript();
    const std::string fields = std::string(kDb) + ".OpenRecordset.Fields";
    // A value line does not say which field it belongs to, so the lookup and the value have to be
    // neighbours. The bare Fields line between them is the collection being fetched again for the
    // second column. The integer 7 is handed over as text.
    const std::vector<std::string> wanted = {fields + ".Item(\"Name\")", fields + ".Item.Value := \"Ann\"",
                                             fields, fields + ".Item(\"Qty\")", fields + ".Item.Value := \"7\""};
    EXPECT_NE(std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()), lines.end()) << Joined(lines);
    // The position is a fallback only and must not be used when the name is found.
    EXPECT_TRUE(Starting(lines, fields + ".Item(0)").empty());
}

TEST_F(ExportAutomationDbAccess, AFieldNotFoundByNameIsTakenByPosition)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 10);
    data_.Open();
    data_.AppendRecord({Variant("Ann")});
    data_.First();
    auto host = InstallDao();
    // The double refuses every field lookup, so both ways are recorded.
    host->Fail(std::string(kDb) + ".OpenRecordset.Fields.Item", "Item not found in this collection.");
    auto writer = MakeWriter<TKVExportToAccess>("position.mdb");
    writer->TableName = "T";
    AddColumn(*writer, "Name");
    writer->Execute();
    const auto lines = host->Transcript();
    const std::string fields = std::string(kDb) + ".OpenRecordset.Fields";
    // The name is tried first and the position, counted from zero, directly after it.
    const std::vector<std::string> wanted = {fields + ".Item(\"Name\")", fields + ".Item(0)"};
    EXPECT_NE(std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()), lines.end()) << Joined(lines);
}

TEST_F(ExportAutomationDbAccess, RownoStoresTheRecordNumber)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 10);
    data_.Open();
    for (const char* name : {"a", "b", "c"})
        data_.AppendRecord({Variant(name)});
    data_.First();
    auto host = InstallDao();
    auto writer = MakeWriter<TKVExportToAccess>("rowno.mdb");
    writer->TableName = "T";
    TKVEColumn& rowNo = AddColumn(*writer, "ROWNO");
    // The dataset has no field called ROWNO; this kind makes the writer supply the value itself.
    rowNo.ColumnKind = TKVEColumnKind::ckSysVar;
    rowNo.DataType = TCellType::ctInteger;
    writer->Execute();
    // ROWNO is the only column, so these are all the values written: 1 to 3, as text, one for each
    // record.
    const auto values = Starting(host->Transcript(), std::string(kDb) + ".OpenRecordset.Fields.Item.Value");
    EXPECT_EQ(values, (std::vector<std::string>{std::string(kDb) + ".OpenRecordset.Fields.Item.Value := \"1\"",
                                                std::string(kDb) + ".OpenRecordset.Fields.Item.Value := \"2\"",
                                                std::string(kDb) + ".OpenRecordset.Fields.Item.Value := \"3\""}));
    EXPECT_TRUE(Has(host->Transcript(), std::string(kDb) + ".CreateTableDef.CreateField(\"ROWNO\", 4, 8)"));
}

TEST_F(ExportAutomationDbAccess, FixedEngineVersionsAndTheirFailure)
{
    OrdersData();
    auto host = RecordingAutomationHost::Install({"DAO.DBEngine.36"});
    // With this answer an export through 3.6 could go on, so a failure shows that the writer did
    // not fall back to that engine.
    host->Answer("DAO.DBEngine.36.CreateDatabase.TableDefs.Count", Variant(0));
    auto writer = OrdersWriter();
    writer->MSAccessVersion = TMSAccessVersion::avAccess97;
    writer->Execute();
    // No 3.5 engine: nothing is created and the export fails at opening.
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_TRUE(host->Transcript().empty()) << Joined(host->Transcript());
}

TEST_F(ExportAutomationDbAccess, PasswordsReachTheEngineOnly)
{
    OrdersData();
    std::ofstream(Path("orders.mdb")) << "existing";
    auto host = InstallDao();
    // Tells the double what to mask. The *** expected below therefore proves that the real
    // password was passed to the engine.
    host->HideSecret("Tr0ub4dor");
    // The database opens, so its connect text is recorded, and the failure comes at the first look
    // at its tables. The error text repeats the password, as an engine's own message might.
    host->Fail("DAO.DBEngine.36.OpenDatabase.TableDefs", "Could not use ';PWD=Tr0ub4dor'; file already in use.");
    auto writer = OrdersWriter();
    writer->UserName = "admin";
    writer->Password = "Tr0ub4dor";
    writer->Options.Include(TKVOption::soShowMessage).Include(TKVOption::soMergeData);
    std::string shown;
    tavix::ui::DialogScript dialogs;
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "", [&shown](const tavix::ui::MessageRequest& request) {
        // Keeps the message for the checks below: the reason must still be readable, and the
        // password must be gone from it.
        shown = request.text.toStdString();
        return tavix::ui::TModalResult::mrOk;
    });
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_NE(shown.find("file already in use"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Tr0ub4dor"), std::string::npos) << shown;
    const auto lines = host->Transcript();
    // With a user name and password the arguments are passed by name; without them the file name
    // alone is passed by position.
    EXPECT_TRUE(Has(lines, "DAO.DBEngine.36.OpenDatabase(Name := \"" + Path("orders.mdb") +
                                   "\", Connect := \";User ID=admin;Password=***\")"))
            << Joined(lines);
    EXPECT_EQ(Joined(lines).find("Tr0ub4dor"), std::string::npos);
}

TEST_F(ExportAutomationDbAccess, TableNamesNeedADatabaseName)
{
    // The old entry shows that the list is emptied even when the file does not exist. Only an
    // empty database name throws; a missing file or server just gives no names.
    std::vector<std::string> list{"stale"};
    EXPECT_THROW(GetAccessTableNames(list, ""), tavix::sys::Exception);
    GetAccessTableNames(list, Path("missing.mdb"));
    EXPECT_TRUE(list.empty());
    // Without a DAO server the list stays empty too.
    std::ofstream(Path("present.mdb")) << "x";
    GetAccessTableNames(list, Path("present.mdb"));
    EXPECT_TRUE(list.empty());
}

} // namespace tavix::exporter::test
