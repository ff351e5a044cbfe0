// The shared value routines of the writers.
#include "export/ValueTexts.h"

#include "export/KVEMIME.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TempFiles.h"
#include "platform/sys/TextEncoding.h"
#include "platform/sys/TextRoutines.h"

#include <unistd.h>

namespace tavix::exporter {

using tavix::db::TFieldType;

namespace {

// Supplies the writers with names, numbers, escaped text and encoded bytes for the values they
// export. Most routines are independent functions that replace the caller's result string or
// classify a field. The encoder alone keeps state: its constructor picks a converter and tests
// once whether the page leaves ASCII unchanged, and each later call uses that answer to skip
// conversion. For EBCDIC, the byte mapping runs after the conversion to the code page.
const char* ExtensionOf(TKVEGraphicKind kind)
{
    switch (kind) {
    case TKVEGraphicKind::gkMetafile: return ".wmf";
    case TKVEGraphicKind::gkEnhancedMetafile: return ".emf";
    case TKVEGraphicKind::gkIcon: return ".ico";
    default: return ".bmp";
    }
}

// The parameter must be unsigned: as a signed char, the bytes of a non-ASCII letter would be
// negative, pass the c <= 32 test and cut the name short.
bool IsTableNameDelimiter(unsigned char c)
{
    if (c <= 32)
        return true;
    switch (c) {
    case 34: case 39: case 40: case 41: case 44: case 46: case 47: case 58: case 59:
    case 91: case 92: case 93: case 96: case 123: case 125:
        return true;
    default:
        return false;
    }
}

} // namespace

void GraphicFileName(const std::string& fileName, int index, TKVEGraphicKind kind, std::string& result)
{
    if (!fileName.empty()) {
        // No separator is added, so the path part has to end in its own. Index 3 with gkIcon gives
        // "img3.ico" next to the exported file.
        result = tavix::sys::ExtractFilePath(fileName) + "img" + std::to_string(index) + ExtensionOf(kind);
        return;
    }
    // Without a file name the index is not used. The file is created at once, which reserves its
    // name, and only the descriptor is closed: the file stays on disk and the caller receives its
    // name in result.
    int fd = tavix::sys::CreateExclusiveFile(tavix::sys::TempDirectory(), "KVE", ExtensionOf(kind), result);
    ::close(fd);
}

void GetDataSetTableName(tavix::db::TDataSet* dataSet, std::string& result)
{
    result.clear();
    if (!dataSet)
        return;
    result = dataSet->PublishedTableName();
    if (result.empty()) {
        std::string text = dataSet->PublishedSQL();
        if (!text.empty()) {
            // A string list's text ends with a line break; the rule drops its last character.
            if (text.back() != '\n')
                text += "\r\n";
            std::size_t from = text.find("FROM ");
            // "SELECT * FROM Orders" grows to 22 characters and "FROM " is found at 9, so 22 - 14
            // - 1 = 7 characters remain, "Orders" and the carriage return, where the scan below
            // stops. The closing line break guarantees a character after "FROM ", so the length
            // cannot fall below zero.
            if (from != std::string::npos)
                text = text.substr(from + 5, text.size() - (from + 5) - 1);
            std::size_t end = 0;
            while (end < text.size() && !IsTableNameDelimiter(static_cast<unsigned char>(text[end])))
                ++end;
            result = text.substr(0, end);
        }
    }
    // Only a published name can still hold a dot, since the scan of the SQL text stops at one.
    // "orders.db" becomes "orders".
    std::size_t stop = result.find('.');
    if (stop != std::string::npos)
        result.erase(stop);
}

double ParseFloat(const std::string& text, double defaultValue)
{
    if (tavix::sys::Trim(text).empty())
        return defaultValue;
    double value = 0;
    // The decimal separator comes from the format settings, so the same text can parse under one
    // setting and give the default under another.
    if (!tavix::sys::TryTextToFloat(text, tavix::sys::FormatSettings().DecimalSeparator, value))
        return defaultValue;
    return value;
}

// The result is cleared before the text is read, so both must not be the same string. One pass
// over the input means that the "&" of an entity just written is not escaped again.
void EscapeEntities(const std::string& text, std::string& result)
{
    result.clear();
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // Attribute values are normalised by every XML reader: a raw tab or
        // line break would come back as a blank.
        case '\t': result += "&#9;"; break;
        case '\n': result += "&#10;"; break;
        case '\r': result += "&#13;"; break;
        case '"': result += "&quot;"; break;
        case '&': result += "&amp;"; break;
        case '\'': result += "&apos;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        default: result += c;
        }
    }
}

bool IsNumericField(const tavix::db::TField* field)
{
    if (!field)
        return false;
    switch (field->DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
    case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftAutoInc: case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

bool IsTextField(const tavix::db::TField* field)
{
    if (!field)
        return false;
    switch (field->DataType()) {
    case TFieldType::ftString: case TFieldType::ftMemo: case TFieldType::ftFmtMemo: case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return true;
    default:
        // Blob fields of the types not listed count as text too.
        return field->IsBlob();
    }
}

TCharacterSet DefaultCharacterSet()
{
    return tavix::sys::SystemCharsetIsUtf8() ? TCharacterSet::csUTF8 : TCharacterSet::csANSI_WINDOWS;
}

int CharacterSetIndex(TCharacterSet characterSet)
{
    switch (characterSet) {
    case TCharacterSet::csANSI_WINDOWS: return 0;
    case TCharacterSet::csASCII_MSDOS: return 1;
    case TCharacterSet::csUTF8: return 2;
    // Sets without an index, csEBCDIC among them, give -1, which CharacterSetOfIndex turns into
    // csANSI_WINDOWS, so they do not survive the round trip.
    default: return -1;
    }
}

TCharacterSet CharacterSetOfIndex(int index)
{
    switch (index) {
    case 1: return TCharacterSet::csASCII_MSDOS;
    case 2: return TCharacterSet::csUTF8;
    default: return TCharacterSet::csANSI_WINDOWS;
    }
}

TKVETextEncoder::TKVETextEncoder(TCharacterSet characterSet, int codePage) : characterSet_(characterSet)
{
    // csASCII_MSDOS fixes the page and ignores codePage. For the other sets codePage alone
    // decides: csUTF8 with page 1252 still gets a converter, so a caller who wants UTF-8 must pass
    // the UTF-8 page as well.
    if (characterSet == TCharacterSet::csASCII_MSDOS)
        converter_.emplace(OemCodePage);
    else if (codePage != tavix::sys::kUtf8CodePage)
        converter_.emplace(codePage);
    if (converter_) {
        // Asked of the page once: every ASCII character converted alone.
        std::string ascii;
        for (int c = 0; c < 0x80; ++c)
            ascii += char(c);
        try {
            asciiSame_ = converter_->FromUtf8(ascii) == ascii;
        } catch (const tavix::sys::EConvertError&) {
            // A page that cannot convert all of ASCII only loses the shortcut in Encode;
            // construction still succeeds.
            asciiSame_ = false;
        }
    }
}

std::string TKVETextEncoder::Encode(const std::string& utf8) const
{
    std::string bytes;
    Encode(utf8, bytes);
    return bytes;
}

void TKVETextEncoder::Encode(const std::string& utf8, std::string& bytes) const
{
    // Without a converter the bytes go out as they are, so validity is checked here. On failure
    // the caller's bytes are still unchanged.
    if (!converter_) {
        if (!tavix::sys::IsValidUtf8(utf8))
            throw tavix::sys::EConvertError("The text is not valid UTF-8");
        bytes.assign(utf8);
        return;
    }
    if (asciiSame_ && tavix::sys::AsciiRunLength(utf8) == utf8.size())
        bytes.assign(utf8);
    else
        bytes = converter_->FromUtf8(utf8);
    // The mapping takes single bytes, so it has to follow the conversion; applied to UTF-8 it
    // would break up multi-byte characters.
    if (characterSet_ == TCharacterSet::csEBCDIC)
        for (char& c : bytes)
            c = char(AsciiToEbcdic(static_cast<unsigned char>(c)));
}

void ToOEM(const std::string& text, std::string& result, int codePage)
{
    // The conversion goes through UTF-8, so codePage must be the page that text is really in.
    result = tavix::sys::Utf8ToCodePage(tavix::sys::CodePageToUtf8(text, codePage), TKVETextEncoder::OemCodePage);
}

void ToEBCDIC(const std::string& text, std::string& result)
{
    // The mapping is byte for byte and in place on the copy, so the length stays the same.
    result = text;
    for (char& c : result)
        c = char(AsciiToEbcdic(static_cast<unsigned char>(c)));
}

} // namespace tavix::exporter
