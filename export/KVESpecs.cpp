// Specification files: the settings of one export written as keyed lines and
// read back by key (first line with the key, any section, raw value).

#include "export/ExportDS.h"
#include "export/ExCnst.h"
#include "export/KVESave.h"
#include "export/KVEUtils.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace tavix::exporter {

namespace {

// Saves an export component's settings as "key=value" lines under section headings and restores
// them. SaveSpecification settles the name and file, lets WriteSpecification build the text and
// writes it; LoadSpecification reads a file and passes its text to ReadSpecification. Reading goes
// through KeyLookup, which ignores sections, so a key must be unique in the file unless its first
// value is the one wanted. Separators travel as hexadecimal digits. The writer and the reader must
// agree on key names, on the order of kTableTypeNames and on the field order of the column lines.
constexpr const char* kSpecTitle = "Export specification";
constexpr const char* kSpecFilter = "Export specification|*.KVE|All files (*.*)|*.*";
// The index is the ordinal of TTableTypeExport, for writing and for reading. "Text" at index 2
// stands for ordinal 2, so a new target needs its name at the matching place.
constexpr std::array<const char*, 20> kTableTypeNames = {
    "Paradox", "DBase", "Text", "HTML", "XLS", "Excel", "Word", "SYLK", "DIF", "WKS",
    "Quattro", "SQL", "XML", "Access", "Clipboard", "RTF", "SPSS", "PDF", "LDIF", "ADO"};

// Keeps separators such as a tab or a line break from disturbing the line format: CR LF is written
// as "0D0A".
std::string Hex(const std::string& text)
{
    std::string result;
    TKVECustomBaseComponent::ConvertHexString(text, true, result);
    return result;
}

// KeyLookup::Flag compares with exactly this "1".
std::string Bool(bool value) { return value ? "1" : "0"; }

// The separators are kept as one UTF-8 character, as the wizard's boxes give
// them: its first byte alone would be no character at all.
std::string FirstCharacter(const std::string& text)
{
    return QString::fromStdString(text).left(1).toStdString();
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A connection string keeps every part but its password keys, so no secret
// lands in a file that is meant to be kept and passed around.
std::string WithoutPasswords(const std::string& value)
{
    // A plain file name has no "=" and is returned as it is, even with semicolons in it.
    if (value.find('=') == std::string::npos)
        return value;
    std::string result;
    std::stringstream parts(value);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ';')) {
        // Case and surrounding blanks do not matter, so " PWD =x" is recognised too.
        std::string key = Lower(tavix::sys::Trim(part.substr(0, part.find('='))));
        if (part.find('=') != std::string::npos && (key == "password" || key == "pwd"))
            continue;
        // Joins the kept parts again without a leading semicolon: "User=a;Pwd=b;Host=c" gives
        // "User=a;Host=c".
        result += (first ? "" : ";") + part;
        first = false;
    }
    return result;
}

// Packs one column's look into seven comma-separated fields, in the order ReadColumnSpec takes
// them: alignment, colour, font family, a fixed 1, font colour, size and style bits.
std::string ColumnSpec(TAlignment alignment, TColor color, const TFont& font)
{
    // One bit per style: bold and underline together give 1 + 4 = 5.
    int style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                (font.strikeOut() ? 8 : 0);
    // A font set in pixels (as grids set theirs) has no point size of its
    // own; the size it is drawn at is saved, not -1, which a reader passes
    // over for its default size.
    const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
    return std::to_string(int(alignment)) + "," + std::to_string(color) + "," + font.family().toStdString() +
           ",1," + std::to_string(tavix::ui::FromQColor(font.Color())) + "," + std::to_string(points) + "," +
           std::to_string(style);
}

// Takes the fields one by one; a field that is not a number keeps its setting,
// and the first missing comma ends the reading.
void ReadColumnSpec(const std::string& spec, TAlignment& alignment, TColor& color, TFont& font)
{
    std::string rest = spec;
    // Cuts the text before the next comma off rest. It returns false when no comma is left, so the
    // last field is read from rest directly.
    auto next = [&](std::string& field) {
        std::size_t comma = rest.find(',');
        if (comma == std::string::npos)
            return false;
        field = tavix::sys::Trim(rest.substr(0, comma));
        rest = rest.substr(comma + 1);
        return true;
    };
    std::string field;
    int number = 0;
    if (!next(field))
        return;
    // The range check keeps a number outside 0 to 2 from becoming an alignment.
    if (tavix::sys::TryStrToInt(field, number) && number >= 0 && number <= 2)
        alignment = TAlignment(number);
    if (!next(field))
        return;
    if (tavix::sys::TryStrToInt(field, number))
        color = number;
    if (!next(field))
        return;
    if (!field.empty())
        font.setFamily(QString::fromStdString(field));
    if (!next(field)) // the character set has no counterpart in a Unicode font
        return;
    if (!next(field))
        return;
    if (tavix::sys::TryStrToInt(field, number))
        font.SetColor(tavix::ui::ToQColor(number));
    if (!next(field))
        return;
    // A size must be above zero, as setPointSize accepts no other.
    if (tavix::sys::TryStrToInt(field, number) && number > 0)
        font.setPointSize(number);
    // What remains is the style field. With "0,255,Arial,1,0,10,3" it is "3", which sets bold and
    // italic and switches the other two off.
    if (tavix::sys::TryStrToInt(tavix::sys::Trim(rest), number)) {
        font.setBold(number & 1);
        font.setItalic(number & 2);
        font.setUnderline(number & 4);
        font.setStrikeOut(number & 8);
    }
}

// Indexes a specification text by lower-case key, so lookups ignore case. A missing key and a key
// with an empty value both give an empty string.
class KeyLookup {
public:
    explicit KeyLookup(const std::string& text)
    {
        std::stringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // Lines are written with CR LF and getline removes just the LF; a CR left behind would
            // become part of the value and make Flag compare "1\r" with "1".
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::size_t eq = line.find('=');
            // Drops the section headings and the blank lines between them.
            if (eq == std::string::npos)
                continue;
            // Splits at the first "=", so "Map0=ID = Number" has the value "ID = Number".
            // try_emplace keeps the first line of a repeated key, as with "Count", which occurs in
            // three sections.
            values_.try_emplace(Lower(line.substr(0, eq)), line.substr(eq + 1));
        }
    }
    std::string operator()(const std::string& key) const
    {
        auto found = values_.find(Lower(key));
        return found == values_.end() ? std::string() : found->second;
    }
    // Leaves target as it is when the key is missing or its value is not an integer, so the
    // current setting acts as the default.
    template <class T>
    void Number(const std::string& key, T& target) const
    {
        int value = 0;
        if (tavix::sys::TryStrToInt((*this)(key), value))
            target = T(value);
    }
    // A missing key reads as false, not as the current setting.
    bool Flag(const std::string& key) const { return (*this)(key) == "1"; }
    // Passes on the EConvertError that ConvertHexString throws for a character that is not a
    // hexadecimal digit.
    std::string Decoded(const std::string& key) const
    {
        std::string result;
        TKVECustomBaseComponent::ConvertHexString((*this)(key), false, result);
        return result;
    }

private:
    std::unordered_map<std::string, std::string> values_;
};

} // namespace

// Works in both directions, chosen by toHex. text and result must be different strings, because
// result is cleared first.
void TKVECustomBaseComponent::ConvertHexString(const std::string& text, bool toHex, std::string& result)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    result.clear();
    if (toHex) {
        // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up.
        for (unsigned char c : text) {
            result += digits[c >> 4];
            result += digits[c & 15];
        }
        return;
    }
    auto value = [&](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw tavix::sys::EConvertError("'" + text + "' is not a valid hexadecimal value");
    };
    // Takes digits in pairs: "3B" gives 3 * 16 + 11 = 59, the semicolon. A single digit at the end
    // is not used.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        result += char(value(text[i]) * 16 + value(text[i + 1]));
}

// Collects the lines in a local string and hands them over at the end, so text keeps its old
// content if something throws on the way.
void TKVExportBaseComponent::WriteSpecification(std::string& text, const std::string& specName)
{
    using tavix::sys::FloatToStr;
    std::string out;
    auto line = [&](const std::string& l) { out += l + "\r\n"; };
    // Puts a blank line before a section, except at the very start.
    auto section = [&](const char* name) {
        if (!out.empty())
            line("");
        line(std::string("[") + name + "]");
    };
    // Stripped once here, and both SourceFileName lines below use this copy.
    std::string source = WithoutPasswords(FileName);
    section("Common");
    line("App=" + QCoreApplication::applicationName().toStdString());
    line("Description=KVExport: specification");
    line("Specification=" + specName);
    // The ordinal indexes the name array directly, so each target needs a name there.
    line("TableType=" + std::string(kTableTypeNames[std::size_t(TableType())]));
    line("AddTitle=" + Bool(AddTitle));
    line("BlankIfZero=" + Bool(BlankIfZero));
    line("SourceFileName=" + source);
    line("SelectedRecord=" + Bool(SelectedRecord));
    line("TableName=" + TableName);
    line("CharacterSet=" + std::to_string(int(CharacterSet)));
    line("CodePage=" + std::to_string(CodePage));
    line("SourceFileName=" + source);
    line("Options=" + std::to_string(OptionsToBits(Options)));
    line("ExportIfEmpty=" + Bool(ExportIfEmpty));
    line("RowsPerFile=" + std::to_string(RowsPerFile));
    line("ActionAfterExport=" + std::to_string(int(ActionAfterExport)));
    section("ExportStyle");
    line("Style=" + std::to_string(int(ExportStyle.Style())));
    line("OddColor=" + std::to_string(ExportStyle.OddColor));
    line("EvenColor=" + std::to_string(ExportStyle.EvenColor));
    line("Layout=" + std::to_string(int(Layout)));
    section("PageSetup");
    line("Measure=" + std::to_string(int(PageSetup.Measure)));
    line("UseDefault=" + Bool(PageSetup.UseDefault));
    line("TopMargin=" + FloatToStr(PageSetup.TopMargin));
    line("BottomMargin=" + FloatToStr(PageSetup.BottomMargin));
    line("LeftMargin=" + FloatToStr(PageSetup.LeftMargin));
    line("RightMargin=" + FloatToStr(PageSetup.RightMargin));
    line("TableWidth=" + FloatToStr(PageSetup.TableWidth));
    line("Orientation=" + std::to_string(int(PageSetup.Orientation)));
    section("SendTo");
    line("Recipient=" + SendTo.EMailRecipient);
    line("Subject=" + SendTo.EMailSubject);
    line("OpenDialog=" + Bool(SendTo.EMailOpenBeforeSend));
    section("Mappings");
    line("Count=" + std::to_string(Columns.Count()));
    // Decides what stands for a caption below: a numbered text with its width, a numbered field
    // name or the real title.
    int kind = GetTextKind();
    int k = 0;
    for (int n = 0; n < Columns.Count(); ++n) {
        const TKVEColumn& column = Columns[n];
        std::string caption;
        // Hidden columns get an empty caption, which is how ReadSpecification recognises them.
        // They do not advance k, so the made-up names stay consecutive: with kind 1, a hidden
        // column between two visible ones and a width of 12, the second visible one is "Text1-12".
        if (column.Visible) {
            if (kind == 1)
                caption = "Text" + std::to_string(k) + "-" + std::to_string(column.Width);
            else if (kind == 2)
                caption = "Field" + std::to_string(k);
            else
                caption = column.Title.Caption;
            ++k;
        }
        // Numbered by n, hidden columns included, so that Map, Col, ColTitle and Width lines with
        // one number belong to the same column. The " = " is what the reader splits at.
        line("Map" + std::to_string(n) + "=" + column.FieldName + " = " + caption);
    }
    if (Columns.Count() > 0) {
        section("COLUMNS");
        for (int n = 0; n < Columns.Count(); ++n) {
            const TKVEColumn& column = Columns[n];
            line("Col" + std::to_string(n) + "=" + ColumnSpec(column.Alignment, column.Color, column.Font));
            line("ColTitle" + std::to_string(n) + "=" +
                 ColumnSpec(column.Title.Alignment, column.Title.Color, column.Title.Font));
            line("Width" + std::to_string(n) + "=" + std::to_string(column.Width));
        }
    }
    section("Header");
    line("Count=" + std::to_string(Header.size()));
    for (int n = 0; n < int(Header.size()); ++n)
        line("Header" + std::to_string(n) + "=" + Header[n].toStdString());
    section("Footer");
    line("Count=" + std::to_string(Footer.size()));
    for (int n = 0; n < int(Footer.size()); ++n)
        line("Footer" + std::to_string(n) + "=" + Footer[n].toStdString());
    section("Text");
    // A zero character is written as "00" and comes back as one character, so it differs from a
    // missing key.
    line("FieldDelimiter=" + Hex(std::string(1, Separator)));
    line("TextQualifier=" + Hex(std::string(1, TextQualifier)));
    line("RecordSeparator=" + Hex(RecordSeparator));
    line("Fixed=" + Bool(Fixed));
    line("AutoFitColumns=" + Bool(AutoFitColumns));
    // Counts the lines before the data: two header lines, a title and a blank row after it give 2
    // + 2 = 4. ReadSpecification does not read this value back.
    int rowFirst = int(Header.size());
    if (AddTitle)
        rowFirst += Options.Contains(TKVOption::soBlankRowAfterCaptions) ? 2 : 1;
    line("RowFirst=" + std::to_string(rowFirst));
    line("RowLast=2147483647");
    section("DataFormat");
    line("DateOrder=" + std::to_string(int(DataFormats.DateOrder)));
    line("DateSeparator=" + Hex(DataFormats.DateSeparator));
    line("TimeSeparator=" + Hex(DataFormats.TimeSeparator));
    line("ThousandSeparator=" + Hex(DataFormats.ThousandSeparator));
    line("DecimalSeparator=" + Hex(DataFormats.DecimalSeparator));
    line("CurrencyString=" + DataFormats.CurrencyString);
    line("FourDigitYear=" + Bool(DataFormats.FourDigitYear));
    line("LeadingZerosInDate=" + Bool(DataFormats.LeadingZerosInDate));
    line("CustomDateTimeFormat=" + DataFormats.CustomDateTimeFormat);
    line("BooleanTrue=" + DataFormats.BooleanTrue);
    line("BooleanFalse=" + DataFormats.BooleanFalse);
    line("UseRegionalSettings=" + Bool(DataFormats.UseRegionalSettings));
    text = std::move(out);
}

// Replaces the component's settings with those in the text. Flags and plain texts that are missing
// become false or empty, while most numbers and the single-character separators keep their current
// value. Columns, bands, header and footer are rebuilt from nothing.
void TKVExportBaseComponent::ReadSpecification(const std::string& text)
{
    KeyLookup get(text);
    // Every value that can fail is decoded before anything is assigned.
    std::string fieldDelimiter = get.Decoded("FieldDelimiter");
    std::string textQualifier = get.Decoded("TextQualifier");
    std::string recordSeparator = get.Decoded("RecordSeparator");
    std::string dateSeparator = get.Decoded("DateSeparator");
    std::string timeSeparator = get.Decoded("TimeSeparator");
    std::string thousandSeparator = get.Decoded("ThousandSeparator");
    std::string decimalSeparator = get.Decoded("DecimalSeparator");

    FileName = get("SourceFileName");
    TableName = get("TableName");
    // Goes through a local integer, because the stored number is a bit set that OptionsFromBits
    // must unpack.
    int options = 0;
    if (tavix::sys::TryStrToInt(get("Options"), options))
        Options = OptionsFromBits(std::uint16_t(options));
    ExportIfEmpty = get.Flag("ExportIfEmpty");
    AddTitle = get.Flag("AddTitle");
    BlankIfZero = get.Flag("BlankIfZero");
    SelectedRecord = get.Flag("SelectedRecord");
    // Unlike the values read with Number, a missing or unreadable count becomes 0.
    RowsPerFile = tavix::sys::StrToIntDef(get("RowsPerFile"), 0);
    get.Number("CharacterSet", CharacterSet);
    // A page no converter knows keeps the current one.
    if (int codePage = 0; tavix::sys::TryStrToInt(get("CodePage"), codePage) &&
                          tavix::sys::IsSupportedCodePage(codePage))
        CodePage = codePage;
    get.Number("ActionAfterExport", ActionAfterExport);
    // A name that is no known target keeps the current one.
    std::string tableType = Lower(get("TableType"));
    // Compares in lower case, so "html" and "HTML" both select ordinal 3.
    for (std::size_t i = 0; i < kTableTypeNames.size(); ++i)
        if (!tableType.empty() && Lower(kTableTypeNames[i]) == tableType)
            SetTableType(TTableTypeExport(i));
    int style = 0;
    if (tavix::sys::TryStrToInt(get("Style"), style))
        ExportStyle.SetStyle(TKVEStyle(style));
    get.Number("OddColor", ExportStyle.OddColor);
    get.Number("EvenColor", ExportStyle.EvenColor);
    get.Number("Layout", Layout);
    get.Number("Measure", PageSetup.Measure);
    get.Number("Orientation", PageSetup.Orientation);
    PageSetup.UseDefault = get.Flag("UseDefault");
    // The second argument is returned for an unreadable text, so a margin missing from the file
    // keeps its current value.
    PageSetup.TopMargin = float(ParseFloat(get("TopMargin"), PageSetup.TopMargin));
    PageSetup.BottomMargin = float(ParseFloat(get("BottomMargin"), PageSetup.BottomMargin));
    PageSetup.LeftMargin = float(ParseFloat(get("LeftMargin"), PageSetup.LeftMargin));
    PageSetup.RightMargin = float(ParseFloat(get("RightMargin"), PageSetup.RightMargin));
    PageSetup.TableWidth = float(ParseFloat(get("TableWidth"), PageSetup.TableWidth));
    SendTo.EMailRecipient = get("Recipient");
    SendTo.EMailSubject = get("Subject");
    SendTo.EMailOpenBeforeSend = get.Flag("OpenDialog");

    Columns.Clear();
    Bands.Clear();
    // A missing number up to 150 is passed over, so a file with Map0 and Map2 gives two columns.
    // From 151 on the first gap ends the loop, which is what makes it stop.
    for (int n = 0;; ++n) {
        std::string map = get("Map" + std::to_string(n));
        if (map.empty()) {
            if (n > 150)
                break;
            continue;
        }
        // A line with neither field nor caption makes no column.
        if (map == " = ")
            continue;
        TKVEColumn& column = Columns.Add();
        std::size_t eq = map.find(" = ");
        if (eq != std::string::npos) {
            column.FieldName = tavix::sys::Trim(map.substr(0, eq));
            // Skips the three characters of " = ": "ID = Number" gives field ID and caption
            // Number.
            column.Title.Caption = tavix::sys::Trim(map.substr(eq + 3));
        } else {
            column.FieldName = tavix::sys::Trim(map);
        }
        // The counterpart of the empty caption written for hidden columns: the column takes its
        // field name as caption and stays hidden.
        if (column.Title.Caption.empty()) {
            column.Title.Caption = column.FieldName;
            column.Visible = false;
        }
        // Uses the number from the file, not the column's position, which is smaller after a gap.
        ReadColumnSpec(get("Col" + std::to_string(n)), column.Alignment, column.Color, column.Font);
        ReadColumnSpec(get("ColTitle" + std::to_string(n)), column.Title.Alignment, column.Title.Color,
                       column.Title.Font);
        get.Number("Width" + std::to_string(n), column.Width);
    }
    Header.clear();
    for (int n = 0;; ++n) {
        std::string value = get("Header" + std::to_string(n));
        if (value.empty())
            break;
        Header << QString::fromStdString(value);
    }
    Footer.clear();
    for (int n = 0;; ++n) {
        std::string value = get("Footer" + std::to_string(n));
        if (value.empty())
            break;
        Footer << QString::fromStdString(value);
    }
    // Empty means the key was missing or had no value, and then the current separator stays.
    if (!fieldDelimiter.empty())
        Separator = fieldDelimiter[0];
    if (!textQualifier.empty())
        TextQualifier = textQualifier[0];
    RecordSeparator = recordSeparator;
    Fixed = get.Flag("Fixed");
    AutoFitColumns = get.Flag("AutoFitColumns");
    get.Number("DateOrder", DataFormats.DateOrder);
    // FirstCharacter keeps a separator of several UTF-8 bytes whole, where Separator above takes a
    // single byte.
    if (!dateSeparator.empty())
        DataFormats.DateSeparator = FirstCharacter(dateSeparator);
    if (!timeSeparator.empty())
        DataFormats.TimeSeparator = FirstCharacter(timeSeparator);
    if (!thousandSeparator.empty())
        DataFormats.ThousandSeparator = FirstCharacter(thousandSeparator);
    if (!decimalSeparator.empty())
        DataFormats.DecimalSeparator = FirstCharacter(decimalSeparator);
    DataFormats.CurrencyString = get("CurrencyString");
    DataFormats.CustomDateTimeFormat = get("CustomDateTimeFormat");
    DataFormats.BooleanTrue = get("BooleanTrue");
    DataFormats.BooleanFalse = get("BooleanFalse");
    DataFormats.FourDigitYear = get.Flag("FourDigitYear");
    DataFormats.LeadingZerosInDate = get.Flag("LeadingZerosInDate");
    DataFormats.UseRegionalSettings = get.Flag("UseRegionalSettings");
}

// With ask set, the window supplies the final name and file; otherwise the arguments are used as
// they are. Nothing is written when either is empty.
void TKVExportBaseComponent::SaveSpecification(const std::string& specName, const std::string& fileName, bool ask)
{
    std::string name = specName;
    std::string file = fileName;
    if (ask) {
        TfrmKVESaveSpec window;
        window.setWindowTitle(kSpecTitle);
        window.lblSpecName->setText(kSpecTitle);
        const std::string shownName = specName.empty() ? std::string(kSpecTitle) : specName;
        window.edSpecName->setText(QString::fromStdString(shownName));
        window.lblFileName->setText("Export to a File:");
        // SpecificationDir is joined to the file name directly, so it must end with a slash;
        // applicationDirPath returns none, hence the one added here.
        std::string folder = SpecificationDir.empty()
                                 ? QCoreApplication::applicationDirPath().toStdString() + "/"
                                 : SpecificationDir;
        // The file is named after the specification: a bare ".kve" would be a
        // hidden file the list of specifications never shows.
        std::string base = shownName;
        // A slash in the name would act as a folder: "Q1/Q2" becomes "Q1_Q2.kve".
        std::replace(base.begin(), base.end(), '/', '_');
        window.edFileName->setText(QString::fromStdString(fileName.empty() ? folder + base + ".kve" : fileName));
        window.btnOk->setText("&OK");
        window.btnCancel->setText("&Cancel");
        window.Filter = kSpecFilter;
        // A cancel ends here, before any handler runs.
        if (tavix::ui::Execute(window) != tavix::ui::TModalResult::mrOk)
            return;
        name = window.edSpecName->text().toStdString();
        file = window.edFileName->text().toStdString();
    }
    if (name.empty() || file.empty())
        return;
    // Runs before the text is built, so settings the handler changes in the component reach the
    // file.
    if (OnBeforeSaveSpecification)
        OnBeforeSaveSpecification(*this, file);
    std::string text;
    WriteSpecification(text, name);
    // Opening a stream creates no folders, so this must come first.
    if (!ForceFileDir(file))
        throw tavix::sys::Exception("Cannot create the folder of \"" + file + "\"");
    // Binary mode writes the CR LF pairs unchanged, and trunc drops the old content of an existing
    // file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // Closing flushes the buffer, so the check after it also catches an error that shows up at the
    // last write.
    out.close();
    if (!out)
        throw tavix::sys::Exception("Cannot write file \"" + file + "\"");
    if (OnAfterSaveSpecification)
        OnAfterSaveSpecification(*this, file);
}

// An empty file name opens a file dialog, and cancelling that leaves the component unchanged.
void TKVExportBaseComponent::LoadSpecification(const std::string& fileName)
{
    std::string file = fileName;
    if (file.empty()) {
        QString chosen;
        if (!OpenSaveFileDialog(nullptr, "kve", kSpecFilter, true, chosen, QString(), QString()))
            return;
        file = chosen.toStdString();
    }
    // A path that is missing or is a folder ends the call quietly, without handlers or an
    // exception.
    if (!std::filesystem::is_regular_file(file))
        return;
    if (OnBeforeLoadSpecification)
        OnBeforeLoadSpecification(*this, file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw tavix::sys::Exception("Cannot open file \"" + file + "\"");
    std::stringstream content;
    content << in.rdbuf();
    // A bad hexadecimal value throws from here before any setting changes, and then the handler
    // below does not run.
    ReadSpecification(content.str());
    if (OnAfterLoadSpecification)
        OnAfterLoadSpecification(*this, file);
}

} // namespace tavix::exporter
