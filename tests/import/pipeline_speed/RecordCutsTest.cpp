// The text reader and the field values pass over plain bytes eight at a time
// and copy runs instead of single bytes. What they give is what the byte-by-
// byte forms, kept here as they stood, give: records of sources made of every
// mix of separators (CR, LF, CR LF, several bytes), qualifiers (doubled, left
// open, separators inside), blank records and multi-byte characters, at every
// offset of a word and across the reader's blocks; field texts with doubled
// qualifiers; names compared without regard to case.
#include "import/ByteSearch.h"
#include "import/KVI2TXT.h"
#include "import/TextChars.h"
#include "import/TextRecordReader.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tavix::importer::test {
namespace {

// The index must not lie past the end of the text, because the unsigned subtraction would wrap and
// the size test would pass. An empty token matches anywhere, so the callers rule out empty
// qualifiers and separators first.
bool TokenAt(std::string_view text, std::size_t index, std::string_view token)
{
    return text.size() - index >= token.size() && text.compare(index, token.size(), token) == 0;
}

// Number counts the record's place in the source, skipped blank records included, so it can run
// ahead of the record's place in the list.
struct Record {
    int Number = 0;
    std::string Text;
    bool operator==(const Record&) const = default;
};

// Number and text go into one string, so a failed comparison prints both lists readably and a
// wrong number fails as surely as a wrong text.
std::string Shown(const std::vector<Record>& records)
{
    std::string out;
    for (const Record& record : records)
        out += std::to_string(record.Number) + ":[" + record.Text + "] ";
    return out;
}

// The records of a whole text, looked at byte by byte: a qualifier turns
// quoting over, a separator outside quotes ends a record.
std::vector<Record> GeneralCut(std::string_view text, const std::string& separator, const std::string& qualifier,
                               bool skipBlank)
{
    std::vector<Record> records;
    int number = 0;
    auto take = [&](std::size_t begin, std::size_t end) {
        // The count goes up before the blank test, so a skipped record still uses its number:
        // "a\n\nb" cut at "\n" with blanks skipped gives 1:[a] 3:[b].
        ++number;
        bool blank = true;
        // An empty record counts as blank, since the loop has nothing to look at. The cast matters
        // where char is signed: bytes from 0x80 up would be negative there and pass for blanks.
        for (std::size_t i = begin; i < end && blank; ++i)
            blank = static_cast<unsigned char>(text[i]) <= 0x20;
        if (!(skipBlank && blank))
            records.push_back({number, std::string(text.substr(begin, end - begin))});
    };
    std::size_t start = 0;
    bool quoted = false;
    // Without a separator no cut is made, and the whole text falls through to the last take as one
    // record.
    if (!separator.empty())
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != separator[0] && !(!qualifier.empty() && c == qualifier[0]))
                continue;
            // The qualifier is handled before the separator, so the quoting state is up to date
            // when a cut is decided. A doubled qualifier turns the state over twice and leaves it
            // as it was.
            if (!qualifier.empty() && TokenAt(text, i, qualifier))
                quoted = !quoted;
            if (!quoted && c == separator[0] && TokenAt(text, i, separator)) {
                take(start, i);
                start = i + separator.size();
                // The loop's own increment then lands on the first byte of the next record. For
                // "\r\n" at 5, start becomes 7 and i becomes 6, so the LF is not looked at again.
                i = start - 1;
                quoted = false;
            }
        }
    // Trailing 0x1A and 0x1B bytes are dropped from the last record alone, and the bound at start
    // keeps the loop out of records already taken. "a\x1A\x1A" gives the single record "a".
    std::size_t end = text.size();
    while (end > start && (text[end - 1] == '\x1A' || text[end - 1] == '\x1B'))
        --end;
    // A text that ends in a separator gets no empty record after it, and an empty text gives no
    // records.
    if (end > start)
        take(start, end);
    return records;
}

// Runs the real reader over the bytes through either of its two calls, NextView or Next, and
// collects the results in the same form as GeneralCut.
std::vector<Record> ReaderCut(const std::string& bytes, const std::string& separator, const std::string& qualifier,
                              bool skipBlank, bool views)
{
    std::istringstream stream(bytes);
    TTextSourceFormat format;
    format.Separator = separator;
    format.Qualifier = qualifier;
    format.SkipBlank = skipBlank;
    // The test texts are UTF-8 and the expected records are their raw bytes, so the reader is told
    // the same code page.
    format.CodePage = kUtf8CodePage;
    TTextRecordReader reader(stream, format);
    std::vector<Record> records;
    int number = 0;
    if (views) {
        std::string_view record;
        // The view is copied into the list before the reader is called again, so the result does
        // not depend on how long a view stays valid.
        while (reader.NextView(record, number))
            records.push_back({number, std::string(record)});
    } else {
        std::string record;
        while (reader.Next(record, number))
            records.push_back({number, record});
    }
    return records;
}

TEST(PipelineSpeedRecordCuts, TheReaderCutsAsTheByteByByteScanDoes)
{
    // Besides the usual pairs there are a two-byte separator of equal bytes, a two-byte qualifier,
    // no qualifier and no separator.
    const std::pair<const char*, const char*> settings[] = {
        {"\r\n", "\""}, {"\r", "\""}, {"\n", "'"}, {"\r\n", ""}, {";;", "\""}, {"\n", "\xC2\xA7"}, {"", "\""},
    };
    // CR and LF are also pieces of their own, so half separators turn up, and a CR LF can arise
    // from two neighbouring pieces.
    const char* pieces[] = {"\r\n", "\r", "\n", "\"", "\"\"", "'", ",", ";", " ", "a", "bcdefghij", "12345",
                            "\xC3\xA9", "\xE2\x82\xAC", "\xC2\xA7", "\x1A"};
    // A fixed seed, with plain remainders in place of library distributions, yields the same texts
    // on every run, so a failure can be repeated.
    std::mt19937 random(17);
    // Short cases picked by hand. The last one, cut at CR LF, has four records, the first three
    // blank, so skipping blanks must give just 4:[x].
    std::vector<std::string> texts = {"", "\r\n", "\"", "a\r\nb", "\"a\r\nb\"\r\nc", "a\x1A\x1A", "\r\n\r\n  \r\nx"};
    for (int n = 0; n < 600; ++n) {
        std::string text;
        const int count = int(random() % 40);
        for (int k = 0; k < count; ++k)
            text += pieces[random() % std::size(pieces)];
        texts.push_back(text);
    }
    // A source longer than the reader's first blocks, so records and
    // characters are cut by block ends.
    std::string big;
    // The 0 to 11 filler bytes after each piece keep shifting where separators and qualifiers fall
    // within a word and a block.
    for (int n = 0; n < 3000; ++n)
        big += std::string(pieces[random() % std::size(pieces)]) + std::string(random() % 12, 'x');
    texts.push_back(big);
    for (const auto& [separator, qualifier] : settings)
        for (bool skipBlank : {false, true})
            for (const std::string& text : texts) {
                // The expected records are worked out once and serve both ways of reading, so Next
                // and NextView are also held to each other.
                const std::vector<Record> expected = GeneralCut(text, separator, qualifier, skipBlank);
                for (bool views : {false, true})
                    ASSERT_EQ(Shown(ReaderCut(text, separator, qualifier, skipBlank, views)), Shown(expected))
                        << "text [" << text << "] separator [" << separator << "] qualifier [" << qualifier
                        << "] skip blank " << skipBlank << " views " << views;
            }
}

TEST(PipelineSpeedRecordCuts, BytesAreFoundAtEveryOffsetOfAWord)
{
    // Lengths up to 20 cover two whole words of eight bytes and a tail of four. When at equals
    // length the byte is absent, and the search must return length.
    for (std::size_t length = 0; length <= 20; ++length)
        for (std::size_t at = 0; at <= length; ++at)
            for (std::size_t from = 0; from <= length; ++from) {
                std::string text(length, 'x');
                if (at < length)
                    text[at] = '\x80';
                // A match before from does not count: with length 20 and the byte at 9, a search
                // from 9 gives 9 and a search from 10 gives 20.
                const std::size_t expected = at >= from && at < length ? at : length;
                EXPECT_EQ(FindEitherByte(text.data(), from, length, '\x80', ','), expected);
                EXPECT_EQ(FindEitherByte(text.data(), from, length, ',', '\x80'), expected);
                EXPECT_EQ(FindEitherByte(text.data(), from, length, '\x80', '\x80'), expected);
                // A byte one above or below the one looked for is no match.
                EXPECT_EQ(FindEitherByte(text.data(), from, length, '\x7F', '\x81'), length);
            }
}

TEST(PipelineSpeedRecordCuts, BlockMasksMarkEachByteAndEachQuotedStretch)
{
    std::mt19937 random(41);
    // NUL, 0x80 and 0xFF stand beside the bytes looked for, so zero and high-bit bytes must leave
    // the masks alone.
    const char bytes[] = {'"', '\r', '\n', 'a', '\x80', '\xFF', '\0'};
    for (int n = 0; n < 500; ++n) {
        char text[64];
        for (char& c : text)
            c = bytes[random() % std::size(bytes)];
        const TByteMasks masks = MatchBytes64(text, '\r', '"');
        const uint64_t parity = PrefixParity(masks.B);
        bool inside = false;
        for (int k = 0; k < 64; ++k) {
            // The state turns before the comparison, so an opening quote counts as inside and a
            // closing one as outside: for "a"b, with both quotes in the text, the parity bits from
            // bit 0 are 1, 1, 0, 0.
            inside ^= text[k] == '"';
            ASSERT_EQ((masks.A >> k) & 1, uint64_t(text[k] == '\r')) << k;
            ASSERT_EQ((masks.B >> k) & 1, uint64_t(text[k] == '"')) << k;
            ASSERT_EQ((parity >> k) & 1, uint64_t(inside)) << k;
        }
    }
}

// A field's text as it was made, a byte at a time.
std::string GeneralValue(std::string_view line, const TTextFieldPos& field, std::string_view qualifier)
{
    // Start and End count from 1 and both are included, so 3 to 5 takes three bytes from offset 2.
    // End is held to the line's length, and a Start beyond it means an empty field.
    const int end = std::min<int>(field.End, int(line.size()));
    if (field.Start < 1 || field.Start > end)
        return {};
    std::string_view value = line.substr(std::size_t(field.Start - 1), std::size_t(end - field.Start + 1));
    if (!field.Qualified || qualifier.empty())
        return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        if (TokenAt(value, i, qualifier)) {
            out.append(qualifier);
            i += qualifier.size();
            // The second qualifier of a pair is passed over, while a lone one stays. Three in a
            // row therefore give two: one for the pair and one for the last.
            if (i < value.size() && TokenAt(value, i, qualifier))
                i += qualifier.size();
        } else {
            out += value[i++];
        }
    }
    return out;
}

TEST(PipelineSpeedRecordCuts, FieldTextsKeepOneOfEachDoubledQualifier)
{
    // The last pair shares its first byte, so telling delimiter from qualifier takes the second
    // byte too.
    const std::pair<const char*, const char*> settings[] = {{",", "\""}, {";", "'"}, {",", ""}, {"\xC2\xA4", "\xC2\xA7"}};
    const char* pieces[] = {",", ";", "\"", "\"\"", "\"\"\"", "'", "''", "a", "bc", "\xC3\xA9", "\xC2\xA7",
                            "\xC2\xA7\xC2\xA7", "\xC2\xA4", ""};
    std::mt19937 random(29);
    for (const auto& [delimiter, qualifier] : settings)
        for (int n = 0; n < 3000; ++n) {
            std::string line;
            const int count = int(random() % 14);
            for (int k = 0; k < count; ++k)
                line += pieces[random() % std::size(pieces)];
            TTextFieldPositions positions;
            // Both value functions get the positions found here, so this test compares how a text
            // is taken from a field and not how the line is split.
            SplitTextRecord(nullptr, false, delimiter, qualifier, line, positions);
            for (const TTextFieldPos& field : positions)
                ASSERT_EQ(TextFieldValue(line, field, qualifier), GeneralValue(line, field, qualifier))
                    << "line [" << line << "] qualifier [" << qualifier << "]";
        }
}

TEST(PipelineSpeedRecordCuts, NamesCompareAsTheirUpperCasesDo)
{
    const char* names[] = {"", "a", "A", "name", "NAME", "Name 12", "NAMEX", "nam", "\xC3\xA9t\xC3\xA9",
                           "\xC3\x89T\xC3\x89", "\xC4\xB1" "d", "ID", "\xC5\xBF" "um", "SUM", "sum\xC3\xA9",
                           "SUM\xC3\x89", "name\xFF", "NAME\xFF", "s", "\xC5\xBF"};
    for (const char* a : names)
        for (const char* b : names)
            EXPECT_EQ(SameTextUnicode(a, b), UnicodeUpper(a) == UnicodeUpper(b)) << "[" << a << "] [" << b << "]";
}

} // namespace
} // namespace tavix::importer::test
