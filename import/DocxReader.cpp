// The zip container and the WordprocessingML table of a .docx file.
#include "import/DocxReader.h"

#include "platform/sys/Exception.h"

#include <QString>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace tavix::importer {

namespace {

// Completes the sentence that Fail begins, hence the small first letter.
constexpr const char* SBinaryWordDocument =
    "it is a binary Word document (.doc), and only .docx documents are read; convert it to .docx "
    "(\"Save As\" Word Document (.docx) in a word processor) and import that file";

// Never returns, which lets ReadZipEntry end in a call to it without a return value.
[[noreturn]] void Fail(const std::string& fileName, const std::string& fault)
{
    throw sys::Exception("'" + fileName + "' cannot be read as a Word document: " + fault);
}

// Puts the value together byte by byte, so neither the machine's byte order nor the alignment of p
// matters. The casts come before the shifts because a byte shifted by 24 as an int could reach the
// sign bit.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

std::string ReadAt(std::ifstream& file, uint64_t offset, size_t size, uint64_t fileSize, const std::string& fileName)
{
    // Written as a subtraction because offset + size could wrap around. It also runs before the
    // buffer is allocated, so a false size cannot ask for more memory than the file is long.
    if (offset > fileSize || size > fileSize - offset)
        Fail(fileName, "an entry lies past the end of the file");
    std::string data(size, '\0');
    file.seekg(std::streamoff(offset));
    if (!file.read(data.data(), std::streamsize(size)))
        Fail(fileName, "the file cannot be read");
    return data;
}

// Unpacks one entry in 16 KiB pieces and accepts it only if the total equals the declared size.
// Nothing frees the zlib state by itself, so each way out after a successful start calls
// inflateEnd first.
std::string Inflate(const std::string& packed, size_t expected, const TDocxLimits& limits, const std::string& fileName)
{
    z_stream stream{};
    // The negative window size tells zlib to expect raw deflate data without its own header and
    // checksum, which is how zip entries hold it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        Fail(fileName, "the decompressor cannot start");
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    // The size came from a 32-bit field of the directory, so the narrowing loses nothing.
    stream.avail_in = uInt(packed.size());
    char buffer[16384];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&stream);
            Fail(fileName, "an entry's compressed data is broken");
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        // The stream, not its declared size, decides: a bomb that lies about
        // its size stops here.
        if (out.size() > expected || out.size() > limits.MaxEntrySize) {
            inflateEnd(&stream);
            Fail(fileName, "an entry unpacks to more than it declares or than is allowed");
        }
        // Used-up input is a fault only if the output buffer still has room; with a full buffer
        // zlib may hold more output, so the loop goes round again.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            Fail(fileName, "an entry's compressed data ends early");
        }
    }
    inflateEnd(&stream);
    // Too much output was stopped in the loop, so this catches an entry that unpacks to less.
    if (out.size() != expected)
        Fail(fileName, "an entry unpacks to another size than it declares");
    return out;
}

// Needed for looking up attributes; the elements are compared by local name alone.
const QString WordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

} // namespace

// Finds the entry through the central directory at the end of the file and returns its unpacked
// bytes. The first entry with exactly this name decides, and every failure throws.
std::string ReadZipEntry(const std::string& fileName, const std::string& entryName, const TDocxLimits& limits)
{
    // Opening at the end makes tellg give the file size.
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file)
        Fail(fileName, "the file cannot be opened");
    const uint64_t fileSize = uint64_t(file.tellg());
    // The end-of-central-directory record lies in the last 64 KiB + 22 bytes.
    const uint64_t tail = std::min<uint64_t>(fileSize, 65535 + 22);
    const std::string end = ReadAt(file, fileSize - tail, size_t(tail), fileSize, fileName);
    size_t at = std::string::npos;
    // Searches backwards from the last place where a whole 22-byte record fits: with 100 bytes the
    // first index tried is 78. Under 22 bytes the loop does not run, and the file is reported as
    // no zip archive.
    for (size_t i = end.size() >= 22 ? end.size() - 22 + 1 : 0; i-- > 0;)
        if (std::memcmp(end.data() + i, "PK\x05\x06", 4) == 0) {
            at = i;
            break;
        }
    if (at == std::string::npos)
        Fail(fileName, "it is no zip archive");
    const auto* record = reinterpret_cast<const unsigned char*>(end.data() + at);
    const uint16_t count = Le16(record + 10);
    const uint32_t directorySize = Le32(record + 12);
    const uint32_t directoryOffset = Le32(record + 16);
    const std::string directory = ReadAt(file, directoryOffset, directorySize, fileSize, fileName);
    size_t position = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // The extra and comment lengths of the entry before may have moved the position past the
        // directory; this test catches that before the pointer is formed.
        if (position + 46 > directory.size())
            Fail(fileName, "its directory is cut short");
        const auto* entry = reinterpret_cast<const unsigned char*>(directory.data() + position);
        if (Le32(entry) != 0x02014b50)
            Fail(fileName, "its directory is broken");
        const uint16_t method = Le16(entry + 10);
        const uint32_t packedSize = Le32(entry + 20);
        const uint32_t size = Le32(entry + 24);
        const uint16_t nameLength = Le16(entry + 28);
        const uint16_t extraLength = Le16(entry + 30);
        const uint16_t commentLength = Le16(entry + 32);
        const uint32_t localOffset = Le32(entry + 42);
        if (position + 46 + nameLength > directory.size())
            Fail(fileName, "its directory is cut short");
        const std::string name = directory.substr(position + 46, nameLength);
        // Moves on before the name is compared, so that the continue below reaches the next entry.
        position += 46 + size_t(nameLength) + extraLength + commentLength;
        if (name != entryName)
            continue;
        // Checked on the declared sizes before any packed data is read. The division rounds down,
        // and a packed size of 0 is tested first to avoid dividing by it; an entry empty on both
        // sides passes.
        if (size > limits.MaxEntrySize || (packedSize > 0 && size / packedSize > limits.MaxRatio)
            || (packedSize == 0 && size > 0))
            Fail(fileName, "an entry unpacks past the allowed size or ratio");
        const std::string local = ReadAt(file, localOffset, 30, fileSize, fileName);
        const auto* header = reinterpret_cast<const unsigned char*>(local.data());
        if (Le32(header) != 0x04034b50)
            Fail(fileName, "an entry's header is broken");
        // The name and extra lengths are taken from the local header because they can differ from
        // those in the directory. The sum is made in 64 bits so that a large offset cannot wrap.
        const uint64_t dataOffset = uint64_t(localOffset) + 30 + Le16(header + 26) + Le16(header + 28);
        const std::string packed = ReadAt(file, dataOffset, packedSize, fileSize, fileName);
        if (method == 0) {
            if (packedSize != size)
                Fail(fileName, "a stored entry's sizes differ");
            return packed;
        }
        if (method == 8)
            return Inflate(packed, size, limits, fileName);
        Fail(fileName, "an entry uses an unknown compression");
    }
    Fail(fileName, "it holds no " + entryName);
}

// Walks the XML once and collects the first table; the result is empty when there is none. Text
// gathers in paragraph, moves to cell at the paragraph's end, and to the last row at the cell's
// end.
std::optional<TDocxTable> ParseDocxTable(const std::string& documentXml, const TDocxLimits& limits)
{
    // The reader works on the string's own bytes without a copy, so documentXml must stay alive
    // and unchanged until parsing ends.
    QXmlStreamReader reader(QByteArray::fromRawData(documentXml.data(), qsizetype(documentXml.size())));
    std::optional<TDocxTable> table;
    int depth = 0;
    int tableDepth = 0;      // element depth of the first table, 0 before it
    int nestedTables = 0;    // tables open inside the first one's cells
    bool done = false;
    std::string cell, paragraph;
    bool inCell = false, inParagraph = false, inText = false;
    // Stops at the end of the first table, so whatever follows it is not parsed, not even for
    // errors.
    while (!reader.atEnd() && !done) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (++depth > limits.MaxDepth)
                throw sys::Exception("The Word document nests its elements deeper than " + std::to_string(limits.MaxDepth));
            const QStringView name = reader.name();
            if (name == u"tbl") {
                if (!table) {
                    table.emplace();
                    tableDepth = depth;
                } else if (tableDepth > 0) {
                    ++nestedTables;
                }
            } else if (!table || nestedTables > 0) {
                // Before the first table inCell is false, so nothing is collected. Inside a nested
                // table the text still flows into the surrounding cell, but its rows, cells and
                // columns are not recorded.
                if (inCell && name == u"p")
                    inParagraph = true, paragraph.clear();
                else if (inCell && name == u"t")
                    inText = true;
                else if (inParagraph && name == u"tab")
                    paragraph += '\t';
            } else if (name == u"gridCol") {
                const double twips = reader.attributes().value(WordNamespace, QStringLiteral("w")).toDouble();
                // A twip is a twentieth of a point, so 1440 becomes 72. A missing or unreadable
                // width gives 0.
                table->ColumnWidths.push_back(twips / 20.0);
            } else if (name == u"tr") {
                table->Rows.emplace_back();
            } else if (name == u"tc") {
                inCell = true;
                cell.clear();
            } else if (name == u"p" && inCell) {
                inParagraph = true;
                paragraph.clear();
            } else if (name == u"t" && inParagraph) {
                inText = true;
            } else if (name == u"tab" && inParagraph) {
                paragraph += '\t';
            } else if (name == u"br" && inParagraph) {
                paragraph += '\v';
            }
        } else if (reader.isEndElement()) {
            const QStringView name = reader.name();
            if (name == u"tbl" && table) {
                // The depth is lowered at the bottom of this branch, so a closing tag is seen at
                // the same depth as its opening tag.
                if (nestedTables > 0)
                    --nestedTables;
                else if (depth == tableDepth)
                    done = true;
            } else if (name == u"t") {
                inText = false;
            } else if (name == u"p" && inParagraph) {
                // Paragraphs of a cell are joined by CR, as Word keeps them.
                cell += paragraph + "\r";
                inParagraph = false;
            } else if (name == u"tc" && inCell && nestedTables == 0 && table && !table->Rows.empty()) {
                // A cell's range ends with its last paragraph's CR and the end-of-cell mark.
                table->Rows.back().push_back(cell + "\a");
                inCell = false;
            }
            --depth;
        } else if (reader.isCharacters() && inText) {
            // Text counts inside a t element alone, which keeps the white space between elements
            // out of the cells.
            paragraph += reader.text().toString().toStdString();
        }
    }
    // An error before the table is complete throws even if some rows were already read.
    if (reader.hasError() && !done)
        throw sys::Exception("The Word document's XML is malformed: " + reader.errorString().toStdString());
    return table;
}

std::optional<TDocxTable> ReadFirstDocxTable(const std::string& fileName, const TDocxLimits& limits)
{
    // A binary .doc is a compound file; saying so, with the way out, helps
    // the user more than "no zip archive" would.
    static constexpr char compoundFile[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    char head[8] = {};
    std::ifstream file(fileName, std::ios::binary);
    // A file that cannot be opened or has fewer than eight bytes fails the read and goes on to
    // ReadZipEntry, which reports it. Comparing by the size of head leaves out the literal's
    // closing NUL.
    if (file.read(head, sizeof head) && std::memcmp(head, compoundFile, sizeof head) == 0)
        Fail(fileName, SBinaryWordDocument);
    return ParseDocxTable(ReadZipEntry(fileName, "word/document.xml", limits), limits);
}

} // namespace tavix::importer
