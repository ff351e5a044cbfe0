// The XML writer against Python's XML parser: in every form the awkward
// rows' values come back exactly, element content holding the value itself.
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2XML.h"
#include "platform/sys/DateTime.h"

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;

// One set of records is exported in three XML forms, and each file is parsed by the Python script
// into field maps that are compared with a single list of expected values. The forms differ in
// whether a value sits in an attribute or an element, which decides where the test looks for it.
constexpr const char* kReaders = "formats_fidelity/format_readers.py";

std::string Memo400()
{
    std::string text;
    while (text.size() < 400)
        text += "Lorem ipsum dolor sit amet, ";
    return text.substr(0, 400);
}

class FormatsFidelityXml : public SheetFixture {};

TEST_F(FormatsFidelityXml, PythonReadsEveryValueInEveryForm)
{
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
    data_.FieldDefs().Add("Note", TFieldType::ftMemo);
    data_.FieldDefs().Add("Born", TFieldType::ftDate);
    data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
    data_.Open();
    // Both kinds of quote and the markup characters must be escaped to survive. A parser turns a
    // bare tab or line break in an attribute into a space, and a bare CR LF in element content
    // into \n, so this note comes back exactly only if such characters are written as references.
    data_.AppendRecord({Variant(1), Variant("Anna M\xC3\xBC" "ller <&> \"q\" 'a'"), Variant("a\tb\r\nc"),
                        Variant::FromDate(EncodeDate(1899, 12, 30)), Variant(-12.5)});
    data_.AppendRecord({Variant(2), Variant("Stra\xC3\x9F" "e, \xE2\x82\xAC"), Variant(Memo400()),
                        Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(-0.25)});
    data_.AppendRecord({Variant(3), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    data_.First();
    using Values = std::map<std::string, std::string>;
    // Dates are expected as year, month and day without separators. A null field must be missing
    // from the record: the third map holds Id alone, so an empty string read for Name would fail.
    const std::vector<Values> expected = {
            {{"Id", "1"}, {"Name", "Anna M\xC3\xBC" "ller <&> \"q\" 'a'"}, {"Note", "a\tb\r\nc"},
             {"Born", "18991230"}, {"Amount", "-12.5"}},
            {{"Id", "2"}, {"Name", "Stra\xC3\x9F" "e, \xE2\x82\xAC"}, {"Note", Memo400()}, {"Born", "20240229"},
             {"Amount", "-0.25"}},
            {{"Id", "3"}},
    };
    struct Form {
        const char* file;
        TKVEXMLFormat format;
        // The member of each parsed record that holds the values for this form.
        const char* key;
    };
    for (const Form& form : {Form{"ie.xml", TKVEXMLFormat::xmlIE, "attributes"},
                             Form{"packet.xml", TKVEXMLFormat::xmlClientDataset, "attributes"},
                             Form{"element.xml", TKVEXMLFormat::xmlElement, "elements"}}) {
        SCOPED_TRACE(form.file);
        auto writer = MakeWriter<TKVExportToXML>(form.file);
        writer->Format = form.format;
        writer->CharacterSet = TCharacterSet::csUTF8;
        AddColumns(*writer, {"Id", "Name", "Note", "Born", "Amount"}, 0);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        // All three forms share one dataset, so it goes back to the first record before the next
        // export.
        data_.First();
        QJsonArray records = Oracle({"xml", Path(form.file)}, kReaders)["records"].toArray();
        // Ends the test on a wrong count, before records are indexed; the value check below only
        // reports and lets the other records and forms run.
        ASSERT_EQ(records.size(), 3);
        for (int r = 0; r < 3; ++r) {
            Values values;
            // A missing key gives an empty object here, so a form stored in the wrong place shows
            // up as unequal maps.
            const QJsonObject fields = records[r].toObject()[form.key].toObject();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                values[it.key().toStdString()] = it.value().toString().toStdString();
            EXPECT_EQ(values, expected[std::size_t(r)]) << "record " << r;
        }
    }
}

} // namespace

} // namespace tavix::exporter::test
