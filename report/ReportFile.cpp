// The saved report file: the document properties and every sheet with its
// indices, size and margins. Reading checks every length and count against
// the bytes that are left and takes the pages only once the whole file read.
#include "report/PrintKV.h"

#include "platform/sys/CodePages.h"
#include "report/KVRExport.h"
#include "report/emf/MetafileReader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace tavix::report {

namespace {

// Strings are stored in the system's ANSI code page.
constexpr int kFileCodePage = 1252;
// Numbers ahead of each sheet's metafile, in this order: page index, bar index, width, height,
// then the left, right, top and bottom margins. WriteSheets and LoadFromStream must keep the same
// count and order.
constexpr int kRecordFields = 8;
// The fixed part of an enhanced metafile's header up to its nBytes field.
constexpr std::size_t kHeaderLengthOffset = 48, kMinHeader = 88;

// Writes four bytes, lowest first, whatever the machine's byte order: 258 becomes 02 01 00 00.
// Going through the unsigned type gives negative values their two's complement bits, which
// TFileReader::Int turns back.
void PutInt(std::string& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Writes the length in bytes and then the bytes, without a terminator.
void PutString(std::string& out, const std::string& bytes)
{
    PutInt(out, static_cast<std::int32_t>(bytes.size()));
    out += bytes;
}

// The text is converted before its length is taken, so the stored length counts code page bytes
// and not characters. Characters outside the code page are replaced and do not come back on
// loading.
void PutText(std::string& out, const QString& text)
{
    PutString(out, sys::Utf8ToCodePage(text.toStdString(), kFileCodePage, sys::TUnmappable::umSubstitute));
}

// Reads the file's fields in sequence from a string that it only refers to, so that string must
// outlive the reader. Each read checks the bytes left before it moves pos_, which keeps pos_ at or
// below the size and the unsigned subtraction in Left from wrapping.
class TFileReader {
public:
    explicit TFileReader(const std::string& bytes) : bytes_(bytes) {}

    std::size_t Left() const { return bytes_.size() - pos_; }
    std::size_t Position() const { return pos_; }

    std::int32_t Int(const char* what)
    {
        Need(4, what);
        std::uint32_t bits = 0;
        // The cast to unsigned char stops bytes above 127 from being sign-extended into the higher
        // bits. FE FF FF FF gives -2.
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return static_cast<std::int32_t>(bits);
    }

    std::string String(const char* what)
    {
        const std::int32_t length = Int(what);
        // Tested before the conversion to size_t, which would turn -1 into a huge count. The Need
        // that follows rejects a length beyond the end of the file before any text is copied.
        if (length < 0)
            Fail(std::string("the length of the ") + what + " is negative");
        Need(std::size_t(length), what);
        std::string text = bytes_.substr(pos_, std::size_t(length));
        pos_ += std::size_t(length);
        return text;
    }

    QString Text(const char* what)
    {
        return QString::fromStdString(
            sys::CodePageToUtf8(String(what), kFileCodePage, sys::TUnmappable::umSubstitute));
    }

    // Sheets are stored without a length of their own, so the size comes from the metafile header.
    // It is read in place without moving pos_, and the whole sheet, header included, is then
    // copied out.
    std::vector<std::uint8_t> Metafile()
    {
        if (Left() < kMinHeader)
            Fail("the sheet's metafile header is cut off");
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= std::uint32_t(static_cast<unsigned char>(bytes_[pos_ + kHeaderLengthOffset + i])) << (8 * i);
        // A length of 0 or one shorter than the header would leave the next record starting inside
        // this one.
        if (length < kMinHeader)
            Fail("the sheet's metafile states a length below its header");
        if (length > Left())
            Fail("the sheet's metafile states " + std::to_string(length) + " bytes but only " +
                 std::to_string(Left()) + " are left");
        const auto* start = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + pos_;
        std::vector<std::uint8_t> sheet(start, start + length);
        pos_ += length;
        return sheet;
    }

    [[noreturn]] void Fail(const std::string& reason) const
    {
        // The position is where the reader stands when it fails: at the start of a number that is
        // cut off, but after the length of a string whose bytes are missing.
        throw EReportFile("Not a readable saved report: " + reason + " (at byte " + std::to_string(pos_) + ")");
    }

private:
    void Need(std::size_t count, const char* what) const
    {
        if (Left() < count)
            Fail(std::string("the file ends inside the ") + what);
    }

    const std::string& bytes_;
    std::size_t pos_ = 0;
};

} // namespace

std::string ReportFileIdentification()
{
    return "KVRP" + LoadReportString(0, 1080).toStdString() + " " + LoadReportString(0, 1081).toStdString() + " " +
           LoadReportString(0, 1082).toStdString();
}

// Writes either one file with all chosen sheets or one file per sheet. The header is built once
// and put before each separate record, so each of those files can be loaded alone. Its counts
// describe the whole report even when fewer sheets are written, and LoadFromStream allows for
// that.
void TKVPrintBaseComponent::WriteSheets(const QString& fileName, bool separateFiles,
                                        const std::optional<QStringList>& pageNumbers)
{
    const int pageCount = PageCount(), barCount = BarCount();
    std::string header;
    PutString(header, ReportFileIdentification());
    PutString(header, std::string(200, ' '));
    PutText(header, KVProperty.Author);
    PutText(header, KVProperty.Keywords);
    PutText(header, KVProperty.Subject);
    PutText(header, KVProperty.Title);
    PutInt(header, pageCount);
    PutInt(header, barCount);

    std::set<QString> wanted;
    // Page numbers are compared as text, counted from 1 and trimmed: " 3 " selects page index 2,
    // while "03" selects nothing. Without a list all pages are written; an empty list selects
    // none.
    if (pageNumbers)
        for (const QString& number : *pageNumbers)
            wanted.insert(number.trimmed());
    std::string whole = header;
    for (int page = 0; page < pageCount; ++page)
        for (int bar = 0; bar < barCount; ++bar) {
            if (pageNumbers && !wanted.count(QString::number(page + 1)))
                continue;
            const TPageInfo* info = FindPage(page, bar);
            // A page and bar position without a sheet is left out. Each record carries its own
            // indices, so the gap does not shift the sheets after it.
            if (!info)
                continue;
            std::string record;
            for (const std::int32_t value : {info->PageIndex, info->BarIndex, info->Width, info->Height,
                                             info->LeftMargin, info->RightMargin, info->TopMargin,
                                             info->BottomMargin})
                PutInt(record, value);
            const std::vector<std::uint8_t> sheet = info->MetafileBytes();
            record.append(reinterpret_cast<const char*>(sheet.data()), sheet.size());
            if (separateFiles)
                WriteFileBytes(SeparateFileName(fileName, page, bar).toStdString(), header + record);
            else
                whole += record;
        }
    if (!separateFiles)
        WriteFileBytes(fileName.toStdString(), whole);
}

void TKVPrintBaseComponent::SaveToFile(const QString& fileName, bool separateFiles,
                                       const std::optional<QStringList>& pageNumbers)
{
    if (!ready_)
        BuildReport();
    // If building did not produce a report, the method returns without writing a file and without
    // an error.
    if (!ready_)
        return;
    WriteSheets(fileName, separateFiles, pageNumbers);
}

void TKVPrintBaseComponent::LoadFromFile(const QString& fileName)
{
    // Binary mode keeps the platform from translating line ends, which would damage the lengths
    // and the metafiles.
    std::ifstream file(fileName.toStdString(), std::ios::binary);
    if (!file)
        throw EReportFile("Cannot open the report file " + fileName.toStdString());
    LoadFromStream(file);
}

// Reads everything into local objects and replaces the report only at the end, so an exception
// before that leaves the current report and its properties as they were.
void TKVPrintBaseComponent::LoadFromStream(std::istream& stream)
{
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad())
        throw EReportFile("Cannot read the report file");
    TFileReader reader(bytes);
    reader.String("identification");
    reader.String("reserved text");
    // Starts from the current properties, so whatever the file does not store keeps its value.
    TKVProperty properties = KVProperty;
    properties.Author = reader.Text("author");
    properties.Keywords = reader.Text("keywords");
    properties.Subject = reader.Text("subject");
    properties.Title = reader.Text("title");
    const std::int32_t pageCount = reader.Int("page count");
    const std::int32_t barCount = reader.Int("bar count");
    if (pageCount < 0 || barCount < 0)
        reader.Fail("negative page or bar count");

    auto store = std::make_unique<emf::TSheetStore>();
    std::vector<TPageInfo> pages;
    std::set<std::pair<int, int>> placed;
    // Multiplied in 64 bits, since two valid counts can overflow 32: 100000 pages of 100000 bars
    // make 10000000000. The count allocates nothing, and the loop also stops when the bytes run
    // out.
    const std::int64_t records = std::int64_t(pageCount) * barCount;
    // A file of a page selection or of one sheet holds fewer records than
    // its counts: it ends at a record boundary.
    for (std::int64_t n = 0; n < records && reader.Left() > 0; ++n) {
        std::int32_t field[kRecordFields];
        for (std::int32_t& value : field)
            value = reader.Int("sheet record");
        TPageInfo page;
        page.PageIndex = field[0];
        page.BarIndex = field[1];
        page.Width = field[2];
        page.Height = field[3];
        page.LeftMargin = field[4];
        page.RightMargin = field[5];
        page.TopMargin = field[6];
        page.BottomMargin = field[7];
        if (page.PageIndex < 0 || page.PageIndex >= pageCount || page.BarIndex < 0 || page.BarIndex >= barCount)
            reader.Fail("a sheet's page or bar index lies outside the report");
        // insert reports whether the pair is new, so a second sheet for the same position is
        // refused instead of hiding the first.
        if (!placed.insert({page.PageIndex, page.BarIndex}).second)
            reader.Fail("two sheets have the same page and bar index");
        if (page.Width < 0 || page.Height < 0)
            reader.Fail("a sheet's size is negative");
        const std::vector<std::uint8_t> sheet = reader.Metafile();
        try {
            // The reader is constructed only for the checks it makes on the metafile. Its
            // exception is turned into the file error with the byte position, so callers see one
            // kind of failure for a bad sheet.
            const emf::TMetafileReader check(sheet);
        } catch (const std::exception& error) {
            reader.Fail(error.what());
        }
        page.sheet_ = store->Add(sheet);
        // The page holds a plain pointer to the store. Moving the unique_ptr into store_ below
        // leaves the store at the same address, so the pointer stays valid.
        page.store_ = store.get();
        pages.push_back(page);
    }
    // The loop can leave bytes over only after reading as many records as the counts allow.
    if (reader.Left() > 0)
        reader.Fail("bytes follow the last sheet");

    canvas_.reset();
    // The old pages go before the old store they point into is released by the next assignment.
    pages_ = std::move(pages);
    store_ = std::move(store);
    KVProperty = properties;
    pass_ = 1;
    // Marks the loaded pages as a finished report, so SaveToFile writes them and does not build
    // again.
    ready_ = true;
    pageIndex_ = 0;
    barIndex_ = 0;
}

} // namespace tavix::report
