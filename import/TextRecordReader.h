// Reads a text source piece by piece and cuts it into records, so a file is
// never held whole: a byte-order mark picks UTF-16 or UTF-8, other text
// decodes from the source's code page, and a separator inside a qualified
// field does not end its record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavix::sys {
class CodePageConverter;
}

namespace tavix::importer {

// The code page value that stands for UTF-8 text without a mark (the
// clipboard's text arrives so).
inline constexpr int kUtf8CodePage = 65001;

// The longest record held. Only a qualifier left open makes records this
// long, and such a source is refused rather than read into memory whole.
inline constexpr std::size_t kMaxTextRecordBytes = std::size_t(64) << 20;

struct TTextSourceFormat {
    // UTF-8 text; empty makes the whole text one record.
    std::string Separator;
    // One UTF-8 character; empty for none.
    std::string Qualifier;
    // Drop records that are blank after trimming; their numbers still count.
    bool SkipBlank = false;
    // How text without a byte-order mark decodes.
    int CodePage = 1252;
    // With CodePage UTF-8: the page of a text whose bytes are no UTF-8 (0:
    // such bytes are an error).
    int FallbackCodePage = 0;
    // Under a fallback page: whether the bytes are UTF-8, when a reader of
    // the same bytes judged it already (Utf8Source); unset, the reader reads
    // the source once through to judge.
    std::optional<bool> Utf8Judged;
};

// Whether the stream, from its position to its end (or byteLimit bytes when
// that is 0 or more), is well-formed UTF-8; the position is kept. A stream
// that cannot seek is not read and counts as UTF-8.
bool StreamIsUtf8(std::istream& stream, int64_t byteLimit = -1);

class TTextRecordReader {
public:
    // Reads from the stream's position to its end, or at most byteLimit
    // bytes when that is 0 or more (a preview: a character cut by the limit
    // is dropped instead of refused).
    TTextRecordReader(std::istream& stream, const TTextSourceFormat& format, int64_t byteLimit = -1,
                      std::size_t maxRecordBytes = kMaxTextRecordBytes);
    ~TTextRecordReader();
    TTextRecordReader(const TTextRecordReader&) = delete;
    TTextRecordReader& operator=(const TTextRecordReader&) = delete;

    // The next record and its number (from 1, counting dropped blank lines);
    // false at the end. Raises for text that does not decode and for a
    // record longer than the limit.
    bool Next(std::string& record, int& number);
    // The same without a copy: the record's text stays valid until the next
    // call.
    bool NextView(std::string_view& record, int& number);
    // Under a fallback page: whether the source was judged UTF-8.
    bool Utf8Source() const { return utf8Source_; }

private:
    enum class Encoding { Unknown, CodePage, Utf8, Utf16LE, Utf16BE };

    bool Fill();
    void UseCodePage(int codePage);
    void DetectMark();
    void Decode(std::string_view bytes, bool last);
    void DecodeCodePage(std::string_view bytes, bool last);
    void DecodeUtf8(std::string_view bytes, bool last);
    void DecodeUtf16(std::string_view bytes, bool last);
    [[noreturn]] void DecodeFailure(const std::string& what, int64_t offset) const;
    bool TakeRecord(std::size_t end, std::size_t next, std::string_view& record, int& number);

    std::istream& stream_;
    TTextSourceFormat format_;
    // Under a fallback page: whether the source is UTF-8, judged before the
    // first block is read.
    bool utf8Source_ = true;
    int64_t remaining_;
    bool limited_;
    std::size_t maxRecordBytes_;

    Encoding encoding_ = Encoding::Unknown;
    std::unique_ptr<sys::CodePageConverter> converter_;
    // UTF-8 of each byte of a single-byte page; empty for a byte that stands
    // for no character.
    using TByteTable = std::array<std::string, 256>;
    static std::shared_ptr<const TByteTable> ByteTable(const sys::CodePageConverter& converter);
    std::shared_ptr<const TByteTable> byteTable_;
    bool doubleByte_ = false;
    std::string block_;
    // Raw bytes read but not decoded yet (a character cut by a block end).
    std::string carry_;
    int64_t decodedBytes_ = 0;
    bool sourceDone_ = false;

    // Decoded text; the current record starts at start_, scanning resumes at
    // scan_ with the qualifier state quoted_.
    std::string text_;
    std::size_t start_ = 0;
    std::size_t scan_ = 0;
    bool quoted_ = false;
    int number_ = 0;
    bool finished_ = false;
};

} // namespace tavix::importer
