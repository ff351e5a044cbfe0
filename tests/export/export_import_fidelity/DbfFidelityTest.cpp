// The dBase writer read back by python3-dbfread, with python3-dbf opening
// the same table: a NULL number stays blank (NULL), fractions keep their
// decimals, and character fields hold their longest values whatever width
// the grid gave the column.
#include "export/export_import_fidelity/FidelityFixture.h"

#include "export/KVE2DBF.h"

namespace tavix::exporter::test {

namespace {

// Exports rows to a dBase file and compares the table an outside reader finds in it with the
// values put in. Each test fills the dataset first, makes a writer, and passes it to Export, which
// runs it, has the file read and returns the reader's JSON. Values are compared as whole row
// arrays, so order and type count too, while Field picks out the declared size of a single column.
// The tests differ in where the sizes come from: writer defaults, narrow grid columns, or extreme
// numbers.
class ExportImportFidelityDbf : public FidelityFixture {
protected:
    // Takes the writer over and destroys it on return, so a caller must read what it needs from it
    // beforehand. The file name is fixed here: a writer made for another name than rows.dbf would
    // leave nothing to read.
    QJsonObject Export(std::unique_ptr<TKVExportToDBF> writer)
    {
        Run(*writer);
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        return ReadWith({"dbf", Path("rows.dbf")});
    }
    // The name must match exactly, case included. A missing field fails the test but does not stop
    // it; the empty object returned then reads as 0 for length or decimals.
    QJsonObject Field(const QJsonObject& table, const QString& name)
    {
        for (const QJsonValue& field : table["fields"].toArray())
            if (field.toObject()["name"].toString() == name)
                return field.toObject();
        ADD_FAILURE() << "no field " << name.toStdString();
        return {};
    }
    QJsonArray Expected() const
    {
        const QJsonValue null = QJsonValue::Null;
        return QJsonArray{
            QJsonArray{1, kNameComma, kNoteBreaks, 1.5, 12.34, "1899-12-30", true},
            QJsonArray{2, kNameQuote, QString::fromStdString(Memo400()), -2.25, 0.5, "1900-02-28", false},
            QJsonArray{3, kNameFormula, kNoteLines, 1234.125, 99.99, "2024-02-29", true},
            // A character field has no NULL: it reads as the empty text.
            QJsonArray{4, "", null, null, null, null, null},
        };
    }
};

TEST_F(ExportImportFidelityDbf, EveryValueAndEveryNullReadsBack)
{
    FillAwkward();
    const QJsonObject table = Export(MakeWriter<TKVExportToDBF>("rows.dbf"));
    EXPECT_EQ(table["rows"].toArray(), Expected()) << QJsonDocument(table["rows"].toArray()).toJson().toStdString();
    EXPECT_EQ(table["dbf_records"].toInt(), 4);
    // Three decimals are what 1234.125 needs; 1.5 and -2.25 would do with fewer.
    EXPECT_EQ(Field(table, "Amount")["decimals"].toInt(), 3);
    EXPECT_EQ(Field(table, "Price")["decimals"].toInt(), 2);
}

TEST_F(ExportImportFidelityDbf, NarrowGridColumnsDoNotCutValues)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToDBF>("rows.dbf");
    // The widths a grid setup leaves: far below the field sizes and the numbers.
    struct Column {
        const char* field;
        TCellType type;
    };
    const Column columns[] = {{"ID", TCellType::ctInteger}, {"Name", TCellType::ctString},
                              {"Note", TCellType::ctMEMO},  {"Amount", TCellType::ctDouble},
                              {"Price", TCellType::ctCurrency}, {"Day", TCellType::ctDate},
                              {"Paid", TCellType::ctBoolean}};
    for (const Column& c : columns) {
        TKVEColumn& column = writer->Columns.Add();
        column.FieldName = c.field;
        column.Title.Caption = c.field;
        column.DataType = c.type;
        // Three characters hold neither "Smith, John" nor 1234.125, so a file that took its field
        // sizes from the grid would lose data in nearly every column.
        column.Width = 3;
    }
    const QJsonObject table = Export(std::move(writer));
    EXPECT_EQ(table["rows"].toArray(), Expected()) << QJsonDocument(table["rows"].toArray()).toJson().toStdString();
    // 30 is the size the dataset declares for Name, not the grid's 3.
    EXPECT_EQ(Field(table, "Name")["length"].toInt(), 30);
    EXPECT_EQ(Field(table, "Amount")["decimals"].toInt(), 3);
}

TEST_F(ExportImportFidelityDbf, ExtremeNumbersFitTheirDeclaredSizes)
{
    data_.FieldDefs().Add("Small", TFieldType::ftSmallint);
    data_.FieldDefs().Add("Big", TFieldType::ftLargeint);
    data_.FieldDefs().Add("Tiny", TFieldType::ftFloat);
    data_.Open();
    // The first record has the longest whole numbers: -32768 takes 6 characters, and
    // -9007199254740991, the edge of the range where a double holds every integer exactly, takes
    // 17.
    data_.AppendRecord({Variant::FromSmallint(-32768), Variant(std::int64_t(-9007199254740991)), Variant(0.000125)});
    // Paired with 0.000125 in the same column, this needs room on both sides of the point: with
    // six decimals, -98765.500000 is 13 characters.
    data_.AppendRecord({Variant::FromSmallint(32767), Variant(std::int64_t(12)), Variant(-98765.5)});
    data_.First();
    const QJsonObject table = Export(MakeWriter<TKVExportToDBF>("rows.dbf"));
    const QJsonArray expected{QJsonArray{-32768, -9007199254740991.0, 0.000125},
                              QJsonArray{32767, 12, -98765.5}};
    EXPECT_EQ(table["rows"].toArray(), expected) << QJsonDocument(table["rows"].toArray()).toJson().toStdString();
}

} // namespace

} // namespace tavix::exporter::test
