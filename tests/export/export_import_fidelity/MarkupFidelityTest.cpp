// XML, SQL script and LDIF with their own defaults, read back by
// xml.etree, sqlite3 and python-ldap's LDIF parser: tabs survive attribute
// values, text values are string literals rather than names, and column
// titles never become an entry.
#include "export/export_import_fidelity/FidelityFixture.h"

#include "export/KVE2LDIF.h"
#include "export/KVE2SQL.h"
#include "export/KVE2XML.h"

#include <QFileInfo>

namespace tavix::exporter::test {

namespace {

// Exports rows as XML, SQL and LDIF and compares what a standard parser of each format gets back
// with the source values. Most tests fill the fixture's rows, run one writer, and hand the file to
// ReadWith under the format's key. Two build small datasets of their own, because there the field
// names are what is tested. The last one expects a refusal instead of a file.
class ExportImportFidelityMarkup : public FidelityFixture {};

TEST_F(ExportImportFidelityMarkup, XmlAttributesKeepTabs)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToXML>("rows.xml");
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray rows = ReadWith({"xml", Path("rows.xml")})["rows"].toArray();
    ASSERT_EQ(rows.size(), 4) << QJsonDocument(rows).toJson().toStdString();
    auto value = [&](int row, const char* name) {
        const QJsonObject attributes = rows[row].toObject();
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString().toStdString();
        return std::string("<none>");
    };
    EXPECT_EQ(value(0, "Name"), kNameComma);
    // This name holds a tab and both kinds of quotes. An XML parser turns a bare tab in an
    // attribute into a blank, so the tab survives only when written as a character reference.
    EXPECT_EQ(value(1, "Name"), kNameQuote);
    EXPECT_EQ(value(2, "Name"), kNameFormula);
}

TEST_F(ExportImportFidelityMarkup, SqlScriptValuesAreStringLiterals)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToSQL>("rows.sql");
    writer->AddCreateTable = true;
    writer->TableName = "T";
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonObject table = ReadWith({"sql", Path("rows.sql")});
    const QJsonValue null = QJsonValue::Null;
    // Dates are expected as texts in the M/D/YYYY form set by MakeWriter. Left unquoted,
    // 12/30/1899 would be a division and come back as 0. Booleans read back as 1 and 0, and the
    // NULL name stays null, unlike in a dBase file.
    const QJsonArray expected{
        QJsonArray{1, kNameComma, kNoteBreaks, 1.5, 12.34, "12/30/1899", 1},
        QJsonArray{2, kNameQuote, QString::fromStdString(Memo400()), -2.25, 0.5, "2/28/1900", 0},
        QJsonArray{3, kNameFormula, kNoteLines, 1234.125, 99.99, "2/29/2024", 1},
        QJsonArray{4, null, null, null, null, null, null},
    };
    EXPECT_EQ(table["rows"].toArray(), expected) << QJsonDocument(table["rows"].toArray()).toJson().toStdString();
}

TEST_F(ExportImportFidelityMarkup, SqlNamesTakeTheIdentifierQuote)
{
    // The blank makes this name unusable in SQL unless it is quoted as an identifier.
    data_.FieldDefs().Add("Unit Price", TFieldType::ftFloat);
    data_.FieldDefs().Add("Owner", TFieldType::ftString, 20);
    data_.Open();
    // The value has both quote characters: inside a string literal the apostrophe must be doubled,
    // while the double quotes stay as they are.
    data_.AppendRecord({Variant(2.5), Variant("O'Brien \"Jr\"")});
    data_.First();
    auto writer = MakeWriter<TKVExportToSQL>("names.sql");
    writer->AddCreateTable = true;
    writer->TableName = "T";
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonObject table = ReadWith({"sql", Path("names.sql")});
    // Compares names in order, so the table's columns must also follow the order of the fields.
    EXPECT_EQ(table["names"].toArray(), (QJsonArray{"Unit Price", "Owner"}));
    EXPECT_EQ(table["rows"].toArray(), (QJsonArray{QJsonArray{2.5, "O'Brien \"Jr\""}}));
}

TEST_F(ExportImportFidelityMarkup, LdifEntriesAreRecordsAndNeverTitles)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToLDIF>("rows.ldif");
    // Titles are asked for on purpose; a title written as an entry would make five entries instead
    // of four.
    writer->AddTitle = true;
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray entries = ReadWith({"ldif", Path("rows.ldif")})["rows"].toArray();
    ASSERT_EQ(entries.size(), 4) << QJsonDocument(entries).toJson().toStdString();
    // An LDIF attribute may have several values, so each one reads back as a list of texts,
    // numbers included.
    EXPECT_EQ(entries[0].toObject()["ID"].toArray(), QJsonArray{"1"});
    EXPECT_EQ(entries[0].toObject()["Name"].toArray(), QJsonArray{kNameComma});
    // A line break cannot stand in a plain LDIF value, so this text comes back whole only from the
    // base64 form.
    EXPECT_EQ(entries[0].toObject()["Note"].toArray(), QJsonArray{kNoteBreaks});
    EXPECT_EQ(entries[1].toObject()["Name"].toArray(), QJsonArray{kNameQuote});
    // The NULL record has its key and nothing else.
    EXPECT_EQ(entries[3].toObject()["ID"].toArray(), QJsonArray{"4"});
    // NULL means that the attribute is left out, not that it is written with an empty value.
    EXPECT_FALSE(entries[3].toObject().contains("Name"));
}

TEST_F(ExportImportFidelityMarkup, LdifRefusesNamesItCannotCarry)
{
    // An LDAP attribute name begins with a letter and goes on with letters, digits and hyphens.
    // The four names break this with a blank, an underscore, a leading digit, and a colon, which
    // would end the name early.
    for (const char* name : {"Unit Price", "Net_Amount", "2nd", "Price:EUR"}) {
        SCOPED_TRACE(name);
        tavix::db::TCachedDataSet data;
        data.FieldDefs().Add("ID", TFieldType::ftInteger);
        data.FieldDefs().Add(name, TFieldType::ftString, 20);
        data.Open();
        data.AppendRecord({Variant(1), Variant("x")});
        data.First();
        auto writer = MakeWriter<TKVExportToLDIF>("names.ldif");
        // Replaces the fixture's dataset that MakeWriter has set. The local dataset is declared
        // before the writer and so outlives it within each pass.
        writer->SetDataSet(&data);
        const QString message = Run(*writer, tavix::ui::TMsgDlgType::mtError);
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
        // The message must quote the very field at fault, so the user can tell which one to
        // rename.
        EXPECT_TRUE(message.contains(QString("\"%1\"").arg(name))) << message.toStdString();
        // A refused export leaves no file behind. All passes share one name, so a file left by an
        // earlier pass would show here too.
        EXPECT_FALSE(QFileInfo::exists(Path("names.ldif")));
    }
}

} // namespace

} // namespace tavix::exporter::test
