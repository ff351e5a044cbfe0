// One-byte delimiters and qualifiers are split by a byte-wise route; its
// positions are those of the general splitter, kept here as it stood, for
// lines made of every mix of delimiters, qualifiers, doubled qualifiers,
// blanks and multi-byte characters, short and longer than the blocks it
// passes over at once, under every one-byte setting and none.
#include "import/KVI2TXT.h"

#include <gtest/gtest.h>

#include <random>

namespace tavix::importer::test {
namespace {

bool At(std::string_view text, std::size_t index, std::string_view token)
{
    return !token.empty() && index < text.size() && text.size() - index >= token.size() &&
           text.compare(index, token.size(), token) == 0;
}

bool EndsAt(std::string_view text, std::size_t end, std::string_view token)
{
    return !token.empty() && end >= token.size() && end <= text.size() &&
           text.compare(end - token.size(), token.size(), token) == 0;
}

// The general splitter, every token compared as text at every byte.
TTextFieldPositions GeneralSplit(std::string_view delimiter, std::string_view qualifier, std::string_view line)
{
    TTextFieldPositions positions;
    const std::size_t length = line.size();
    bool quoted = false;
    std::size_t rawStart = 1;
    std::size_t i = 0;
    while (i < length) {
        const bool isQualifier = At(line, i, qualifier);
        if (isQualifier)
            quoted = !quoted;
        const bool isDelimiter = !isQualifier && At(line, i, delimiter);
        const std::size_t step = isQualifier ? qualifier.size() : isDelimiter ? delimiter.size() : 1;
        const bool last = i + step >= length;
        if ((isDelimiter && !quoted) || last) {
            const std::size_t rawEnd = last && !isDelimiter ? length : i;
            TTextFieldPos field;
            field.Start = int(rawStart);
            if (At(line, rawStart - 1, qualifier)) {
                field.Start += int(qualifier.size());
                field.Qualified = true;
            } else if (At(line, rawStart - 1, delimiter)) {
                field.Start += int(delimiter.size());
            }
            field.End = int(rawEnd);
            if (EndsAt(line, rawEnd, qualifier))
                field.End -= int(qualifier.size());
            positions.push_back(field);
            rawStart = rawEnd + 1;
            if (At(line, rawStart - 1, delimiter))
                rawStart += delimiter.size();
        }
        i += step;
    }
    if (EndsAt(line, length, delimiter))
        positions.push_back({int(length) + 1, int(length) + 1, false});
    return positions;
}

std::string Shown(const TTextFieldPositions& positions)
{
    std::string out;
    for (const TTextFieldPos& field : positions)
        out += std::to_string(field.Start) + "-" + std::to_string(field.End) + (field.Qualified ? "q " : " ");
    return out;
}

TEST(PipelineSpeedSplitBytes, OneByteTokensSplitAsTheGeneralSplitterDoes)
{
    const std::pair<const char*, const char*> settings[] = {
        {",", "\""}, {";", "'"}, {"\t", "\""}, {" ", "\""}, {",", ""}, {"", "\""}, {"", ""}, {",", ","},
    };
    // Pieces a line is made of: the usual tokens, doubled ones, blanks, and
    // characters of two and three bytes.
    const char* pieces[] = {",", ";", "\t", " ", "\"", "\"\"", "'", "a", "bc", "12", "\xC3\xA9", "\xE2\x82\xAC", ""};
    std::mt19937 random(93);
    std::vector<std::string> lines = {"", ",", "\"", "\"\"", ",,", "a,", ",a", "\"a,b\"", "\"a\"\"b\",c", "a\"b,c"};
    for (int n = 0; n < 4000; ++n) {
        std::string line;
        const int count = int(random() % 12);
        for (int k = 0; k < count; ++k)
            line += pieces[random() % std::size(pieces)];
        lines.push_back(line);
    }
    // Lines long enough to be passed over in blocks, with tokens at every
    // place of a block.
    for (int n = 0; n < 1500; ++n) {
        std::string line;
        const int count = 20 + int(random() % 120);
        for (int k = 0; k < count; ++k)
            line += pieces[random() % std::size(pieces)];
        lines.push_back(line);
    }
    for (const auto& [delimiter, qualifier] : settings)
        for (const std::string& line : lines) {
            TTextFieldPositions positions;
            SplitTextRecord(nullptr, false, delimiter, qualifier, line, positions);
            ASSERT_EQ(Shown(positions), Shown(GeneralSplit(delimiter, qualifier, line)))
                << "line [" << line << "] delimiter [" << delimiter << "] qualifier [" << qualifier << "]";
        }
}

} // namespace
} // namespace tavix::importer::test
