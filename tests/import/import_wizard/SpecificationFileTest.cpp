// Specification files: the lines written, the whole-file key lookup, every
// setting round-tripped, files written by python's configparser read by us
// and ours parsed by it, refusals that leave the settings and the file as
// they were, passwords kept out, and the save dialog's proposals.
#include "import/KVIWiz.h"
#include "import/SaveSpec.h"
#include "import/import_wizard/WizardTestSupport.h"
#include "support/RunProgram.h"

#include <QLineEdit>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

using ::testing::HasSubstr;

// Writes to memory instead of a file, so the text can be examined without the save dialog or any
// file handling.
std::string WrittenText(const TKVImportBaseComponent& component, const std::string& specName = "Spec")
{
    std::ostringstream text;
    component.WriteSpecification(text, specName);
    return text.str();
}

// Every setting the file carries, as one text, to compare two components.
std::string Settings(TKVImportBaseComponent& component)
{
    // Cuts off the lines ahead of the specification name, so that only the name and what follows
    // it are compared. The name is the default "Spec" for each component and cannot cause a
    // difference. If the key were not written at all, substr would throw instead of returning a
    // misleading text.
    std::string text = WrittenText(component);
    return text.substr(text.find("Specification="));
}

// Fills a component with values that put the format to the test: a semicolon and a blank in the
// path, equals signs and quotes inside a mapping, a line feed as record separator and a currency
// sign outside ASCII. BooleanTrue is not set here, because loading does not bring it back.
void SetEverything(TKVImportBaseComponent& c)
{
    c.TableName = "ORDERS";
    c.DatasetKeys = "ID;NAME";
    c.Mode = TImportMode::imAppendUpdate;
    c.TableType = TTableTypeImport::teXML;
    c.SourceFileName = "/data/in put/orders;1.xml";
    c.CharacterSet = TKVICharacterSet::csiASCII_MSDOS;
    c.CommitCount = 17;
    c.SetMappings({"ID=[Field 1]", "NAME=UPPER(Field2) + \"=\"", "CITY="});
    // The custom setters take the character itself. Only '|' remains a custom choice after a round
    // trip, since the apostrophe and the line feed match predefined values and are read back as
    // those.
    c.SetFieldDelimiterCustom('|');
    c.SetTextQualifierCustom('\'');
    c.SetRecordSeparatorCustom("\n");
    c.Fixed = true;
    c.RowFirst = 3;
    c.RowLast = 99;
    c.RowFieldNames = 2;
    TKVIDataFormats& f = c.DataFormats();
    f.DateOrder = TKVIDateOrder::doYDM;
    f.DateSeparator = '.';
    f.TimeSeparator = '-';
    f.ThousandSeparator = ' ';
    f.DecimalSeparator = ',';
    f.CurrencyString = "€";
    f.FourDigitYear = true;
    f.LeadingZerosInDate = true;
    f.CustomDateTimeFormat = "dd/mm/yyyy hh:nn";
    f.UseRegionalSettings = true;
    c.LoadCondition().LoadWhen = "[Field 1] > 0";
    c.LoadCondition().SkipIf = "ISNULL(Field2)";
}

class ImportWizardSpecFile : public WizardTest {};

TEST_F(ImportWizardSpecFile, DefaultComponentWritesThePartsLinesInOrder)
{
    TKVImportBaseComponent component;
    const std::string text = WrittenText(component, "My spec");
    // The fragments that span several lines also fix which lines are neighbours: "Count=0" must be
    // followed at once by "[Text]", so an empty mapping list writes no Map lines. RowLast is the
    // largest 32-bit integer, which stands for no upper limit.
    for (const char* line : {"[Common]\r\n", "Description=KVImport: specification\r\n", "Specification=My spec\r\n",
                             "Mode=0\r\n", "TableType=Text\r\n", "[Mappings]\r\nCount=0\r\n[Text]\r\n",
                             "FieldDelimiter=09\r\n", "TextQualifier=22\r\n", "RecordSeparator=0D0A\r\n",
                             "RowLast=2147483647\r\n", "[DataFormat]\r\nDateOrder=0\r\nDateSeparator=2F\r\n",
                             "BooleanTrue=True\r\n", "[Condition]\r\nLoadWhen=\r\nSkipIf=\r\n"})
        EXPECT_THAT(text, HasSubstr(line));
    // Finding a fragment says nothing about its position, so the section order is checked by
    // comparing offsets. Offset 0 also rules out anything written ahead of the first section.
    EXPECT_EQ(text.find("[Common]"), 0u);
    EXPECT_LT(text.find("[Mappings]"), text.find("[Text]"));
    EXPECT_LT(text.find("[Text]"), text.find("[DataFormat]"));
    EXPECT_LT(text.find("[DataFormat]"), text.find("[Condition]"));
}

TEST_F(ImportWizardSpecFile, HexTextEncodesBytesAndDecodesPairs)
{
    // Two digits per byte let control characters sit in a line-based file: a tab becomes 09 and a
    // line end 0D0A. Encoding writes upper-case digits, while decoding takes both cases.
    EXPECT_EQ(HexText("\t", true), "09");
    EXPECT_EQ(HexText("\r\n", true), "0D0A");
    EXPECT_EQ(HexText(";", true), "3B");
    EXPECT_EQ(HexText("", true), "");
    // The string is built with an explicit length, because a literal "\0" would convert to an
    // empty string and test the wrong thing.
    EXPECT_EQ(HexText(std::string(1, '\0'), true), "00");
    // A byte above 7F must be treated as unsigned. Sign extension would put extra F digits in
    // front of A0.
    EXPECT_EQ(HexText("\xA0", true), "A0");
    EXPECT_EQ(HexText("0d0A", false), "\r\n");
    // A digit left over at the end is ignored: "3B7" decodes the pair 3B to a semicolon and drops
    // the 7. A character that is no hex digit raises an error instead.
    EXPECT_EQ(HexText("3B7", false), ";");
    EXPECT_THROW(HexText("3G", false), sys::EConvertError);
}

TEST_F(ImportWizardSpecFile, EverySettingRoundTripsThroughAFile)
{
    TKVImportBaseComponent written;
    SetEverything(written);
    written.SaveSpecification("Orders", File("orders.kvi"), false);
    TKVImportBaseComponent read;
    read.LoadSpecification(File("orders.kvi"));
    // Both components are written out again and the texts compared, so a newly written setting is
    // covered here as soon as SetEverything gives it a value.
    EXPECT_EQ(Settings(read), Settings(written));
    // What was set through the custom setters comes back as the matching predefined choice where
    // there is one. The delimiter '|' has none and stays custom.
    EXPECT_EQ(read.FieldDelimiter(), TKVIFieldDelimiter::fdCustom);
    EXPECT_EQ(read.TextQualifier(), TKVITextQualifier::tqApos);
    EXPECT_EQ(read.RecordSeparator(), TKVIRecordSeparator::rsLF);
    EXPECT_EQ(read.DataFormats().CurrencyString, "€");
    // The file is in the ANSI code page: the euro sign is one byte.
    EXPECT_THAT(ReadBytes(File("orders.kvi")), HasSubstr("CurrencyString=\x80\r\n"));
}

TEST_F(ImportWizardSpecFile, EdgeCasesOfTheFormat)
{
    TKVImportBaseComponent component;
    // No delimiter is stored as the byte 00, which keeps it apart from an empty value and lets it
    // be read back as fdNone.
    component.SetFieldDelimiter(TKVIFieldDelimiter::fdNone);
    component.TableType = TTableTypeImport::teClipboard;
    // The middle mapping has neither a field nor a source. It is gone after the round trip, and
    // the one behind it must still be read.
    component.SetMappings({"A=B", " = ", "C=D"});
    component.DataFormats().BooleanTrue = "Yes";
    component.SaveSpecification("Edge", File("edge.kvi"), false);
    const std::string bytes = ReadBytes(File("edge.kvi"));
    EXPECT_THAT(bytes, HasSubstr("FieldDelimiter=00\r\n"));
    EXPECT_THAT(bytes, HasSubstr("TableType=Clipboard\r\n"));

    TKVImportBaseComponent read;
    // Starts from another delimiter, so that fdNone below can only have come from the file.
    read.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    read.LoadSpecification(File("edge.kvi"));
    EXPECT_EQ(read.FieldDelimiter(), TKVIFieldDelimiter::fdNone);
    EXPECT_EQ(read.TableType, TTableTypeImport::teClipboard);
    EXPECT_EQ(read.Mappings(), (std::vector<std::string>{"A=B", "C=D"}));
    // Although "Yes" was set before saving, the loaded component has "True": this setting is not
    // taken over from a file.
    EXPECT_EQ(read.DataFormats().BooleanTrue, "True");
}

// Hand-written files: keys in any section and any case, the first line of a
// key wins, missing keys read empty.
TEST_F(ImportWizardSpecFile, HandWrittenFilesAreReadKeyByKeyWhateverTheSection)
{
    struct Case {
        const char* text;
        std::function<void(TKVImportBaseComponent&)> check;
    };
    // Each case breaks one habit of our own writer. A mode that is not a number leaves the mode as
    // it was, and a missing table type leaves the type alone. Of two TableType lines the first
    // counts, and plain line feeds are accepted. Mappings are read from Map0 upwards until a
    // number is missing, so Map2 without Map1 is not reached, and no Count line is needed.
    const Case cases[] = {
        {"[Condition]\r\nmode=3\r\n", [](auto& c) { EXPECT_EQ(c.Mode, TImportMode::imDelete); }},
        {"[Common]\r\nMode=abc\r\n", [](auto& c) { EXPECT_EQ(c.Mode, TImportMode::imCopy); }},
        {"[Common]\r\nSourceFileName=x.csv\r\n",
         [](auto& c) { EXPECT_EQ(c.TableType, TTableTypeImport::teHTML); }},
        {"[Text]\nTABLETYPE=xls\nTableType=Word\n", [](auto& c) { EXPECT_EQ(c.TableType, TTableTypeImport::teXLS); }},
        {"[Mappings]\r\nMap0=CUSTNO=CustNo\r\nMap2=X=Y\r\n",
         [](auto& c) { EXPECT_EQ(c.Mappings(), std::vector<std::string>{"CUSTNO=CustNo"}); }},
        {"[DataFormat]\r\nDecimalSeparator=2c\r\nRowFirst=-4\r\n", [](auto& c) {
             // "2c" is the hex form of a comma, in lower case here.
             EXPECT_EQ(c.DataFormats().DecimalSeparator, ',');
             // A negative row is taken as it stands. It is also found although it sits in a
             // section our writer does not use for it.
             EXPECT_EQ(c.RowFirst, -4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TKVImportBaseComponent component;
        // These starting values show whether a setting was kept or replaced: imCopy and teHTML
        // must survive where the file gives nothing usable, while OLD=OLD must give way to the
        // mappings of the file.
        component.Mode = TImportMode::imCopy;
        component.TableType = TTableTypeImport::teHTML;
        component.SetMappings({"OLD=OLD"});
        WriteBytes(File("hand.kvi"), c.text);
        component.LoadSpecification(File("hand.kvi"));
        c.check(component);
    }
}

TEST_F(ImportWizardSpecFile, ConfigParserReadsOurFilesAndWritesFilesWeRead)
{
    TKVImportBaseComponent written;
    SetEverything(written);
    written.SetMappings({"ID=Field1", "NAME=Field2"});
    written.CharacterSet = TKVICharacterSet::csiANSI_WINDOWS;
    written.DataFormats().CurrencyString = "EUR";
    written.SaveSpecification("Orders", File("ours.kvi"), false);
    // The first half reads our file and prints it as JSON. Setting optionxform to str keeps the
    // case of the keys, which configparser would otherwise lower, and switching interpolation off
    // leaves percent signs alone. The second half writes a file without the optionxform setting,
    // so its keys arrive in lower case ("map0", "fielddelimiter") and test that our lookup ignores
    // case. It has no Count line either.
    const std::string script =
        "import configparser, sys, json\n"
        "p = configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='cp1252')\n"
        "out = {s: dict(p[s]) for s in p.sections()}\n"
        "out['decoded'] = bytes.fromhex(p['Text']['FieldDelimiter']).decode('cp1252')\n"
        "print(json.dumps(out, sort_keys=True))\n"
        "q = configparser.ConfigParser(interpolation=None)\n"
        "q['Common'] = {'tabletype': 'Tarn', 'sourcefilename': '/x/people.dat', 'mode': '2', 'datasetkeys': 'ID'}\n"
        "q['Mappings'] = {'Map0': 'ID=ID', 'Map1': 'NAME=NAME'}\n"
        "q['Text'] = {'FieldDelimiter': '3b', 'RecordSeparator': '0d'}\n"
        "q['Condition'] = {'SkipIf': 'ID < 0'}\n"
        "with open(sys.argv[2], 'w', encoding='cp1252', newline='\\r\\n') as f:\n"
        "    q.write(f, space_around_delimiters=False)\n";
    WriteBytes(File("oracle.py"), script);
    // The script sees our file as its first argument and the file it has to write as its second.
    const tavix::test::ProgramRun run = tavix::test::RunPython({File("oracle.py"), File("ours.kvi"), File("py.kvi")});
    // Stops here if the script failed, because the file loaded further down would not have been
    // written.
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    // Because the keys are sorted, App comes first within Common, which makes this fragment
    // predictable.
    EXPECT_THAT(run.Output, HasSubstr("\"Common\": {\"App\": "));
    EXPECT_THAT(run.Output, HasSubstr("\"TableType\": \"XML\""));
    EXPECT_THAT(run.Output, HasSubstr("\"Map1\": \"NAME=Field2\""));
    EXPECT_THAT(run.Output, HasSubstr("\"RecordSeparator\": \"0A\""));
    EXPECT_THAT(run.Output, HasSubstr("\"LoadWhen\": \"[Field 1] > 0\""));
    // The script decodes the hex value 7C itself, so this confirms the encoding independently of
    // HexText.
    EXPECT_THAT(run.Output, HasSubstr("\"decoded\": \"|\""));

    TKVImportBaseComponent read;
    read.LoadSpecification(File("py.kvi"));
    EXPECT_EQ(read.TableType, TTableTypeImport::teTarn);
    EXPECT_EQ(read.SourceFileName, "/x/people.dat");
    // The file holds the number 2, which is the position of imAppendUpdate in the enumeration.
    EXPECT_EQ(read.Mode, TImportMode::imAppendUpdate);
    EXPECT_EQ(read.DatasetKeys, "ID");
    EXPECT_EQ(read.Mappings(), (std::vector<std::string>{"ID=ID", "NAME=NAME"}));
    EXPECT_EQ(read.FieldDelimiter(), TKVIFieldDelimiter::fdSemicolon);
    EXPECT_EQ(read.RecordSeparator(), TKVIRecordSeparator::rsCR);
    EXPECT_EQ(read.LoadCondition().SkipIf, "ID < 0");
}

// A value the settings cannot take is named with its key, and neither the
// settings nor (for a save) the old file change.
TEST_F(ImportWizardSpecFile, RefusedValuesChangeNoSetting)
{
    // The numbers lie outside what the settings accept, "Foo" is no table type, and "ZZ" and "0G"
    // are no hex pairs. Unlike "Mode=abc", which is passed over, a number out of range is an
    // error.
    const std::pair<const char*, const char*> cases[] = {
        {"Mode", "6"}, {"Mode", "-1"}, {"CharacterSet", "3"}, {"CodePage", "65001"}, {"DateOrder", "7"},
        {"TableType", "Foo"}, {"DateSeparator", "ZZ"}, {"FieldDelimiter", "0G"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        TKVImportBaseComponent component;
        SetEverything(component);
        const std::string before = Settings(component);
        // A valid table name and mapping stand ahead of the bad line. A loader that stored values
        // as it read them would have changed both before failing, so the comparison below holds
        // only if every value is checked before the first is stored. All keys can go under
        // [Common], since lookup does not depend on the section.
        WriteBytes(File("bad.kvi"), std::string("[Common]\r\nTableName=CHANGED\r\nMap0=X=Y\r\n") + key + "=" +
                                        value + "\r\n");
        // A try block is used because the message has to be examined: it must quote both the key
        // and the rejected value.
        try {
            component.LoadSpecification(File("bad.kvi"));
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string("\"") + key + "\""));
            EXPECT_THAT(error.what(), HasSubstr(std::string("\"") + value + "\""));
        }
        EXPECT_EQ(Settings(component), before);
    }
}

TEST_F(ImportWizardSpecFile, ALineBreakInAValueIsRefusedAndTheOldFileStays)
{
    TKVImportBaseComponent component;
    component.SaveSpecification("Old", File("spec.kvi"), false);
    const std::string old = ReadBytes(File("spec.kvi"));
    // Written as it is, this value would spread over two lines, and the second would no longer
    // belong to LoadWhen when read back.
    component.LoadCondition().LoadWhen = "A > 1\r\nAND B < 2";
    try {
        component.SaveSpecification("New", File("spec.kvi"), false);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("LoadWhen"));
    }
    // The comparison is by bytes, so a file that was emptied or partly rewritten before the error
    // would be noticed.
    EXPECT_EQ(ReadBytes(File("spec.kvi")), old);
    // The same refusal for a file that does not exist yet: it must not be created, which is
    // checked further down.
    EXPECT_THROW(component.SaveSpecification("Other", File("other.kvi"), false), sys::Exception);
    // A character the code page cannot hold is refused the same way.
    component.LoadCondition().LoadWhen.clear();
    // The rouble sign has no place in Windows-1252, unlike the euro sign, which is the byte 80
    // there. LoadWhen was cleared first so that this character is the sole reason for the refusal.
    component.DataFormats().CurrencyString = "\u20BD";
    EXPECT_THROW(component.SaveSpecification("New", File("spec.kvi"), false), sys::Exception);
    EXPECT_EQ(ReadBytes(File("spec.kvi")), old);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(File("other.kvi"))));
    // Nothing else (no temporary file) is left in the folder.
    EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList{"spec.kvi"});
}

TEST_F(ImportWizardSpecFile, PasswordsStayOutOfTheFile)
{
    TKVImportBaseComponent component;
    component.TableType = TTableTypeImport::teADO;
    // For an ADO source this setting holds a connection string. The whole password part is left
    // out, its key included, while the other parts must still be there after loading.
    component.SourceFileName = "Provider=MSDASQL;Data Source=orders;User ID=sa;Password=S3cr3t;";
    component.SaveSpecification("Ado", File("ado.kvi"), false);
    const std::string bytes = ReadBytes(File("ado.kvi"));
    EXPECT_THAT(bytes, ::testing::Not(HasSubstr("S3cr3t")));
    EXPECT_THAT(bytes, ::testing::Not(HasSubstr("Password")));
    TKVImportBaseComponent read;
    read.LoadSpecification(File("ado.kvi"));
    EXPECT_THAT(read.SourceFileName, HasSubstr("Data Source=orders"));
    EXPECT_THAT(read.SourceFileName, HasSubstr("User ID=sa"));
    // The component keeps its own password for the run.
    EXPECT_THAT(component.SourceFileName, HasSubstr("S3cr3t"));
}

TEST_F(ImportWizardSpecFile, MissingFileAndEventsAroundLoadAndSave)
{
    TKVImportBaseComponent component;
    try {
        component.LoadSpecification(File("none.kvi"));
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "File " + File("none.kvi") + " not exist.");
    }
    std::vector<std::string> events;
    // The handler gets the file name by reference and may redirect the save. The event after
    // saving then reports the new name, which shows that the changed name is used from there on.
    component.OnBeforeSaveSpecification = [&](auto&, std::string& name) {
        events.push_back("before save " + name);
        name = File("moved/renamed.kvi");
    };
    component.OnAfterSaveSpecification = [&](auto&, std::string& name) { events.push_back("after save " + name); };
    component.SaveSpecification("S", File("first.kvi"), false);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(File("moved/renamed.kvi"))));
    EXPECT_EQ(events, (std::vector<std::string>{"before save " + File("first.kvi"),
                                                "after save " + File("moved/renamed.kvi")}));
    // An empty name asks for the file; cancelling it is a missing file.
    Dialogs.ExpectOpenFile("", {});
    EXPECT_THROW(component.LoadSpecification(""), sys::Exception);
}

TEST_F(ImportWizardSpecFile, TheSaveDialogProposesNamesAndCancelWritesNothing)
{
    TKVImportBaseComponent component;
    component.SourceFileName = "/elsewhere/customers.csv";
    // The directory and the proposed file name have to be joined with a separator, or the proposal
    // would read "specscustomers.kvi".
    component.SpecificationDir = File("specs");  // without its delimiter
    Dialogs.ExpectWindow("frmSaveSpec", [this](QDialog& dialog) {
        auto& form = static_cast<TfrmSaveSpec&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Import specification");
        EXPECT_EQ(form.edSpecName->text(), "Import specification");
        // The proposal takes the base name of the source and the specification extension, but the
        // folder comes from SpecificationDir: "/elsewhere/customers.csv" becomes "customers.kvi"
        // in "specs".
        EXPECT_EQ(form.edFileName->text().toStdString(), File("specs/customers.kvi"));
        form.btnOk->click();
    });
    // The last argument asks for the dialog; the saves with false write at once. An empty
    // specification name is replaced by the default title.
    component.SaveSpecification("", "", true);
    EXPECT_THAT(ReadBytes(File("specs/customers.kvi")), HasSubstr("Specification=Import specification\r\n"));

    Dialogs.ExpectWindow("frmSaveSpec", [](QDialog& dialog) {
        auto& form = static_cast<TfrmSaveSpec&>(dialog);
        EXPECT_EQ(form.edSpecName->text(), "Given");
        form.btnCancel->click();
    });
    // Cancelling a save is no error: the call returns normally and no file appears. Cancelling the
    // file choice of a load raises an exception instead.
    component.SaveSpecification("Given", File("given.kvi"), true);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(File("given.kvi"))));
}

} // namespace
} // namespace tavix::importer::test
