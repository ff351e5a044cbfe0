// Writing and reading import specification files, the save dialog, and the
// component's save and load operations over them.

#include "import/SaveSpec.h"

#include "import/KVIUtils.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/Format.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/TempFiles.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tavix::importer {

namespace sys = tavix::sys;

namespace {

// Stores an import component's settings as an INI-style text file and restores them. Saving writes
// all sections to memory, converts the text to the component's code page and swaps the finished
// file into place; a dialog asks for name and path when wanted. Loading turns the file into a flat
// list of keys, and ReadSpecification checks the values before it assigns them. The reader looks
// keys up without their section, so key names must be unique across the whole file.
constexpr const char* SSpecDescription = "KVImport: specification";
constexpr const char* SSpecCaption = "Import specification";
constexpr const char* SFileNotExist = "File %s not exist.";
constexpr const char* SBadSpecValue = "The specification's key \"%s\" has the value \"%s\", which is not valid.";
constexpr const char* SLineBreakInValue =
    "The value of \"%s\" holds a line break, which a specification file cannot keep.";

// Indexed by the numeric value of TTableTypeImport, in both directions. The order must follow that
// enumeration; an entry moved or left out would shift the names of the types after it.
const char* const TableTypeNames[] = {
    "Paradox", "DBase", "Text", "HTML", "XLS", "WKS", "Quattro", "XML", "Access",
    "Word", "ADO", "SPSS", "ADT", "Tarn", "Clarion", "Clipboard", "WAB",
};

[[noreturn]] void BadValue(const std::string& key, const std::string& value)
{
    throw sys::Exception(sys::Format(SBadSpecValue, {key, value}));
}

// StrToIntDef's reading: an optional sign and decimal digits, nothing else.
std::optional<int64_t> ParseInteger(const std::string& text)
{
    // Eighteen characters hold at most eighteen digits, which fit into 64 bits, so the loop below
    // needs no overflow check. Longer text counts as no number.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // A lone sign has no digits and is refused here; otherwise it would read as 0.
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9')
            return std::nullopt;
        // "-42" goes through 4 and 42, and the sign is applied at the end. Blanks are not skipped,
        // so " 42" is no number.
        value = value * 10 + (text[j] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// An integer setting: empty or non-numeric keeps the current value.
std::optional<int32_t> IntegerKey(const TKVISpecificationKeys& keys, const std::string& key)
{
    const std::string value = keys.Value(key);
    const std::optional<int64_t> number = ParseInteger(value);
    if (!number)
        return std::nullopt;
    // A number that parses but does not fit, such as 3000000000, is reported instead of being cut
    // to 32 bits.
    if (*number < INT32_MIN || *number > INT32_MAX)
        BadValue(key, value);
    return int32_t(*number);
}

// An ordinal setting: like an integer, but outside 0..count-1 is an error.
std::optional<int> OrdinalKey(const TKVISpecificationKeys& keys, const std::string& key, int count)
{
    const std::optional<int32_t> number = IntegerKey(keys, key);
    // With a count of 6, "5" passes and "6" or "-1" raises. A missing or non-numeric value arrives
    // here as no number and is passed on as such, so the caller keeps its setting.
    if (number && (*number < 0 || *number >= count))
        BadValue(key, keys.Value(key));
    return number;
}

// Decodes a separator stored as hex and replaces the conversion error by one that names the key. A
// missing key decodes to an empty string, which the reader takes as "keep the current separator".
std::string HexKey(const TKVISpecificationKeys& keys, const std::string& key)
{
    const std::string value = keys.Value(key);
    try {
        return HexText(value, false);
    } catch (const sys::EConvertError&) {
        BadValue(key, value);
    }
}

// Where the save dialog proposes to put a file: the component's own directory, or the program's
// when none is set. The configured directory gets its trailing delimiter here because the caller
// appends the file name directly.
std::string SpecificationFolder(const TKVImportBaseComponent& component)
{
    if (component.SpecificationDir.empty())
        return sys::ProgramFolder();
    return sys::IncludeTrailingPathDelimiter(component.SpecificationDir);
}

} // namespace

std::string HexText(const std::string& text, bool encode)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    if (encode) {
        // The bytes are taken as unsigned, since a negative char would index outside the digit
        // table. A comma, byte 0x2C, becomes "2C".
        for (unsigned char c : text) {
            result += digits[c >> 4];
            result += digits[c & 15];
        }
        return result;
    }
    const auto nibble = [&text](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw sys::EConvertError("'" + text + "' is not a valid hexadecimal text");
    };
    // Takes two digits per step: "2C" gives 2 * 16 + 12 = 44, the comma again. Testing i + 1
    // instead of subtracting from the size keeps the condition right for empty text.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        result += char(nibble(text[i]) * 16 + nibble(text[i + 1]));
    return result;
}

// A bare file name has no folder part and is left alone, as it refers to the current directory.
void ForceFileFolder(const std::string& fileName)
{
    const std::string folder = sys::ExtractFilePath(fileName);
    if (!folder.empty() && !DirectoryExists(folder))
        ForceDirectories(folder);
}

// Does no range check, so the value must be one that has an entry in the name table.
std::string TableTypeName(TTableTypeImport tableType)
{
    return TableTypeNames[int(tableType)];
}

std::optional<TTableTypeImport> TableTypeOfName(const std::string& name)
{
    for (int i = 0; i < int(std::size(TableTypeNames)); ++i)
        if (sys::SameText(name, TableTypeNames[i]))
            return TTableTypeImport(i);
    return std::nullopt;
}

std::string SpecificationFilter()
{
    return std::string(SSpecCaption) + "|*.KVI|" + "All files (*.*)|*.*";
}

// Appends without looking for an earlier entry of the same name. Value searches from the front, so
// a later duplicate is stored but does not override the first.
void TKVISpecificationKeys::Add(const std::string& key, const std::string& value)
{
    lines_.emplace_back(key, value);
}

// Tells a key that is present with an empty value from one that is absent, which Value alone
// cannot do.
bool TKVISpecificationKeys::Has(const std::string& key) const
{
    for (const auto& [name, value] : lines_)
        if (sys::SameIniName(name, key))
            return true;
    return false;
}

std::string TKVISpecificationKeys::Value(const std::string& key) const
{
    for (const auto& [name, value] : lines_)
        if (sys::SameIniName(name, key))
            return value;
    return {};
}

TKVISpecificationKeys TKVISpecificationKeys::FromFile(const std::string& fileName, int codePage)
{
    TKVISpecificationKeys keys;
    const sys::IniFile ini(fileName);
    for (const std::string& section : ini.ReadSections())
        for (const std::string& line : ini.ReadSectionValues(section)) {
            // Cuts at the first equals sign only, because a value may contain more of them:
            // "Map0=A=B" gives the key "Map0" and the value "A=B". The code page applies to the
            // value; the key is kept as read.
            const std::size_t equals = line.find('=');
            keys.Add(line.substr(0, equals), sys::CodePageToUtf8(line.substr(equals + 1), codePage));
        }
    return keys;
}

// Works in two passes, first into local variables and then into the component, so a new setting
// that can be refused must be checked in the first pass. Absent keys are treated in two ways:
// numbers, enumerations and separators keep their current value, while plain texts are cleared and
// flags become false.
void ReadSpecification(TKVImportBaseComponent& component, const TKVISpecificationKeys& keys)
{
    // Everything is read and checked before anything is applied.
    const std::optional<int> mode = OrdinalKey(keys, "Mode", 6);
    std::optional<TTableTypeImport> tableType;
    // An empty name means no change of table type, whereas an unknown name is an error.
    if (const std::string name = keys.Value("TableType"); !name.empty()) {
        tableType = TableTypeOfName(name);
        if (!tableType)
            BadValue("TableType", name);
    }
    const std::optional<int> characterSet = OrdinalKey(keys, "CharacterSet", 3);
    const std::optional<int32_t> commitCount = IntegerKey(keys, "CommitCount");
    const std::optional<int32_t> codePage = IntegerKey(keys, "CodePage");
    if (codePage && !sys::IsSupportedCodePage(*codePage))
        BadValue("CodePage", keys.Value("CodePage"));
    std::vector<std::string> mappings;
    // Reads Map0, Map1 and so on until the first missing or empty one; the Count key is not
    // consulted. With Map0, Map1 and Map3 present, Map3 is not reached, so mappings must be
    // numbered without gaps.
    for (int i = 0;; ++i) {
        const std::string value = keys.Value("Map" + std::to_string(i));
        if (value.empty())
            break;
        // " = " (an empty pair) loses its blanks in the file and reads as "=".
        if (sys::Trim(value) != "=")
            mappings.push_back(value);
    }
    const std::string fieldDelimiter = HexKey(keys, "FieldDelimiter");
    const std::string textQualifier = HexKey(keys, "TextQualifier");
    const std::string recordSeparator = HexKey(keys, "RecordSeparator");
    const std::optional<int32_t> rowFirst = IntegerKey(keys, "RowFirst");
    const std::optional<int32_t> rowLast = IntegerKey(keys, "RowLast");
    const std::optional<int32_t> rowFieldNames = IntegerKey(keys, "RowFieldNames");
    const std::optional<int> dateOrder = OrdinalKey(keys, "DateOrder", 6);
    const std::string dateSeparator = HexKey(keys, "DateSeparator");
    const std::string timeSeparator = HexKey(keys, "TimeSeparator");
    const std::string thousandSeparator = HexKey(keys, "ThousandSeparator");
    const std::string decimalSeparator = HexKey(keys, "DecimalSeparator");

    component.DatasetKeys = keys.Value("DatasetKeys");
    if (mode)
        component.Mode = TImportMode(*mode);
    component.TableName = keys.Value("TableName");
    if (tableType)
        component.TableType = *tableType;
    component.SourceFileName = keys.Value("SourceFileName");
    if (characterSet)
        component.CharacterSet = TKVICharacterSet(*characterSet);
    if (commitCount)
        component.CommitCount = *commitCount;
    if (codePage)
        component.AnsiCodePage = *codePage;
    component.SetMappings(mappings);
    // Single-character separators take the first decoded byte, and the test for empty protects
    // that access. The record separator is passed on whole, because it may be longer, as "0D0A"
    // for a carriage return and line feed.
    if (!fieldDelimiter.empty())
        component.SetFieldDelimiterCustom(fieldDelimiter[0]);
    if (!textQualifier.empty())
        component.SetTextQualifierCustom(textQualifier[0]);
    if (!recordSeparator.empty())
        component.SetRecordSeparatorCustom(recordSeparator);
    // Exactly "1" means true; any other text, such as "true", reads as false.
    component.Fixed = keys.Value("Fixed") == "1";
    if (rowFirst)
        component.RowFirst = *rowFirst;
    if (rowLast)
        component.RowLast = *rowLast;
    if (rowFieldNames)
        component.RowFieldNames = *rowFieldNames;
    TKVIDataFormats& formats = component.DataFormats();
    if (dateOrder)
        formats.DateOrder = TKVIDateOrder(*dateOrder);
    if (!dateSeparator.empty())
        formats.DateSeparator = dateSeparator[0];
    if (!timeSeparator.empty())
        formats.TimeSeparator = timeSeparator[0];
    if (!thousandSeparator.empty())
        formats.ThousandSeparator = thousandSeparator[0];
    if (!decimalSeparator.empty())
        formats.DecimalSeparator = decimalSeparator[0];
    formats.CurrencyString = keys.Value("CurrencyString");
    formats.FourDigitYear = keys.Value("FourDigitYear") == "1";
    formats.LeadingZerosInDate = keys.Value("LeadingZerosInDate") == "1";
    formats.CustomDateTimeFormat = keys.Value("CustomDateTimeFormat");
    formats.UseRegionalSettings = keys.Value("UseRegionalSettings") == "1";
    component.LoadCondition().LoadWhen = keys.Value("LoadWhen");
    component.LoadCondition().SkipIf = keys.Value("SkipIf");
}

// Writes the settings in the key=value form that ReadSpecification looks up, with enumerations as
// their ordinals. Reordering one of these enumerations would therefore change the meaning of files
// already saved.
void TKVImportBaseComponent::WriteSpecification(std::ostream& stream, const std::string& specName) const
{
    const auto section = [&stream](const char* name) { stream << '[' << name << "]\r\n"; };
    const auto line = [&stream](const std::string& key, const std::string& value) {
        // An entry is exactly one line, so text after a line break would be read back as a
        // separate key. The error leaves the function partway, with the earlier lines already in
        // the stream.
        if (value.find_first_of("\r\n") != std::string::npos)
            throw sys::Exception(sys::Format(SLineBreakInValue, {key}));
        stream << key << '=' << value << "\r\n";
    };
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    // Separators are often blanks or control characters, which plain text in such a file may not
    // keep; a tab is written as "09".
    const auto hexChar = [](char c) { return HexText(std::string(1, c), true); };
    // An ADO source is a connection string: its password stays out of the file.
    const std::string sourceFileName = TableType == TTableTypeImport::teADO
                                           ? access::ado::HidePasswords(SourceFileName, std::string())
                                           : SourceFileName;
    section("Common");
    // Without an application object the name is written as empty, so specifications can also be
    // saved outside a running Qt application.
    line("App", QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string());
    line("Description", SSpecDescription);
    line("Specification", specName);
    line("TableName", TableName);
    line("DatasetKeys", DatasetKeys);
    line("Mode", std::to_string(int(Mode)));
    line("TableType", TableTypeName(TableType));
    line("SourceFileName", sourceFileName);
    line("CharacterSet", std::to_string(int(CharacterSet)));
    line("CommitCount", std::to_string(CommitCount));
    line("CodePage", std::to_string(AnsiCodePage));
    section("Mappings");
    line("Count", std::to_string(mappings_.size()));
    for (std::size_t i = 0; i < mappings_.size(); ++i)
        line("Map" + std::to_string(i), mappings_[i]);
    section("Text");
    line("FieldDelimiter", hexChar(fieldDelimiterCustom_));
    line("TextQualifier", hexChar(textQualifierCustom_));
    line("RecordSeparator", HexText(recordSeparatorCustom_, true));
    line("Fixed", flag(Fixed));
    line("RowFirst", std::to_string(RowFirst));
    line("RowLast", std::to_string(RowLast));
    line("RowFieldNames", std::to_string(RowFieldNames));
    section("DataFormat");
    line("DateOrder", std::to_string(int(dataFormats_.DateOrder)));
    line("DateSeparator", hexChar(dataFormats_.DateSeparator));
    line("TimeSeparator", hexChar(dataFormats_.TimeSeparator));
    line("ThousandSeparator", hexChar(dataFormats_.ThousandSeparator));
    line("DecimalSeparator", hexChar(dataFormats_.DecimalSeparator));
    line("CurrencyString", dataFormats_.CurrencyString);
    line("FourDigitYear", flag(dataFormats_.FourDigitYear));
    line("LeadingZerosInDate", flag(dataFormats_.LeadingZerosInDate));
    line("CustomDateTimeFormat", dataFormats_.CustomDateTimeFormat);
    line("BooleanTrue", dataFormats_.BooleanTrue);
    line("BooleanFalse", dataFormats_.BooleanFalse);
    line("UseRegionalSettings", flag(dataFormats_.UseRegionalSettings));
    section("Condition");
    line("LoadWhen", loadCondition_.LoadWhen);
    line("SkipIf", loadCondition_.SkipIf);
}

// Settles the names, then notifies, builds the text, writes it to a temporary file and renames
// that. Both strings are taken by value, so what the user types in the dialog does not reach the
// caller's variables.
void TKVImportBaseComponent::SaveSpecification(std::string specName, std::string fileName, bool ask)
{
    if (ask) {
        TfrmSaveSpec dialog;
        dialog.edSpecName->setText(QString::fromStdString(specName.empty() ? SSpecCaption : specName));
        // Proposes the source file's name with the extension changed, so "orders.csv" becomes
        // "orders.kvi" in the specification folder. A name given by the caller is shown unchanged.
        if (fileName.empty())
            fileName = SpecificationFolder(*this) + sys::ChangeFileExt(sys::ExtractFileName(SourceFileName), ".kvi");
        dialog.edFileName->setText(QString::fromStdString(fileName));
        dialog.Filter = SpecificationFilter();
        // Cancelling ends the save before either event is raised or a file is touched.
        if (ui::Execute(dialog) != ui::TModalResult::mrOk)
            return;
        fileName = dialog.edFileName->text().toStdString();
        specName = dialog.edSpecName->text().toStdString();
    }
    // An empty path or name, given by the caller or left in the dialog, ends the save without an
    // error.
    if (fileName.empty() || specName.empty())
        return;
    // Comes before WriteSpecification, so the text reflects the component as the handler leaves
    // it.
    if (OnBeforeSaveSpecification)
        OnBeforeSaveSpecification(*this, fileName);
    // The text is complete in memory before the folder or a file is created; a value refused by
    // WriteSpecification therefore leaves the disk untouched.
    std::ostringstream text;
    WriteSpecification(text, specName);
    const std::string bytes = sys::Utf8ToCodePage(text.str(), AnsiCodePage);
    ForceFileFolder(fileName);
    // The old file is replaced only by a complete new one.
    const std::string folder = sys::ExtractFilePath(fileName);
    // The temporary file is made in the target's own folder because a rename cannot cross file
    // systems. A bare file name uses "." for the current directory.
    sys::TempFile file(folder.empty() ? std::string(".") : folder, "." + sys::ExtractFileName(fileName) + "-",
                       ".tmp");
    file.Write(bytes);
    // The contents are flushed and the file closed before the rename, so that the final name does
    // not come to stand for data still waiting to be written.
    file.Sync();
    file.Close();
    std::error_code error;
    // The overload with an error code does not throw, which lets the failure be reported with the
    // target's name.
    std::filesystem::rename(file.Path(), fileName, error);
    if (error)
        throw sys::Exception("Cannot create file \"" + fileName + "\". " + error.message());
    // Reached only when the rename succeeded, so the temporary path no longer names this file.
    file.Release();
    if (OnAfterSaveSpecification)
        OnAfterSaveSpecification(*this, fileName);
}

// Finds the file, reads its keys and applies them. The closing event is raised only if all of that
// succeeds.
void TKVImportBaseComponent::LoadSpecification(std::string fileName)
{
    // The dialog's answer is not tested; a name that is still empty is caught by the check below.
    if (fileName.empty())
        ShowFileDialog(nullptr, "kvi", SpecificationFilter(), true, fileName, std::string(), std::string());
    if (OnBeforeLoadSpecification)
        OnBeforeLoadSpecification(*this, fileName);
    std::error_code error;
    // Also refuses folders, and the error code keeps a failed file query from throwing an error of
    // its own, so all these cases end in the same message.
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error))
        throw sys::Exception(sys::Format(SFileNotExist, {fileName}));
    // The values are decoded with the code page the component has now; the CodePage key inside the
    // file takes effect only once the keys are applied.
    ReadSpecification(*this, TKVISpecificationKeys::FromFile(fileName, AnsiCodePage));
    if (OnAfterLoadSpecification)
        OnAfterLoadSpecification(*this, fileName);
}

// Places its controls at fixed coordinates, hence the fixed window size. They are children of the
// dialog, so Qt deletes them with it and no destructor is needed.
TfrmSaveSpec::TfrmSaveSpec(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSaveSpec");
    setWindowTitle(SSpecCaption);
    setFixedSize(351, 159);
    lblSpecName = new QLabel(SSpecCaption, this);
    lblSpecName->setObjectName("lblSpecName");
    lblSpecName->move(8, 16);
    edSpecName = new QLineEdit(this);
    edSpecName->setObjectName("edSpecName");
    edSpecName->setGeometry(16, 32, 329, 21);
    lblFileName = new QLabel("Import from File:", this);
    lblFileName->setObjectName("lblFileName");
    lblFileName->move(8, 64);
    edFileName = new QLineEdit(this);
    edFileName->setObjectName("edFileName");
    edFileName->setGeometry(16, 80, 305, 21);
    btnFileName = new QPushButton("...", this);
    btnFileName->setObjectName("btnFileName");
    btnFileName->setGeometry(323, 80, 21, 21);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setGeometry(0, 118, 351, 2);
    btnOk = new QPushButton("&OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(192, 128, 75, 25);
    // Makes the Enter key confirm the dialog.
    btnOk->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(272, 128, 75, 25);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnFileName, &QPushButton::clicked, this, &TfrmSaveSpec::btnFileNameClick);
}

// Starts the file dialog from the path now in the edit field and changes the field only when a
// file was chosen. Filter must be set before the dialog is shown, as SaveSpecification does.
void TfrmSaveSpec::btnFileNameClick()
{
    std::string fileName = edFileName->text().toStdString();
    if (ShowFileDialog(this, "kvi", Filter, false, fileName, std::string(), std::string()))
        edFileName->setText(QString::fromStdString(fileName));
}

} // namespace tavix::importer
