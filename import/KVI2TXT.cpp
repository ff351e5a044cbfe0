// The text and clipboard importers. A source is read in two passes through
// the text reader: one at open that counts the records of the window and
// keeps the header line, and one during the run that hands over one record
// at a time; fields are found by one pass over their record.
#include "import/KVI2TXT.h"

#include "import/ByteSearch.h"
#include "import/ImpCnst.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/Format.h"
#include "platform/sys/TextRoutines.h"

#include <QClipboard>
#include <QGuiApplication>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace tavix::importer {

namespace {

// Imports delimited or fixed-width text from a file, a caller's stream or the clipboard. Opening
// makes a first pass that counts the records and keeps the header; First then seeks back to the
// same start and builds a second reader, from which Next takes line after line. Each record is
// split once into positions, and the values are cut out of the current line when asked for by name
// or slot. Positions start at 1 and include their end, in bytes for delimited text but in
// characters for fixed text. The Load functions are a separate route that collects whole lines at
// once.
bool At(std::string_view text, std::size_t index, std::string_view token)
{
    // The splitter asks this at every byte of a line; a one-byte delimiter
    // or qualifier (the usual ones) is a byte comparison, not a memcmp call.
    if (token.size() == 1)
        return index < text.size() && text[index] == token[0];
    // The index is tested before the subtraction, which is unsigned and would wrap for an index
    // past the end.
    return !token.empty() && index < text.size() && text.size() - index >= token.size() &&
           text.compare(index, token.size(), token) == 0;
}

// Whether token ends just before byte index end.
bool EndsAt(std::string_view text, std::size_t end, std::string_view token)
{
    // The length test has to come first here too, or end - token.size() would wrap.
    return !token.empty() && end >= token.size() && end <= text.size() &&
           text.compare(end - token.size(), token.size(), token) == 0;
}

// Bytes after the first of a UTF-8 character have the bits 10xxxxxx, so counting the other bytes
// counts characters.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offsets of a line's characters, with the line's length at the end.
std::vector<std::size_t> CharOffsets(std::string_view line)
{
    // "aéb" takes 4 bytes and gives 0, 1, 3, 4. With the closing entry, character p (from 1) spans
    // offsets[p - 1] up to offsets[p], the last character included.
    std::vector<std::size_t> offsets;
    offsets.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!IsContinuation(line[i]))
            offsets.push_back(i);
    offsets.push_back(line.size());
    return offsets;
}

// "12" gives 12; anything that is not a whole integer gives fallback.
int IntegerOr(std::string_view text, int fallback)
{
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must have been used up, so "12a" gives the fallback, as does a number too
    // large for int.
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// A delimiter or qualifier of any length (a character of several UTF-8
// bytes), or none when empty.
struct TTextToken {
    // A view only: the delimiter or qualifier it points to must outlive the split.
    std::string_view text;
    std::size_t Size() const { return text.size(); }
    bool At(std::string_view line, std::size_t index) const { return importer::At(line, index, text); }
    bool EndsAt(std::string_view line, std::size_t end) const { return importer::EndsAt(line, end, text); }
};

// A one-byte delimiter or qualifier (or none): the usual settings, compared
// as bytes inline, since the splitter asks at every token of every record.
struct TByteToken {
    char byte = '\0';
    // Kept apart from the byte so that "none" does not depend on a reserved byte value.
    bool present = false;
    std::size_t Size() const { return present ? 1 : 0; }
    bool At(std::string_view line, std::size_t index) const
    {
        return present && index < line.size() && line[index] == byte;
    }
    bool EndsAt(std::string_view line, std::size_t end) const
    {
        return present && end >= 1 && end <= line.size() && line[end - 1] == byte;
    }
};

// Where the splitter next needs to look from byte index on: a token of
// several bytes may start anywhere.
std::size_t NextStop(const TTextToken&, const TTextToken&, std::string_view, std::size_t index, bool&)
{
    // Each index is a stop, so SplitDelimited steps through the line itself and keeps quoted up to
    // date without help from here.
    return index;
}

// With one-byte tokens only a delimiter outside quotes and the line's last
// byte matter; the qualifiers passed on the way turn quoted over. The line
// is judged 64 bytes at a time, a shorter rest through a padded copy.
std::size_t NextStop(const TByteToken& delimiter, const TByteToken& qualifier, std::string_view line,
                     std::size_t index, bool& quoted)
{
    // The line must not be empty or this wraps; SplitDelimited calls only while its index is
    // inside the line.
    const std::size_t last = line.size() - 1;
    // With no token set, nothing before the last byte can end a field.
    if (index >= last || (!delimiter.present && !qualifier.present))
        return std::max(index, last);
    constexpr std::size_t kBlock = 64;
    // A missing token borrows the other one's byte, so no unset byte is searched for; the mask
    // that results from it is not used below.
    const char a = delimiter.present ? delimiter.byte : qualifier.byte;
    const char b = qualifier.present ? qualifier.byte : a;
    // The padding must match neither token, or bytes beyond the line would count as delimiters or
    // turn the quote state over. With 'x' as the delimiter, 'y' is taken.
    char pad = 'x';
    while (pad == a || pad == b)
        ++pad;
    // The last byte is left to the caller, which closes the final field there whatever the byte
    // is.
    while (index < last) {
        const std::size_t count = std::min(kBlock, last - index);
        const char* block = line.data() + index;
        char padded[kBlock];
        if (count < kBlock) {
            std::memset(padded, pad, kBlock);
            std::memcpy(padded, block, count);
            block = padded;
        }
        // Each bit stands for one byte of the block, the lowest for the first. In "a,b",c with the
        // quotes as qualifiers at 0 and 4, the comma at 2 lies inside and the one at 5 ends the
        // field.
        const TByteMasks masks = MatchBytes64(block, a, b);
        // Past the padding the parity stays that of the last byte.
        uint64_t inside = qualifier.present ? PrefixParity(masks.B) : 0;
        // A quote still open from before this block reverses inside and outside for all of it.
        if (quoted)
            inside = ~inside;
        // A byte that is the qualifier is never the delimiter.
        const uint64_t ends = delimiter.present ? masks.A & ~(qualifier.present ? masks.B : 0) & ~inside : 0;
        if (ends) {
            // A delimiter that ends a field lies outside quotes by definition, and the qualifiers
            // before it have been counted here; the caller turns quoted only for the byte it stops
            // on.
            quoted = false;
            return index + std::size_t(std::countr_zero(ends));
        }
        // The top bit is the state after the block's last byte and carries an open quote into the
        // next block.
        quoted = (inside >> 63) != 0;
        index += count;
    }
    return last;
}

// Finds the fields in one pass. For "a",b with quotes in the line, the first field becomes 2 to 2
// and the second 5 to 5. An empty field gets an end before its start: the middle one of a,,b is 4
// to 2, which TextFieldValue turns into an empty text. An empty line yields no fields.
template <class Token>
void SplitDelimited(Token delimiter, Token qualifier, std::string_view line, TTextFieldPositions& positions)
{
    const std::size_t length = line.size();
    bool quoted = false;
    std::size_t rawStart = 1;
    std::size_t i = 0;
    while (i < length) {
        // May jump over many bytes; quoted then already accounts for the qualifiers jumped over,
        // but not for the one at the new index.
        i = NextStop(delimiter, qualifier, line, i, quoted);
        const bool isQualifier = qualifier.At(line, i);
        if (isQualifier)
            quoted = !quoted;
        // The qualifier takes precedence if both tokens match at the same place.
        const bool isDelimiter = !isQualifier && delimiter.At(line, i);
        // A token of several bytes is passed as a whole, so its later bytes are not examined as a
        // new token.
        const std::size_t step = isQualifier ? qualifier.Size() : isDelimiter ? delimiter.Size() : 1;
        const bool last = i + step >= length;
        // The end of the line closes the field even while a quote is open.
        if ((isDelimiter && !quoted) || last) {
            // Positions from 1: the field ends before the delimiter, or with
            // the line when the line does not end in a delimiter.
            const std::size_t rawEnd = last && !isDelimiter ? length : i;
            TTextFieldPos field;
            field.Start = int(rawStart);
            // rawStart counts from 1, so rawStart - 1 is the index of the field's first byte. A
            // delimiter found there means that the field is empty.
            if (qualifier.At(line, rawStart - 1)) {
                field.Start += int(qualifier.Size());
                field.Qualified = true;
            } else if (delimiter.At(line, rawStart - 1)) {
                field.Start += int(delimiter.Size());
            }
            field.End = int(rawEnd);
            if (qualifier.EndsAt(line, rawEnd))
                field.End -= int(qualifier.Size());
            positions.push_back(field);
            // rawEnd + 1 is the position of the delimiter itself; the next field starts behind it.
            rawStart = rawEnd + 1;
            if (delimiter.At(line, rawStart - 1))
                rawStart += delimiter.Size();
        }
        i += step;
    }
    // A line ending in a delimiter has one more, empty field: "a," gives 1 to 1 and then 3 to 3,
    // which lies past the line and reads as empty.
    if (delimiter.EndsAt(line, length))
        positions.push_back({int(length) + 1, int(length) + 1, false});
}

// Takes a token of at most one byte; SplitTextRecord checks the sizes before choosing this form.
TByteToken ByteToken(std::string_view token) { return {token.empty() ? '\0' : token[0], !token.empty()}; }

// Cuts the line by the display widths of the dataset's fields, counted in characters. Without
// delimiter and qualifier, widths 3 and 4 split "abcdefg" into 1 to 3 and 4 to 7.
void SplitFixed(db::TDataSet& dataSet, std::string_view delimiter, std::string_view qualifier,
                std::string_view line, TTextFieldPositions& positions)
{
    const std::vector<std::size_t> offsets = CharOffsets(line);
    const int length = int(offsets.size()) - 1;
    // Compares one whole character, of however many bytes; a position outside the line or an empty
    // token never matches.
    auto charIs = [&](int position, std::string_view token) {
        if (token.empty() || position < 1 || position > length)
            return false;
        const std::size_t from = offsets[std::size_t(position - 1)], to = offsets[std::size_t(position)];
        return line.substr(from, to - from) == token;
    };
    int start = 1;
    int previousEnd = 0;
    for (int k = 0; k < dataSet.FieldCount(); ++k) {
        int end = start + dataSet.Fields()[k]->DisplayWidth();
        int next = end;
        // On a line shorter than the layout, the field takes what is left.
        if (end > length) {
            end = next = length;
        } else if (qualifier.empty()) {
            end = next - 1;
        } else if (charIs(next, qualifier) || charIs(next, delimiter)) {
            end = next - 1;
        }
        positions.push_back({previousEnd + 1, end, false});
        previousEnd = end;
        start = next + (qualifier.empty() ? 0 : 1);
        if (start <= length && charIs(start, delimiter))
            ++start;
        if (start >= length)
            break;
    }
}

} // namespace

void SplitTextRecord(db::TDataSet* dataSet, bool fixed, std::string_view delimiter, std::string_view qualifier,
                     std::string_view line, TTextFieldPositions& positions)
{
    // Cleared before the choice of layout, so a fixed split without a dataset leaves no positions
    // from the previous record.
    positions.clear();
    // Both tokens must fit in a byte for the block search; one longer token sends the line through
    // the bytewise form.
    if (!fixed && delimiter.size() <= 1 && qualifier.size() <= 1)
        SplitDelimited(ByteToken(delimiter), ByteToken(qualifier), line, positions);
    else if (!fixed)
        SplitDelimited(TTextToken{delimiter}, TTextToken{qualifier}, line, positions);
    else if (dataSet)
        SplitFixed(*dataSet, delimiter, qualifier, line, positions);
}

std::string TextFieldValue(std::string_view line, const TTextFieldPos& field, std::string_view qualifier)
{
    // The end may lie past the line, as it does for the empty field after a closing delimiter.
    const int end = std::min<int>(field.End, int(line.size()));
    if (field.Start < 1 || field.Start > end)
        return {};
    std::string_view value = line.substr(std::size_t(field.Start - 1), std::size_t(end - field.Start + 1));
    // Only a field that began with a qualifier has doubled ones to reduce; in other fields they
    // are plain text.
    std::size_t at = field.Qualified && !qualifier.empty() ? value.find(qualifier) : std::string_view::npos;
    if (at == std::string_view::npos)
        return std::string(value);
    // The text between qualifiers goes over in runs; each qualifier stays
    // once, and a second one right after it is dropped.
    std::string out;
    // Dropping qualifiers can only shorten the value, so one allocation is enough.
    out.reserve(value.size());
    std::size_t from = 0;
    // For a""b the first run copies a" and skips the second quote, then the rest adds b, giving
    // a"b.
    for (; at != std::string_view::npos; at = value.find(qualifier, from)) {
        out.append(value, from, at + qualifier.size() - from);
        from = at + qualifier.size();
        if (At(value, from, qualifier))
            from += qualifier.size();
    }
    out.append(value, from);
    return out;
}

// Takes characters from..to, counted from 1 with both ends included, and never cuts inside one: 2
// to 2 of "aéb" gives the two bytes of "é". An end past the line gives the rest, a start past it
// an empty text.
std::string TextCharacters(std::string_view line, int from, int to)
{
    if (from < 1 || to < from)
        return {};
    // Both begin at the line's end, so a position that is never reached needs no special case.
    std::size_t begin = line.size(), end = line.size();
    int position = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (IsContinuation(line[i]))
            continue;
        ++position;
        if (position == from)
            begin = i;
        if (position == to + 1) {
            end = i;
            break;
        }
    }
    return begin >= end ? std::string() : std::string(line.substr(begin, end - begin));
}

std::string TextSettingChar(char setting, int codePage)
{
    // The null character means that no delimiter or qualifier is set.
    if (setting == '\0')
        return {};
    // Characters above ASCII depend on the code page, while lines are split as UTF-8. Byte A7 in
    // code page 1252 becomes C2 A7, and a token of two bytes then takes the TTextToken route.
    if (static_cast<unsigned char>(setting) < 0x80)
        return std::string(1, setting);
    return sys::CodePageToUtf8(std::string(1, setting), codePage);
}

std::unique_ptr<std::ifstream> OpenSourceFile(const std::string& fileName)
{
    // Binary mode keeps the line ends as they are in the file for the reader to judge.
    auto file = std::make_unique<std::ifstream>(fileName, std::ios::binary);
    // Saved at once, since the calls that follow may overwrite errno.
    int error = errno;
    std::error_code ignored;
    // On some platforms a directory can be opened as a file and fails only on reading; it is
    // reported here as an opening error instead. The error_code form keeps the test itself from
    // throwing.
    if (file->is_open() && std::filesystem::is_directory(fileName, ignored)) {
        file->close();
        error = EISDIR;
    }
    if (!file->is_open())
        throw sys::Exception(sys::Format(SCannotOpenFile, {fileName, std::string(std::strerror(error))}));
    return file;
}

void LoadTextStream(bool preview, bool skipBlank, std::string& header, std::vector<std::string>& lines,
                    std::istream& stream, const std::string& recordSeparator, std::string_view qualifier,
                    std::string_view, int firstRow, int lastRow, int previewCount, int fieldNamesRow, int codePage,
                    int fallbackCodePage)
{
    lines.clear();
    header.clear();
    // Measures what is left from the current position, not from the start, and returns there. A
    // stream that cannot seek keeps -1, and no limit is then set for it.
    int64_t bytes = -1;
    const auto position = stream.tellg();
    if (position != std::istream::pos_type(-1)) {
        stream.seekg(0, std::ios::end);
        bytes = int64_t(stream.tellg() - position);
        stream.seekg(position);
    }
    int64_t last = lastRow;
    int64_t limit = -1;
    // With rows 1 to 1000 and a preview of 20, last becomes 20 and the window 20 * 4096 = 81920
    // bytes. That limit is handed to the reader only when more than that is left in the stream.
    // The sums are 64-bit because the last row may be as large as int allows.
    if (preview) {
        if (int64_t(previewCount) < last - firstRow)
            last = int64_t(firstRow) + previewCount - 1;
        const int64_t window = (last - firstRow + 1) * 4096;
        if (bytes >= 0 && window < bytes && firstRow < 10)
            limit = std::max<int64_t>(window, 0);
    }
    TTextSourceFormat format;
    format.Separator = recordSeparator;
    format.Qualifier = std::string(qualifier);
    format.SkipBlank = skipBlank;
    format.CodePage = codePage;
    format.FallbackCodePage = fallbackCodePage;
    TTextRecordReader reader(stream, format, limit);
    std::string line;
    int number = 0;
    while (reader.Next(line, number)) {
        // Tested apart from the window, so a header row that also lies inside the window is
        // returned both ways.
        if (number == fieldNamesRow)
            header = line;
        if (number >= firstRow && number <= last) {
            lines.push_back(line);
            if (int64_t(lines.size()) >= last)
                break;
        }
    }
}

void LoadTextFile(bool preview, bool skipBlank, std::string& header, std::vector<std::string>& lines,
                  const std::string& fileName, const std::string& recordSeparator, std::string_view qualifier,
                  std::string_view delimiter, int firstRow, int lastRow, int previewCount, int fieldNamesRow,
                  int codePage, int fallbackCodePage)
{
    std::unique_ptr<std::ifstream> file = OpenSourceFile(fileName);
    LoadTextStream(preview, skipBlank, header, lines, *file, recordSeparator, qualifier, delimiter, firstRow,
                   lastRow, previewCount, fieldNamesRow, codePage, fallbackCodePage);
}

namespace {

std::string ClipboardText()
{
    // The clipboard belongs to a GUI application; without one, or with a plain QCoreApplication,
    // the text is empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

} // namespace

void LoadClipboardText(bool preview, bool skipBlank, std::string& header, std::vector<std::string>& lines,
                       const std::string& recordSeparator, std::string_view qualifier, std::string_view delimiter,
                       int firstRow, int lastRow, int previewCount, int fieldNamesRow)
{
    // toStdString has produced UTF-8, hence the fixed code page in the call below.
    std::istringstream stream(ClipboardText());
    LoadTextStream(preview, skipBlank, header, lines, stream, recordSeparator, qualifier, delimiter, firstRow,
                   lastRow, previewCount, fieldNamesRow, kUtf8CodePage);
}

// --- TKVImportFromText --------------------------------------------------------

TKVImportFromText::TKVImportFromText()
{
    TableType = TTableTypeImport::teText;
    InitSourceFileName();
}

TKVImportFromText::~TKVImportFromText() = default;

std::string TKVImportFromText::GetFileFilter() const
{
    return std::string(STextFileFilter) + TKVImportBaseComponent::GetFileFilter();
}

bool TKVImportFromText::GetMissingProperty(std::string& name) { return GetMissingFileProperty(name); }

// Both passes take their settings from here, so that the records counted at open are the ones
// delivered in the run.
TTextSourceFormat TKVImportFromText::Format() const
{
    TTextSourceFormat format;
    format.Separator = RecordSeparatorCustom();
    format.Qualifier = qualifier_;
    format.SkipBlank = Options.Contains(TKVIOption::soSkipEmptyRow);
    format.CodePage = StreamCodePage();
    format.FallbackCodePage = TextFallbackCodePage();
    // Empty during the first pass; afterwards it hands that pass's verdict on the encoding to the
    // second reader.
    format.Utf8Judged = utf8Judged_;
    return format;
}

std::istream& TKVImportFromText::Source()
{
    // A stream set from outside takes precedence and is not owned. A file is opened once and kept,
    // so both passes use the same one.
    if (SourceStream)
        return *SourceStream;
    if (!file_)
        file_ = OpenSourceFile(SourceFileName);
    return *file_;
}

void TKVImportFromText::OpenSource()
{
    // Called by its qualified name on purpose: the virtual call would reach the clipboard
    // importer's CloseSource and free the stream that its OpenSource has just set.
    TKVImportFromText::CloseSource();
    delimiter_ = TextSettingChar(FieldDelimiterCustom(), SourceCodePage());
    // A fixed layout has no qualified sections: a quote inside a value
    // would otherwise swallow the lines after it.
    qualifier_ = Fixed ? std::string() : TextSettingChar(TextQualifierCustom(), SourceCodePage());
    std::istream& stream = Source();
    // An end-of-file or failure state left by earlier reading would make tellg report -1.
    stream.clear();
    // The stream need not stand at its beginning; wherever it stands now, both passes start there.
    start_ = stream.tellg();
    if (start_ == std::istream::pos_type(-1))
        throw sys::Exception(SSourceStreamNotSeekable);

    // First pass: the number of records in the window and the header line.
    TTextRecordReader reader(stream, Format());
    utf8Judged_ = reader.Utf8Source();
    std::string_view line;
    int number = 0;
    while (reader.NextView(line, number)) {
        // header_ keeps a copy, because line is only a view that the next record replaces.
        if (number == RowFieldNames)
            header_ = line;
        // With RowFirst 2 and RowLast 5, records 2 to 5 are counted and count_ ends at 4.
        if (number >= RowFirst && number <= RowLast && ++count_ >= RowLast)
            break;
        // Nothing further can join the window or the header.
        if (number >= RowLast && number >= RowFieldNames)
            break;
    }
}

void TKVImportFromText::CloseSource()
{
    // The reader works on the stream that file_ may own, so it goes first. A stream supplied from
    // outside is left untouched.
    reader_.reset();
    file_.reset();
    header_.clear();
    utf8Judged_.reset();
    // line_ is a view and must not outlast the reader that filled it.
    line_ = {};
    fields_.clear();
    count_ = index_ = 0;
    haveLine_ = false;
}

// Reads past the records before RowFirst, so the first call lands on the window's first one. Past
// RowLast or at the end of the source it empties the line and returns false. The reader must
// exist.
bool TKVImportFromText::Advance()
{
    int number = 0;
    while (reader_->NextView(line_, number)) {
        if (number > RowLast)
            break;
        if (number >= RowFirst)
            return true;
    }
    line_ = {};
    return false;
}

void TKVImportFromText::First()
{
    // Second pass: from the start again, one record at a time.
    std::istream& stream = Source();
    // The first pass may have run into the end of the stream, and seekg does nothing while the
    // failure state is set.
    stream.clear();
    stream.seekg(start_);
    // A new reader, since the old one may have read ahead and numbers its records from its own
    // start.
    reader_ = std::make_unique<TTextRecordReader>(stream, Format());
    index_ = 0;
    haveLine_ = Advance();
}

void TKVImportFromText::Next()
{
    ++index_;
    // Without a reader, as after a close, there is simply no further record.
    haveLine_ = reader_ && Advance();
}

bool TKVImportFromText::HasRecord()
{
    // Ends with whichever runs out first: the lines, the count from the first pass, or the window.
    return haveLine_ && index_ < count_ && int64_t(index_) <= int64_t(RowLast) - RowFirst;
}

bool TKVImportFromText::ReadRecord()
{
    // Splits before the base class reads the record, because the value lookups work on fields_ and
    // line_ together. The dataset is needed only for the widths of a fixed layout.
    SplitTextRecord(Fixed ? DataSet() : nullptr, Fixed, delimiter_, qualifier_, line_, fields_);
    return TKVImportBaseComponent::ReadRecord();
}

Variant TKVImportFromText::GetSourceValue(const Variant& name)
{
    std::string converted;
    if (!sys::VarIsStr(name) && !name.IsClear())
        converted = sys::VarToStr(name);
    // Refers to the name's own string where it has one, so the usual lookup makes no copy;
    // converted must live as long as this reference.
    const std::string& text = sys::VarIsStr(name) ? name.RawString() : converted;
    if (text == "Text")
        return Variant(line_);
    int from = 0, to = 0;
    const TTextFieldPos* field = nullptr;
    // "Text5-12" asks for characters 5 to 12. Without a dash the end stays 0, and the result is an
    // empty text.
    if (Fixed && text.rfind("Text", 0) == 0) {
        std::string_view rest = std::string_view(text).substr(4);
        const std::size_t dash = rest.find('-');
        from = IntegerOr(rest.substr(0, dash), 0);
        to = dash == std::string_view::npos ? 0 : IntegerOr(rest.substr(dash + 1), 0);
    } else if (text.rfind("Field", 0) == 0) {
        const int n = IntegerOr(std::string_view(text).substr(5), -1);
        // A record with fewer fields than the mapping expects gives an empty text, not the name.
        if (n < 1 || n > int(fields_.size()))
            return Variant(std::string());
        field = &fields_[std::size_t(n - 1)];
        from = field->Start;
        to = field->End;
    }
    // A name that is neither form leaves from at 0 and is itself the value, so a mapping can hold
    // a constant.
    if (from < 1)
        return name;
    // An empty first field ends at 0: the line ",b" gives 2 to 0.
    if (to < 1)
        return Variant(std::string());
    // field is set here: for a delimited source, only the "Field" branch can have raised from
    // above 0.
    if (!Fixed)
        return Variant(TextFieldValue(line_, *field, qualifier_));
    // A fixed column's last character is normally the delimiter between
    // columns. (A delimited field ends before its delimiter, so one it ends
    // with is data, quoted, and stays.)
    std::string value = TextCharacters(line_, from, to);
    // The delimiter comes off before the test for blanks, so a column holding nothing but blanks
    // and its delimiter still becomes Null.
    if (EndsAt(value, value.size(), delimiter_))
        value.resize(value.size() - delimiter_.size());
    // A fixed layout writes a missing value as blanks, in every type.
    if (value.find_first_not_of(' ') == std::string::npos)
        return Variant::Null();
    return Variant(std::move(value));
}

int TKVImportFromText::SourceSlot(const std::string& name)
{
    // A fixed record reads "FieldN" from the dataset's positions; only the
    // delimited field list is a plain slot.
    if (Fixed || name.rfind("Field", 0) != 0)
        return -1;
    const int n = IntegerOr(std::string_view(name).substr(5), -1);
    // Names count from 1 and slots from 0: "Field3" is slot 2. A number that is missing, malformed
    // or below 1 gives no slot.
    return n < 1 ? -1 : n - 1;
}

// Gives the same results as GetSourceValue does for "FieldN" in a delimited source, without taking
// the name apart for each record. A change to one has to be made in the other.
Variant TKVImportFromText::SlotValue(int slot, const std::string& name)
{
    if (std::size_t(slot) >= fields_.size())
        return Variant(std::string());
    const TTextFieldPos& field = fields_[std::size_t(slot)];
    if (field.Start < 1)
        return Variant(name);
    if (field.End < 1)
        return Variant(std::string());
    return Variant(TextFieldValue(line_, field, qualifier_));
}

void TKVImportFromText::CreateColumns()
{
    TKVIColumns& columns = Columns();
    // With the data starting at the first row there is no line above it to take titles from, so
    // the base class's columns get names by position.
    if (RowFirst <= 1) {
        TKVImportBaseComponent::CreateColumns();
        int from = 1;
        for (int k = 0; k < columns.Count(); ++k) {
            TKVIColumn& column = columns.Items(k);
            if (!Fixed) {
                column.FieldName = "Field" + std::to_string(k + 1);
            } else {
                // Sizes 10 and 5 give "Text1-11" and "Text12-17": each slice is one character
                // longer than its column, which leaves room for the delimiter that GetSourceValue
                // removes.
                column.FieldName = "Text" + std::to_string(from) + "-" + std::to_string(from + column.Size);
                from += column.Size + 1;
            }
        }
        return;
    }
    TTextFieldPositions header;
    // Uses the same split as the records, so title k stands over field k. A fixed layout without a
    // dataset gives no columns.
    SplitTextRecord(DataSet(), Fixed, delimiter_, qualifier_, header_, header);
    for (std::size_t k = 0; k < header.size(); ++k) {
        TKVIColumn& column = columns.Add();
        if (!Fixed) {
            column.FieldName = TextFieldValue(header_, header[k], qualifier_);
            // The caption carries the source name that GetSourceValue understands, while FieldName
            // holds the title; AutoMap joins the two.
            column.Caption = "Field" + std::to_string(k + 1);
        } else {
            // A fixed header names its column by the (padded) slice above it.
            column.FieldName = sys::Trim(TextCharacters(header_, header[k].Start, header[k].End));
            column.Caption = "Text" + std::to_string(header[k].Start) + "-" + std::to_string(header[k].End);
        }
        column.DataType = TKVIDataType::itString;
    }
}

void TKVImportFromText::AutoMap()
{
    std::vector<std::string>& mappings = Mappings();
    // Earlier mappings are dropped even when there is no dataset to map to.
    mappings.clear();
    db::TDataSet* dataSet = DataSet();
    if (!dataSet)
        return;
    for (int c = 0; c < Columns().Count(); ++c) {
        const TKVIColumn& column = Columns().Items(c);
        for (int f = 0; f < dataSet->FieldCount(); ++f) {
            db::TField& field = *dataSet->Fields()[f];
            if (sys::SameText(field.FieldName(), column.FieldName) ||
                (UseDisplayNames && sys::SameText(field.DisplayLabel(), column.FieldName))) {
                // A header "Id,Name" and a dataset field Name give "Name=Field2". The first
                // matching dataset field is taken, and a column without a match adds nothing.
                mappings.push_back(field.FieldName() + "=" + column.Caption);
                break;
            }
        }
    }
}

// --- TKVImportFromClipboard ---------------------------------------------------

void TKVImportFromClipboard::OpenSource()
{
    // Takes the text once, so both passes see the same records even if the clipboard changes
    // during the import.
    clipboard_ = std::make_unique<std::istringstream>(ClipboardText());
    // Source() prefers this pointer to a file; clipboard_ remains the owner.
    SourceStream = clipboard_.get();
    TKVImportFromText::OpenSource();
}

void TKVImportFromClipboard::CloseSource()
{
    // The base class lets go of its reader first, while the stream below it still exists.
    TKVImportFromText::CloseSource();
    // Cleared before the stream is freed, so the pointer does not dangle, and only if it is still
    // the importer's own.
    if (SourceStream == clipboard_.get())
        SourceStream = nullptr;
    clipboard_.reset();
}

} // namespace tavix::importer
