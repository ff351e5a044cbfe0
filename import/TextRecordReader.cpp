// The text reader: blocks of the source are decoded to UTF-8 as they come and
// records are cut from the decoded text, so memory holds one block and the
// record being cut, never the whole source.
#include "import/TextRecordReader.h"

#include "import/ByteSearch.h"
#include "import/ImpCnst.h"
#include "import/TextChars.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/TextEncoding.h"
#include "platform/sys/Exception.h"
#include "platform/sys/Format.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <mutex>

namespace tavix::importer {

namespace {

constexpr std::size_t kFirstBlockBytes = std::size_t(4) << 10;
constexpr std::size_t kBlockBytes = std::size_t(256) << 10;
constexpr int64_t kPreviewJudgeBytes = int64_t(32) << 10;

std::string HexByte(unsigned char byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether bytes[0..length) is one well-formed UTF-8 character (no overlong
// form, no surrogate, nothing above U+10FFFF).
bool WellFormed(const unsigned char* bytes, int length)
{
    for (int i = 1; i < length; ++i)
        if ((bytes[i] & 0xC0) != 0x80) return false;
    if (length == 3) {
        if (bytes[0] == 0xE0 && bytes[1] < 0xA0) return false;
        if (bytes[0] == 0xED && bytes[1] >= 0xA0) return false;
    } else if (length == 4) {
        if (bytes[0] == 0xF0 && bytes[1] < 0x90) return false;
        if (bytes[0] == 0xF4 && bytes[1] >= 0x90) return false;
    }
    return true;
}

// Whether token starts at byte index of text (index within the text). A
// loop, not compare(): separators and qualifiers are a byte or two, and the
// reader asks at every qualifier and separator of the source.
bool TokenAt(const std::string& text, std::size_t index, const std::string& token)
{
    if (text.size() - index < token.size())
        return false;
    for (std::size_t k = 0; k < token.size(); ++k)
        if (text[index + k] != token[k])
            return false;
    return true;
}

} // namespace

std::shared_ptr<const TTextRecordReader::TByteTable> TTextRecordReader::ByteTable(
    const sys::CodePageConverter& converter)
{
    // Built once per code page for the whole process.
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const TByteTable>> tables;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<const TByteTable>& table = tables[converter.CodePage()];
    if (!table) {
        auto built = std::make_shared<TByteTable>();
        for (int b = 0; b < 256; ++b) {
            try {
                (*built)[size_t(b)] = converter.ToUtf8(std::string(1, char(b)));
            } catch (const sys::EConvertError&) {
                (*built)[size_t(b)].clear();
            }
        }
        table = built;
    }
    return table;
}

bool StreamIsUtf8(std::istream& stream, int64_t byteLimit)
{
    const auto start = stream.tellg();
    // What is read cannot be given back to a stream that cannot seek: its
    // text is taken for UTF-8, and bytes that are not fail as they come.
    if (start == std::istream::pos_type(-1))
        return true;
    std::string pending;
    std::string block(kBlockBytes, '\0');
    int64_t left = byteLimit;
    bool valid = true;
    bool ended = false;
    while (valid && !ended) {
        const std::size_t want =
            byteLimit >= 0 ? std::size_t(std::min<int64_t>(left, int64_t(block.size()))) : block.size();
        stream.read(block.data(), std::streamsize(want));
        const std::size_t got = std::size_t(stream.gcount());
        left -= int64_t(got);
        ended = got < want || want == 0;
        pending.append(block.data(), got);
        // A character cut by the block's end waits for the next block; at the
        // end it is judged whole, except where a limit cut it.
        std::size_t cut = pending.size();
        if (!ended || byteLimit >= 0) {
            for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
                const auto lead = static_cast<unsigned char>(pending[pending.size() - back]);
                if ((lead & 0xC0) == 0x80)
                    continue;
                if (SequenceLength(lead) > int(back))
                    cut = pending.size() - back;
                break;
            }
        }
        valid = sys::IsValidUtf8(std::string_view(pending).substr(0, cut));
        pending.erase(0, cut);
    }
    stream.clear();
    stream.seekg(start);
    return valid;
}

TTextRecordReader::TTextRecordReader(std::istream& stream, const TTextSourceFormat& format, int64_t byteLimit,
                                     std::size_t maxRecordBytes)
    : stream_(stream), format_(format), remaining_(byteLimit), limited_(byteLimit >= 0),
      maxRecordBytes_(maxRecordBytes)
{
    // A preview reads little of a big file, and judges it by as little: the
    // first bytes, which hold the lines it shows.
    if (format_.CodePage == kUtf8CodePage && format_.FallbackCodePage != 0)
        utf8Source_ = format_.Utf8Judged ? *format_.Utf8Judged
                                         : StreamIsUtf8(stream_, limited_ ? std::min(byteLimit, kPreviewJudgeBytes) : -1);
}

void TTextRecordReader::UseCodePage(int codePage)
{
    encoding_ = Encoding::CodePage;
    format_.CodePage = codePage;
    converter_ = std::make_unique<sys::CodePageConverter>(codePage);
    doubleByte_ = sys::IsDoubleByteCodePage(codePage);
    if (!doubleByte_)
        byteTable_ = ByteTable(*converter_);
}

TTextRecordReader::~TTextRecordReader() = default;

void TTextRecordReader::DecodeFailure(const std::string& what, int64_t offset) const
{
    throw sys::EConvertError(sys::Format(what, {static_cast<long long>(offset)}));
}

bool TTextRecordReader::Fill()
{
    if (sourceDone_)
        return false;
    // Blocks start small (a short source costs little) and double up to the
    // full size; the buffer is kept, so reading allocates nothing per block.
    std::size_t want = block_.empty() ? kFirstBlockBytes : std::min(kBlockBytes, block_.size() * 2);
    if (limited_)
        want = std::size_t(std::min<int64_t>(remaining_, int64_t(want)));
    if (block_.size() < want)
        block_.resize(want);
    std::size_t got = 0;
    if (want > 0) {
        stream_.read(block_.data(), std::streamsize(want));
        got = std::size_t(stream_.gcount());
    }
    std::string_view block(block_.data(), got);
    if (limited_)
        remaining_ -= int64_t(got);
    if (got < want || (limited_ && remaining_ == 0) || want == 0)
        sourceDone_ = true;
    if (encoding_ == Encoding::Unknown) {
        carry_ += block;
        // The mark needs up to three bytes; a short first block waits for more.
        if (carry_.size() < 3 && !sourceDone_)
            return true;
        std::string first;
        first.swap(carry_);
        std::size_t markLength = 0;
        auto byte = [&first](std::size_t i) { return static_cast<unsigned char>(first[i]); };
        if (first.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
            encoding_ = Encoding::Utf16LE;
            markLength = 2;
        } else if (first.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
            encoding_ = Encoding::Utf16BE;
            markLength = 2;
        } else if (first.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
            encoding_ = Encoding::Utf8;
            markLength = 3;
        } else if (format_.CodePage == kUtf8CodePage && utf8Source_) {
            encoding_ = Encoding::Utf8;
        } else {
            UseCodePage(format_.CodePage == kUtf8CodePage ? format_.FallbackCodePage : format_.CodePage);
        }
        decodedBytes_ = int64_t(markLength);
        Decode(std::string_view(first).substr(std::min(markLength, first.size())), sourceDone_);
        return true;
    }
    Decode(block, sourceDone_);
    return true;
}

void TTextRecordReader::Decode(std::string_view bytes, bool last)
{
    switch (encoding_) {
    case Encoding::CodePage: DecodeCodePage(bytes, last); break;
    case Encoding::Utf8: DecodeUtf8(bytes, last); break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: DecodeUtf16(bytes, last); break;
    case Encoding::Unknown: break;
    }
}

void TTextRecordReader::DecodeCodePage(std::string_view bytes, bool last)
{
    if (!doubleByte_) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte < 0x80)
                continue;
            text_.append(bytes.data() + run, i - run);
            run = i + 1;
            const std::string& utf8 = (*byteTable_)[byte];
            if (utf8.empty())
                throw sys::EConvertError(sys::Format(
                    SUnmappedSourceByte,
                    {HexByte(byte), static_cast<long long>(decodedBytes_ + int64_t(i) + 1), format_.CodePage}));
            text_ += utf8;
        }
        text_.append(bytes.data() + run, bytes.size() - run);
        decodedBytes_ += int64_t(bytes.size());
        return;
    }
    // Double-byte pages: no trail byte lies below 0x40, so a block is cut
    // after its last such byte and the rest waits for the next block.
    std::string pending = carry_ + std::string(bytes);
    carry_.clear();
    std::size_t cut = pending.size();
    if (!last) {
        cut = 0;
        for (std::size_t i = pending.size(); i > 0; --i)
            if (static_cast<unsigned char>(pending[i - 1]) < 0x40) {
                cut = i;
                break;
            }
    }
    std::string_view whole(pending.data(), cut);
    if (last && limited_ && !whole.empty()) {
        // A preview window may end between a lead byte and its trail byte.
        try {
            text_ += converter_->ToUtf8(whole);
        } catch (const sys::EConvertError&) {
            text_ += converter_->ToUtf8(whole.substr(0, whole.size() - 1));
        }
    } else if (!whole.empty()) {
        try {
            text_ += converter_->ToUtf8(whole);
        } catch (const sys::EConvertError& error) {
            throw sys::EConvertError(std::string(error.what()) + " (in the block from byte " +
                                     std::to_string(decodedBytes_ + 1) + ")");
        }
    }
    decodedBytes_ += int64_t(cut);
    carry_ = pending.substr(cut);
}

void TTextRecordReader::DecodeUtf8(std::string_view input, bool last)
{
    std::string pending;
    std::string_view bytes = input;
    if (!carry_.empty()) {
        pending = carry_ + std::string(input);
        carry_.clear();
        bytes = pending;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        i += sys::AsciiRunLength(bytes, i);
        if (i >= size)
            break;
        int length = SequenceLength(data[i]);
        if (length == 0)
            DecodeFailure(SInvalidUtf8Text, decodedBytes_ + int64_t(i) + 1);
        if (i + std::size_t(length) > size) {
            // A character cut by the block end: keep it for the next block.
            if (!last) {
                carry_.assign(bytes.substr(i));
                break;
            }
            if (limited_)
                break;
            DecodeFailure(SInvalidUtf8Text, decodedBytes_ + int64_t(i) + 1);
        }
        if (!WellFormed(data + i, length))
            DecodeFailure(SInvalidUtf8Text, decodedBytes_ + int64_t(i) + 1);
        i += std::size_t(length);
    }
    const std::size_t valid = std::min(i, size);
    text_.append(bytes.data(), valid);
    decodedBytes_ += int64_t(valid);
}

void TTextRecordReader::DecodeUtf16(std::string_view input, bool last)
{
    std::string pending = carry_ + std::string(input);
    carry_.clear();
    const bool bigEndian = encoding_ == Encoding::Utf16BE;
    const auto* data = reinterpret_cast<const unsigned char*>(pending.data());
    const std::size_t units = pending.size() / 2;
    auto unitAt = [&](std::size_t u) -> char16_t {
        const unsigned char a = data[2 * u], b = data[2 * u + 1];
        return bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    };
    std::size_t u = 0;
    while (u < units) {
        const char16_t unit = unitAt(u);
        char32_t code = unit;
        std::size_t used = 1;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (u + 1 >= units) {
                if (!last) break;
                if (limited_) {
                    u = units;
                    break;
                }
                DecodeFailure(SInvalidUtf16Text, decodedBytes_ + int64_t(2 * u) + 1);
            }
            const char16_t low = unitAt(u + 1);
            if (low < 0xDC00 || low > 0xDFFF)
                DecodeFailure(SInvalidUtf16Text, decodedBytes_ + int64_t(2 * u) + 1);
            code = 0x10000 + (char32_t(unit - 0xD800) << 10) + (low - 0xDC00);
            used = 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            DecodeFailure(SInvalidUtf16Text, decodedBytes_ + int64_t(2 * u) + 1);
        }
        EncodeChar(code, text_);
        u += used;
    }
    decodedBytes_ += int64_t(2 * u);
    // An odd last byte of the source is dropped; inside the source it waits.
    if (!last)
        carry_ = pending.substr(2 * u);
}

bool TTextRecordReader::TakeRecord(std::size_t end, std::size_t next, std::string_view& record, int& number)
{
    ++number_;
    const std::size_t begin = start_;
    start_ = scan_ = next;
    quoted_ = false;
    if (format_.SkipBlank) {
        bool blank = true;
        for (std::size_t i = begin; i < end && blank; ++i)
            blank = static_cast<unsigned char>(text_[i]) <= 0x20;
        if (blank)
            return false;
    }
    record = std::string_view(text_).substr(begin, end - begin);
    number = number_;
    return true;
}

bool TTextRecordReader::Next(std::string& record, int& number)
{
    std::string_view view;
    if (!NextView(view, number))
        return false;
    record.assign(view);
    return true;
}

bool TTextRecordReader::NextView(std::string_view& record, int& number)
{
    const std::string& separator = format_.Separator;
    const std::string& qualifier = format_.Qualifier;
    const std::size_t need = std::max(separator.size(), qualifier.size());
    while (!finished_) {
        const std::size_t size = text_.size();
        std::size_t i = scan_;
        bool found = false;
        if (!separator.empty()) {
            const char first = separator[0];
            const bool hasQualifier = !qualifier.empty();
            const char qualifierFirst = hasQualifier ? qualifier[0] : '\0';
            // Whole blocks of 64 bytes are judged at once: whether a byte is
            // inside quotes follows from the number of qualifiers up to it,
            // so the record ends at the first separator outside them. Every
            // token that starts in such a block lies in the text read.
            if (qualifier.size() <= 1 && !(hasQualifier && qualifierFirst == first)) {
                constexpr std::size_t kBlock = 64;
                while (!found && i + kBlock + need <= size) {
                    const TByteMasks masks =
                        MatchBytes64(text_.data() + i, first, hasQualifier ? qualifierFirst : first);
                    uint64_t inside = hasQualifier ? PrefixParity(masks.B) : 0;
                    if (quoted_)
                        inside = ~inside;
                    for (uint64_t ends = masks.A & ~inside; ends; ends &= ends - 1) {
                        const std::size_t at = i + std::size_t(std::countr_zero(ends));
                        if (TokenAt(text_, at, separator)) {
                            quoted_ = false;
                            found = true;
                            i = at;
                            break;
                        }
                    }
                    if (!found) {
                        quoted_ = (inside >> 63) != 0;
                        i += kBlock;
                    }
                }
            }
            for (; !found && i < size; ++i) {
                i = FindEitherByte(text_.data(), i, size, first, hasQualifier ? qualifierFirst : first);
                if (i == size)
                    break;
                const char c = text_[i];
                // A separator or qualifier may be cut by the end of the text read so far.
                if (i + need > size && !sourceDone_)
                    break;
                if (hasQualifier && TokenAt(text_, i, qualifier))
                    quoted_ = !quoted_;
                if (!quoted_ && c == first && TokenAt(text_, i, separator)) {
                    found = true;
                    break;
                }
            }
        } else {
            i = size;
        }
        if (found) {
            if (TakeRecord(i, i + separator.size(), record, number))
                return true;
            continue;
        }
        scan_ = i;
        if (size - start_ > maxRecordBytes_)
            throw sys::Exception(sys::Format(STextRecordTooLong, {number_ + 1, static_cast<long long>(maxRecordBytes_)}));
        if (sourceDone_ && carry_.empty()) {
            finished_ = true;
            std::size_t end = size;
            // End-of-file marks at the very end belong to no record.
            while (end > start_ && (text_[end - 1] == '\x1A' || text_[end - 1] == '\x1B'))
                --end;
            if (end > start_ && TakeRecord(end, size, record, number))
                return true;
            return false;
        }
        if (start_ > 0) {
            text_.erase(0, start_);
            scan_ -= start_;
            start_ = 0;
        }
        Fill();
    }
    return false;
}

} // namespace tavix::importer
