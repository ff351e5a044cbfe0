// Specification files: the written text, read back by Python's configparser
// and by the component itself; the save window's Cancel; all-or-nothing loads.
#include "export/ExportDS.h"
#include "export/KVE2TXT.h"
#include "platform/ui/DialogScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

// Gives the form in which a specification stores separators, two hex digits for each byte: a tab
// is 09, CR LF is 0D0A. The expected text below uses it for separators whose value comes from the
// component.
std::string Hex(const std::string& text)
{
    std::string result;
    TKVECustomBaseComponent::ConvertHexString(text, true, result);
    return result;
}

class ExportTextSpecificationFile : public ::testing::Test {
protected:
    // Writes the specification into a string, so that most checks need no file on disk.
    std::string Text(TKVExportBaseComponent& component, const std::string& name = "Spec")
    {
        std::string text;
        component.WriteSpecification(text, name);
        return text;
    }
    QTemporaryDir dir_;
};

// Pins the whole text of an untouched component, including the order of sections and keys. A new
// key or a changed default has to be entered here too. The application name, file name, character
// set, code page and data formats are taken from the running program, since fixed values would tie
// the test to one environment.
TEST_F(ExportTextSpecificationFile, InitialTextExactlyAndReadByConfigparser)
{
    TKVExportBaseComponent component;
    const TKVEDataFormats& f = component.DataFormats;
    std::string expected =
        "[Common]\r\nApp=" + QCoreApplication::applicationName().toStdString() +
        "\r\nDescription=KVExport: specification\r\nSpecification=Spec\r\nTableType=Text\r\nAddTitle=0\r\n"
        "BlankIfZero=0\r\nSourceFileName=" + component.FileName + "\r\nSelectedRecord=0\r\nTableName=\r\n"
        "CharacterSet=" + std::to_string(int(component.CharacterSet)) + "\r\nCodePage=" +
        std::to_string(component.CodePage) + "\r\nSourceFileName=" + component.FileName + "\r\nOptions=434\r\nExportIfEmpty=1\r\nRowsPerFile=0\r\nActionAfterExport=0\r\n"
        "\r\n[ExportStyle]\r\nStyle=0\r\nOddColor=0\r\nEvenColor=0\r\nLayout=0\r\n"
        "\r\n[PageSetup]\r\nMeasure=0\r\nUseDefault=1\r\nTopMargin=0\r\nBottomMargin=0\r\nLeftMargin=0\r\n"
        "RightMargin=0\r\nTableWidth=0\r\nOrientation=0\r\n"
        "\r\n[SendTo]\r\nRecipient=\r\nSubject=\r\nOpenDialog=1\r\n"
        "\r\n[Mappings]\r\nCount=0\r\n"
        "\r\n[Header]\r\nCount=0\r\n\r\n[Footer]\r\nCount=0\r\n"
        "\r\n[Text]\r\nFieldDelimiter=09\r\nTextQualifier=00\r\nRecordSeparator=0D0A\r\nFixed=0\r\n"
        "AutoFitColumns=0\r\nRowFirst=0\r\nRowLast=2147483647\r\n"
        "\r\n[DataFormat]\r\nDateOrder=" + std::to_string(int(f.DateOrder)) +
        "\r\nDateSeparator=" + Hex(f.DateSeparator) + "\r\nTimeSeparator=" + Hex(f.TimeSeparator) +
        "\r\nThousandSeparator=" + Hex(f.ThousandSeparator) + "\r\nDecimalSeparator=" + Hex(f.DecimalSeparator) +
        "\r\nCurrencyString=" + f.CurrencyString + "\r\nFourDigitYear=" + (f.FourDigitYear ? "1" : "0") +
        "\r\nLeadingZerosInDate=" + (f.LeadingZerosInDate ? "1" : "0") +
        "\r\nCustomDateTimeFormat=" + f.CustomDateTimeFormat + "\r\nBooleanTrue=" + f.BooleanTrue +
        "\r\nBooleanFalse=" + f.BooleanFalse + "\r\nUseRegionalSettings=0\r\n";
    std::string text = Text(component);
    EXPECT_EQ(text, expected);

    QString path = dir_.filePath("initial.kve");
    // With false as the last argument the file is written without the save window; the Cancel test
    // below passes true and has to script that window.
    component.SaveSpecification("Spec", path.toStdString(), false);
    // SourceFileName stands twice in [Common], which configparser rejects as a duplicate unless
    // strict is False. Interpolation is off so that a percent sign in a value is plain text, and
    // optionxform = str keeps the case of the keys.
    const char* script = R"(
import configparser, sys
p = configparser.ConfigParser(strict=False, interpolation=None)
p.optionxform = str
p.read(sys.argv[1], encoding='latin-1')
print(p['Common']['Options'], p['Text']['FieldDelimiter'], p['Text']['TextQualifier'],
      p['Text']['RecordSeparator'], p['Text']['RowLast'], p['Common']['TableType'], sep='|')
)";
    QProcess python;
    // With -c Python puts "-c" itself into sys.argv[0], so the path arrives as sys.argv[1].
    python.start("/usr/bin/python3", {"-c", script, path});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(), "434|09|00|0D0A|2147483647|Text");
}

TEST_F(ExportTextSpecificationFile, RoundTripsOfTheEdgeCases)
{
    TKVExportToText writer;
    writer.Separator = ';';
    writer.TextQualifier = '\0';
    // The empty second line ends the list on reading: "one" comes back, "three" does not. The
    // footer checks that a leading blank is kept.
    writer.Header = QStringList{"one", "", "three"};
    writer.Footer = QStringList{" lead"};
    writer.FileName = "/data/out.csv";
    writer.AddTitle = true;
    writer.RowsPerFile = 7;
    for (const char* name : {"A", "B", "C"})
        writer.Columns.Add().FieldName = name;
    writer.Columns[1].Visible = false;
    writer.Columns[2].Width = 9;
    writer.Columns[2].Alignment = TAlignment::taRightJustify;
    writer.Columns[2].Font.setBold(true);
    writer.Columns[2].Font.setPointSize(14);
    std::string text = Text(writer);
    // The numbers after Field count the visible columns, not their positions: A is Field0, hidden
    // B gets an empty right side, and C at index 2 becomes Field1.
    EXPECT_NE(text.find("Map0=A = Field0\r\nMap1=B = \r\nMap2=C = Field1\r\n"), std::string::npos);
    writer.Fixed = true;
    // In fixed layout the right side is Text, the number of the visible column and the width, so C
    // with width 9 gives Text1-9. The string in text was taken before this switch and keeps the
    // delimited form.
    EXPECT_NE(Text(writer).find("Map2=C = Text1-9\r\n"), std::string::npos);
    writer.Fixed = false;

    TKVExportToText back;
    back.ReadSpecification(text);
    EXPECT_EQ(back.Separator, ';');
    EXPECT_EQ(back.TextQualifier, '\0');
    EXPECT_EQ(back.Header, QStringList{"one"});
    EXPECT_EQ(back.Footer, QStringList{" lead"});
    // Reading the text target sets its extension.
    EXPECT_EQ(back.FileName, "/data/out.TXT");
    EXPECT_TRUE(back.AddTitle);
    EXPECT_EQ(back.RowsPerFile, 7);
    ASSERT_EQ(back.Columns.Count(), 3);
    EXPECT_FALSE(back.Columns[1].Visible);
    // The caption is read from the right side of the map entry. For B that side is empty, so the
    // caption falls back to the field name.
    EXPECT_EQ(back.Columns[1].Title.Caption, "B");
    EXPECT_EQ(back.Columns[2].Title.Caption, "Field1");
    // The map entry of C is "Field1" here, without a width, so the 9 has to come back through
    // another entry of the specification.
    EXPECT_EQ(back.Columns[2].Width, 9);
    EXPECT_EQ(back.Columns[2].Alignment, TAlignment::taRightJustify);
    EXPECT_TRUE(back.Columns[2].Font.bold());
    EXPECT_EQ(back.Columns[2].Font.pointSize(), 14);

    TKVExportToText gaps;
    // Map numbers may have gaps: entries 0 and 5 become columns 0 and 1, while entry 200 adds
    // none. Y has no right side and is therefore hidden. TableType is accepted although it stands
    // under [Mappings].
    gaps.ReadSpecification("[Mappings]\r\nMap0=X = x\r\nMap5=Y\r\nMap200=Z = z\r\nTableType=Clipboard\r\n");
    ASSERT_EQ(gaps.Columns.Count(), 2);
    EXPECT_EQ(gaps.Columns[1].FieldName, "Y");
    EXPECT_FALSE(gaps.Columns[1].Visible);
    EXPECT_EQ(gaps.TableType(), TTableTypeExport::teClipboard);
    // An unknown target name leaves the table type as it was, here the Clipboard set by the
    // previous read.
    gaps.ReadSpecification("TableType=NoSuchTarget\r\n");
    EXPECT_EQ(gaps.TableType(), TTableTypeExport::teClipboard);
}

TEST_F(ExportTextSpecificationFile, TextTargetSwitchesTheExtension)
{
    TKVExportBaseComponent component;
    component.SetTableType(TTableTypeExport::teHTML);
    component.FileName = "/data/out.htm";
    std::string text = Text(component);
    std::string expectedName;
    {
        TKVExportBaseComponent probe;
        probe.SetTableType(TTableTypeExport::teHTML);
        probe.FileName = "/data/out.htm";
        probe.SetTableType(TTableTypeExport::teText);
        expectedName = probe.FileName;
    }
    // 14 is the length of "TableType=HTML". If the entry were absent, find() would give npos and
    // replace() would throw, ending the test there.
    text.replace(text.find("TableType=HTML"), 14, "TableType=Text");
    component.ReadSpecification(text);
    EXPECT_EQ(component.TableType(), TTableTypeExport::teText);
    EXPECT_EQ(component.FileName, expectedName);
}

TEST_F(ExportTextSpecificationFile, BadHexChangesNothingAndPasswordsAreNotSaved)
{
    TKVExportBaseComponent component;
    // The two password entries differ in key, case and blanks around the key, and both must go.
    // The remaining entries keep their order and their semicolons.
    component.FileName = "Provider=X;User ID=me;Password=secret; pwd =s2;Data Source=db";
    std::string text = Text(component);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("s2"), std::string::npos);
    EXPECT_NE(text.find("SourceFileName=Provider=X;User ID=me;Data Source=db\r\n"), std::string::npos);

    component.FileName = "keep.txt";
    component.Header = QStringList{"kept"};
    // The faulty entry comes last, since G is no hex digit. A reader that applied each line at
    // once would by then have changed the file name, the header and the separator (2C is a comma),
    // so the checks below show that values are taken over only after the whole text has been
    // converted.
    std::string bad = "SourceFileName=other.txt\r\nHeader0=new\r\nFieldDelimiter=2C\r\nRecordSeparator=0G\r\n";
    EXPECT_THROW(component.ReadSpecification(bad), tavix::sys::EConvertError);
    EXPECT_EQ(component.FileName, "keep.txt");
    EXPECT_EQ(component.Header, QStringList{"kept"});
    EXPECT_EQ(component.Separator, '\t');
}

TEST_F(ExportTextSpecificationFile, CancelInTheSaveWindowWritesNothing)
{
    TKVExportBaseComponent component;
    QString path = dir_.filePath("proposed.kve");
    tavix::ui::DialogScript dialogs;
    // The script is registered before SaveSpecification(), because that call opens the window and
    // runs the handler while it is open. The edits must already hold the proposed name and path.
    dialogs.ExpectWindow("frmKVESaveSpec", [&](QDialog& window) {
        EXPECT_EQ(window.findChild<QLineEdit*>("edSpecName")->text(), "Mine");
        EXPECT_EQ(window.findChild<QLineEdit*>("edFileName")->text(), path);
        window.reject();
    });
    component.SaveSpecification("Mine", path.toStdString(), true);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());

    // The fields are accepted unchanged, so the file has to appear under the proposed path.
    dialogs.ExpectWindow("frmKVESaveSpec", [&](QDialog& window) { window.accept(); });
    component.SaveSpecification("Mine", path.toStdString(), true);
    EXPECT_TRUE(QFile::exists(path));
    TKVExportBaseComponent loaded;
    // A missing file must not raise an exception, or the test would end before the real load.
    loaded.LoadSpecification(dir_.filePath("missing.kve").toStdString());
    loaded.LoadSpecification(path.toStdString());
    EXPECT_EQ(loaded.Options, component.Options);
}

} // namespace

} // namespace tavix::exporter::test

#include "export/KVESpecs.h"

#include <QListWidget>

namespace tavix::exporter::test {

TEST(ExportTextSpecificationList, DeleteAsksRemovesTheFileAndSelectsTheFirst)
{
    QTemporaryDir dir;
    TfrmKVESpecs window;
    for (const char* name : {"a", "b"}) {
        QString path = dir.filePath(QString(name) + ".kve");
        // The file closes when the variable leaves the loop body, so an empty file stays on disk
        // for the delete button to remove.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        window.AddSpecification(new TKVESpecificationFile{path.toStdString(), name});
    }
    window.lbSpecs->setCurrentRow(1);
    // The click handler is called by hand after the row is chosen; LoadTag then holds the index of
    // that row, 1 for "b".
    window.lbSpecsClick();
    EXPECT_EQ(window.LoadTag, 1);
    tavix::ui::DialogScript dialogs;
    // Each press of the button asks once, so each answer is scripted before its press. After No,
    // file and list stay, and the same row can be deleted in the second round.
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtConfirmation,
                          "Delete import specification " + dir.filePath("b.kve") + "?", tavix::ui::TModalResult::mrNo);
    window.btnDeleteClick();
    EXPECT_TRUE(QFile::exists(dir.filePath("b.kve")));
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtConfirmation,
                          "Delete import specification " + dir.filePath("b.kve") + "?", tavix::ui::TModalResult::mrYes);
    window.btnDeleteClick();
    EXPECT_FALSE(QFile::exists(dir.filePath("b.kve")));
    // With row 1 gone the selection moves to row 0, and LoadTag has to follow it, or it would
    // point past the end of the list.
    EXPECT_EQ(window.lbSpecs->count(), 1);
    EXPECT_EQ(window.LoadTag, 0);
    EXPECT_EQ(window.Entry(0)->SpecName, "a");
}

} // namespace tavix::exporter::test
