// The dBase/FoxPro writer against python3-dbfread: every version with both
// memo file kinds, names, types, values and memos read back, counts after
// refused records and in numbered parts, and the failures it must report.
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2DBF.h"
#include "platform/sys/DateTime.h"
#include "platform/ui/DialogScript.h"

#include <QFile>
#include <QFileInfo>

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;

constexpr const char* kOracle = "export_dbf_spss/table_oracle.py";

class ExportDbfSpssDbf : public SheetFixture {
protected:
    // Appends three records that differ on purpose: plain values with a leap day and a non-ASCII
    // letter, then negative numbers and outer blanks, then nulls beside real zeros. Extra records
    // follow them, and First() rewinds so that a writer starts at record 1.
    void Fill(int extra = 0)
    {
        data_.FieldDefs().Add("Order Date", TFieldType::ftDate);
        data_.FieldDefs().Add("Paid", TFieldType::ftBoolean);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
        data_.FieldDefs().Add("Code", TFieldType::ftSmallint);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Notes", TFieldType::ftMemo);
        data_.Open();
        // The empty memo takes no block in the memo file and reads back as null, which the block
        // counts in the layout test rely on.
        data_.AppendRecord({Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(true), Variant(1234.5), Variant(42),
                            Variant::FromSmallint(-7), Variant("Caf\xC3\xA9"), Variant("")});
        data_.AppendRecord({Variant::FromDate(EncodeDate(1999, 12, 31)), Variant(false), Variant(-0.25),
                            Variant(-100000), Variant::FromSmallint(32767), Variant("  right pad "), Variant("x")});
        // Amount is null while Qty and Code are 0, so a writer that mixes up blank and zero is
        // noticed.
        data_.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant(0), Variant::FromSmallint(0),
                            Variant(""), Variant(memo600_)});
        for (int i = 0; i < extra; ++i)
            data_.AppendRecord({Variant::Null(), Variant(true), Variant(i + 0.5), Variant(i), Variant::FromSmallint(1),
                                Variant("extra"), Variant("m")});
        data_.First();
    }
    std::unique_ptr<TKVExportToDBF> Writer(const char* name, bool withMemo = true)
    {
        auto writer = MakeWriter<TKVExportToDBF>(name);
        // "Order Date" comes twice to force a name clash. The blank becomes an underscore, and as
        // the name already fills ten characters, the second gives up its last letter for a digit:
        // Order_Date, then Order_Dat1.
        std::vector<const char*> fields = {"Order Date", "Order Date", "Paid", "Amount", "Qty", "Code", "Name"};
        if (withMemo)
            fields.push_back("Notes");
        AddColumns(*writer, fields, 10);
        // The record source reports a column's field type from its data type,
        // as the columns filled from a dataset carry it.
        const TCellType types[] = {TCellType::ctDate,    TCellType::ctDate,    TCellType::ctBoolean,
                                   TCellType::ctDouble,  TCellType::ctInteger, TCellType::ctInteger,
                                   TCellType::ctString,  TCellType::ctMEMO};
        // Types are matched to columns by position, so this array and the field list must keep the
        // same order. Without the memo column the loop ends at seven and the last type goes
        // unused.
        for (int i = 0; i < writer->Columns.Count(); ++i)
            writer->Columns[i].DataType = types[i];
        writer->Columns[3].Precision = 2;
        // Narrower than the field: the field's own size still holds its values.
        writer->Columns[6].Width = 12;
        return writer;
    }
    bool Exists(const char* name) const { return QFileInfo::exists(Path(name)); }

    // Longer than one 512-byte block, so it has to run on into a second. The repeating alphabet
    // makes a lost or shifted piece show up in the comparison.
    std::string memo600_ = [] {
        std::string text;
        for (int i = 0; i < 600; ++i)
            text += char('A' + i % 26);
        return text;
    }();
};

TEST_F(ExportDbfSpssDbf, DbfreadReadsEveryVersionWithBothMemoKinds)
{
    Fill();
    // The field after is the version the writer holds once it has run: a memo column moves dBase3,
    // FoxPro and dBase4 to their memo variants, while VFP3 stays as it is. versionByte is what the
    // reader finds in the file.
    struct Case {
        TDBFVersion version;
        TDBFVersion after;
        int versionByte;
    };
    const Case cases[] = {
        {TDBFVersion::dBase3, TDBFVersion::dBase3Memo, 0x83},
        {TDBFVersion::dBase3Memo, TDBFVersion::dBase3Memo, 0x83},
        {TDBFVersion::FoxPro, TDBFVersion::FoxProMemo, 0xF5},
        {TDBFVersion::FoxProMemo, TDBFVersion::FoxProMemo, 0xF5},
        {TDBFVersion::dBase4, TDBFVersion::dBase4Memo, 0x8B},
        {TDBFVersion::dBase4Memo, TDBFVersion::dBase4Memo, 0x8B},
        {TDBFVersion::VFP3, TDBFVersion::VFP3, 0x30},
    };
    // Name has length 20 from the field and not 12 from the column width, and Amount takes its two
    // decimals from Precision.
    const QJsonArray expectedFields = QJsonDocument::fromJson(R"([
        {"name": "Order_Date", "type": "D", "length": 8, "decimals": 0},
        {"name": "Order_Dat1", "type": "D", "length": 8, "decimals": 0},
        {"name": "Paid", "type": "L", "length": 1, "decimals": 0},
        {"name": "Amount", "type": "N", "length": 15, "decimals": 2},
        {"name": "Qty", "type": "N", "length": 11, "decimals": 0},
        {"name": "Code", "type": "N", "length": 11, "decimals": 0},
        {"name": "Name", "type": "C", "length": 20, "decimals": 0},
        {"name": "Notes", "type": "M", "length": 10, "decimals": 0}])").array();
    // The empty date, logical and number read as none: blank is NULL.
    const QJsonArray expectedRecords = QJsonDocument::fromJson(QByteArray(R"([
        ["2024-02-29", "2024-02-29", true, 1234.5, 42, -7, "Caf\u00e9", null],
        ["1999-12-31", "1999-12-31", false, -0.25, -100000, 32767, "  right pad", "x"],
        [null, null, null, null, 0, 0, "", ")") + QByteArray::fromStdString(memo600_) + R"("]])").array();
    for (const Case& c : cases) {
        for (TDBFMemoType memoType : {TDBFMemoType::dmDBT, TDBFMemoType::dmFPT}) {
            // The FoxPro versions, known by 0xF5, write an .fpt even when dmDBT is asked for. The
            // others, VFP3 included, follow the memo type.
            bool fpt = memoType == TDBFMemoType::dmFPT || c.versionByte == 0xF5;
            SCOPED_TRACE("version " + std::to_string(int(c.version)) + (fpt ? " with .fpt" : " with .dbt"));
            // All rounds write the same table name, so a memo file left by the round before would
            // upset the Exists checks.
            QFile::remove(Path("orders.dbt"));
            QFile::remove(Path("orders.fpt"));
            auto writer = Writer("orders.dbf");
            writer->DBFVersion = c.version;
            writer->DBFMemoType = memoType;
            writer->AddTitle = true; // a table has no caption rows
            // Neither this line nor the title may turn into a record, so the count below stays at
            // 3.
            writer->Header = QStringList{"not in a table"};
            writer->Execute();
            ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
            EXPECT_EQ(writer->DBFVersion, c.after);
            EXPECT_TRUE(Exists(fpt ? "orders.fpt" : "orders.dbt"));
            EXPECT_FALSE(Exists(fpt ? "orders.dbt" : "orders.fpt"));
            QJsonObject table = Oracle({"dbf", Path("orders.dbf")}, kOracle);
            EXPECT_EQ(table["version"].toInt(), c.versionByte);
            EXPECT_EQ(table["count"].toInt(), 3);
            // A 32-byte prologue and eight 32-byte field descriptors make 32 * 9 = 288, and the
            // end mark brings it to 289. Visual FoxPro adds 263 bytes after that, which gives 552.
            EXPECT_EQ(table["header_length"].toInt(), 32 * 9 + 1 + (c.versionByte == 0x30 ? 263 : 0));
            EXPECT_EQ(table["fields"].toArray(), expectedFields);
            // Compared as JSON text, so that a failure prints both tables in readable form.
            EXPECT_EQ(QJsonDocument(table["records"].toArray()).toJson().toStdString(),
                      QJsonDocument(expectedRecords).toJson().toStdString());
        }
    }
}

TEST_F(ExportDbfSpssDbf, MemoBlocksHaveTheLayoutTheirReadersExpect)
{
    Fill();
    struct Case {
        TDBFVersion version;
        TDBFMemoType memoType;
        const char* file;
        std::string header;     // first bytes of the memo file: the next free block, 4
        std::string firstBlock; // first bytes of the block of "x"
        int blocks;             // blocks in the file after the header
    };
    // The header fills block 0, "x" block 1 and the long memo blocks 2 and 3, so the next free
    // block is 4. The .dbt files store it low byte first, the .fpt high byte first, followed by
    // the block size 0x0200 = 512. The strings are built with explicit lengths because they
    // contain zero bytes. In front of its text, dBase IV puts a mark and a length that counts its
    // own 8 bytes, 8 + 1 = 9, while FoxPro puts a type and the bare length 1. dBase III has no
    // length and closes the text with 1A 1A.
    const Case cases[] = {
        {TDBFVersion::dBase3, TDBFMemoType::dmDBT, "m.dbt", std::string("\x04\0\0\0", 4), std::string("x\x1A\x1A", 3), 3},
        {TDBFVersion::dBase4, TDBFMemoType::dmDBT, "m.dbt", std::string("\x04\0\0\0", 4),
         std::string("\xFF\xFF\x08\0\x09\0\0\0x", 9), 3},
        {TDBFVersion::FoxPro, TDBFMemoType::dmDBT, "m.fpt", std::string("\0\0\0\x04\0\0\x02\0", 8),
         std::string("\0\0\0\x01\0\0\0\x01x", 9), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile::remove(Path("m.dbt"));
        QFile::remove(Path("m.fpt"));
        auto writer = Writer("m.dbf");
        writer->DBFVersion = c.version;
        writer->DBFMemoType = c.memoType;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        QFile memo(Path(c.file));
        ASSERT_TRUE(memo.open(QIODevice::ReadOnly));
        std::string bytes = memo.readAll().toStdString();
        // "x" takes one block, 600 characters two (dBase IV: 504 + 96 after the header).
        ASSERT_EQ(bytes.size(), std::size_t(512 * (1 + c.blocks)));
        EXPECT_EQ(bytes.substr(0, c.header.size()), c.header);
        // Offset 512 is block 1. It belongs to "x", the memo of the second record, since the empty
        // memo of the first took no block.
        EXPECT_EQ(bytes.substr(512, c.firstBlock.size()), c.firstBlock);
    }
}

TEST_F(ExportDbfSpssDbf, NoMemoFileWithoutMemoColumns)
{
    Fill();
    // No version is set, so the writer keeps its default dBase3, and neither memo type may change
    // that or create a file when there is no memo column.
    for (TDBFMemoType memoType : {TDBFMemoType::dmDBT, TDBFMemoType::dmFPT}) {
        auto writer = Writer("plain.dbf", false);
        writer->DBFMemoType = memoType;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        EXPECT_EQ(writer->DBFVersion, TDBFVersion::dBase3);
        EXPECT_FALSE(Exists("plain.dbt"));
        EXPECT_FALSE(Exists("plain.fpt"));
        QJsonObject table = Oracle({"dbf", Path("plain.dbf")}, kOracle);
        EXPECT_EQ(table["version"].toInt(), 0x03);
        EXPECT_EQ(table["fields"].toArray().size(), 7);
        EXPECT_EQ(table["records"].toArray().size(), 3);
    }
}

TEST_F(ExportDbfSpssDbf, TheHeaderCountsTheRecordsWrittenInEveryPart)
{
    Fill(4); // seven records
    auto writer = Writer("parts.dbf");
    writer->RowsPerFile = 3;
    int seen = 0;
    // The counter goes up for refused records too, so exactly the second call answers false. Six
    // of the seven records remain and fill two parts of three.
    writer->OnBeforeRecord = [&](QObject&, bool& accept) { accept = ++seen != 2; }; // the second refused
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // The first part keeps the plain file name, and numbering starts with 001 at the second.
    const std::pair<const char*, int> parts[] = {{"parts.dbf", 3}, {"parts001.dbf", 3}};
    for (const auto& [file, count] : parts) {
        SCOPED_TRACE(file);
        QJsonObject table = Oracle({"dbf", Path(file)}, kOracle);
        EXPECT_EQ(table["count"].toInt(), count);
        EXPECT_EQ(table["records"].toArray().size(), count);
    }
    // The sixth record fills the second part exactly, which must not open an empty third.
    EXPECT_FALSE(Exists("parts002.dbf"));
    QJsonArray first = Oracle({"dbf", Path("parts.dbf")}, kOracle)["records"].toArray();
    // Column 4 is Qty. Record 3 holds 0 there and the refused record 2 holds -100000, so this
    // shows which one was left out, which the counts alone can't.
    EXPECT_EQ(first[1].toArray()[4].toInt(), 0); // record 3 follows record 1
}

TEST_F(ExportDbfSpssDbf, HostileTextsComeBackByteForByte)
{
    data_.FieldDefs().Add("Text", TFieldType::ftString, 40);
    data_.FieldDefs().Add("Notes", TFieldType::ftMemo);
    data_.Open();
    // Each text holds something a writer or reader could take for syntax: quotes, separators, a
    // line break, a formula, the memo end byte, markup. The memo column gets the text twice with a
    // line break between.
    const std::vector<std::string> texts = {"say \"hi\"", "a;b,c|d", "x\r\ny", "=1+2", "\x1A\x1A in memo", "<*/>"};
    for (const std::string& text : texts)
        data_.AppendRecord({Variant(text), Variant(text + "\r\n" + text)});
    data_.First();
    for (TDBFMemoType memoType : {TDBFMemoType::dmDBT, TDBFMemoType::dmFPT}) {
        SCOPED_TRACE(memoType == TDBFMemoType::dmFPT ? ".fpt" : ".dbt");
        auto writer = MakeWriter<TKVExportToDBF>("hostile.dbf");
        AddColumns(*writer, {"Text", "Notes"}, 20);
        writer->Columns[1].DataType = TCellType::ctMEMO;
        // dBase IV stores the length of a memo, so the bytes 1A 1A inside it are plain data. Under
        // the default dBase3 they would end the memo, and the run would fail as in the next test.
        writer->DBFVersion = TDBFVersion::dBase4;
        writer->DBFMemoType = memoType;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        QJsonArray records = Oracle({"dbf", Path("hostile.dbf")}, kOracle)["records"].toArray();
        ASSERT_EQ(records.size(), int(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(records[int(i)].toArray()[0].toString().toStdString(), texts[i]);
            EXPECT_EQ(records[int(i)].toArray()[1].toString().toStdString(), texts[i] + "\r\n" + texts[i]);
        }
    }
}

TEST_F(ExportDbfSpssDbf, AByteThatEndsADBase3MemoFailsTheRun)
{
    data_.FieldDefs().Add("Notes", TFieldType::ftMemo);
    data_.Open();
    // A good record comes first, so the message has to count up to record 2 and can't pass by
    // naming the first.
    data_.AppendRecord({Variant("plain")});
    // The escape ends at the h because that is no hex digit. A letter from a to f in its place
    // would be read as part of the byte.
    data_.AppendRecord({Variant("cut\x1Ahere")});
    data_.First();
    auto writer = MakeWriter<TKVExportToDBF>("cut.dbf");
    AddColumns(*writer, {"Notes"});
    writer->Columns[0].DataType = TCellType::ctMEMO;
    writer->Options.Include(TKVOption::soShowMessage);
    tavix::ui::DialogScript dialogs;
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation,
                          "Error of data export.: The memo value of field Notes in record 2 holds the byte 1A, "
                          "which ends a dBase III memo",
                          tavix::ui::TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
}

TEST_F(ExportDbfSpssDbf, ANumberWiderThanItsColumnWidensTheField)
{
    Fill();
    auto writer = Writer("wide.dbf");
    // With Precision 2 the widest value is "1234.50", seven characters, so the field must grow
    // from 6 to 7 for the number to come back whole.
    writer->Columns[3].Width = 6; // "1234.50" needs seven
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    QJsonObject table = Oracle({"dbf", Path("wide.dbf")}, kOracle);
    const QJsonObject amount = table["fields"].toArray()[3].toObject();
    EXPECT_EQ(amount["name"].toString(), "Amount");
    EXPECT_EQ(amount["length"].toInt(), 7);
    EXPECT_EQ(table["records"].toArray()[0].toArray()[3].toDouble(), 1234.5);
}

TEST_F(ExportDbfSpssDbf, AnOutputFolderThatCannotBeWrittenFailsNamingThePath)
{
    Fill();
    // A plain file stands where the target path needs a folder, so creating "sub" below it fails
    // whatever rights the user has. Taking away write permission would not stop root.
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::string target = Path("blocker").toStdString() + "/sub/orders.dbf";
    auto writer = Writer("unused.dbf");
    // Replaces the name given to Writer, so the run goes to the blocked path and the message must
    // quote that path.
    writer->FileName = target;
    writer->Options.Include(TKVOption::soShowMessage);
    tavix::ui::DialogScript dialogs;
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation,
                          QString::fromStdString("Error of data export.: Cannot create the folder of \"" + target + "\""),
                          tavix::ui::TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
    // The table has a memo column, so the run must not leave a memo file behind either.
    EXPECT_FALSE(QFileInfo::exists(Path("blocker") + "/sub/orders.dbt"));
}

} // namespace

} // namespace tavix::exporter::test
