// Texts written through a table component land in the table's code page:
// ASCII as it stands, other characters converted, a character the page has
// no place for refused with its name, and a text longer than the field's
// declared size refused, whichever way the text takes to the table.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/base/LocaleTable.h"

#include <cstring>
#include <vector>

namespace tarn::test {
namespace {

struct TTextCase {
    const char* Label;
    uint16_t Language; // 0: the default page (1252)
    std::string Text;  // UTF-8
    bool Raw;          // written as a native buffer, past the field's own checks
    std::string Error; // "" when the text is stored; after the component's name
};

const TTextCase TextCases[] = {
    {"ASCII", 0, "plain, \"quoted\" | tab\tend", false, ""},
    {"empty", 0, "", false, ""},
    {"ASCII filling the field", 0, std::string(30, 'x'), false, ""},
    {"ASCII then a converted letter", 0, "caf\xC3\xA9", false, ""},
    {"a converted letter first", 0, "\xC3\xA9t\xC3\xA9", false, ""},
    {"a letter the page lacks", 0, "ab\xD0\x96", false,
     "Field NAME cannot hold the character \xD0\x96: the table's code page 1252 has no place for it."},
    {"ASCII past the declared size", 0, std::string(31, 'y'), true,
     "Value of field 'NAME' is longer than its size (30)"},
    {"converted text past the declared size", 0, std::string(29, 'y') + "\xC3\xA9\xC3\xA9", true,
     "Value of field 'NAME' is longer than its size (30)"},
    {"ASCII in a Cyrillic page", 0x0419, "plain text", false, ""},
    {"Cyrillic in a Cyrillic page", 0x0419, "\xD0\x96\xD1\x83\xD0\xBA and ASCII", false, ""},
    {"a letter the Cyrillic page lacks", 0x0419, "caf\xC3\xA9", false,
     "Field NAME cannot hold the character \xC3\xA9: the table's code page 1251 has no place for it."},
};

class TarnDatasetsTableTexts : public TDatasetsTest {};

TEST_F(TarnDatasetsTableTexts, TextsLandInTheTablesCodePageOrAreRefusedByName)
{
    TEngineRunning engine;
    int tableNumber = 0;
    for (const TTextCase& c : TextCases) {
        SCOPED_TRACE(c.Label);
        const std::string name = "T" + std::to_string(++tableNumber);
        {
            TDatabase db(Folder.Path());
            TTableDefinition definition =
                MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 30}});
            definition.LanguageId = c.Language;
            db.Create(name, definition);
        }
        TTarnTable& table = MakeTable(name);
        table.Open();
        ASSERT_EQ(table.CodePage(), c.Language == 0 ? 1252 : LanguageCodePage(c.Language));
        table.Append();
        table.FieldByName("ID")->SetAsInteger(1);
        tavix::db::TField* field = table.FieldByName("NAME");
        const std::string error = MessageOf([&] {
            if (c.Raw) {
                std::vector<char> native(size_t(field->DataSize()) + c.Text.size() + 1, '\0');
                std::memcpy(native.data(), c.Text.data(), c.Text.size());
                table.SetFieldData(field, native.data());
            } else {
                field->SetAsString(c.Text);
            }
        });
        // The component's name (the table's here) leads its messages.
        EXPECT_EQ(error, c.Error.empty() ? "" : name + ": " + c.Error);
        if (!error.empty()) {
            table.Cancel();
            EXPECT_EQ(table.RecordCount(), 0);
            continue;
        }
        table.Post();
        table.Close();
        table.Open();
        ASSERT_EQ(table.RecordCount(), 1);
        EXPECT_EQ(table.FieldByName("NAME")->AsString(), c.Text);
    }
}

} // namespace
} // namespace tarn::test
