// What the markup writers share: the charset name a page declares, texts
// turned into the declared code page with character references for what it
// lacks, and names made valid as XML names.
#pragma once

#include "platform/sys/CodePages.h"

#include <optional>
#include <string>

namespace tavix::exporter {

// The code point of UTF-8 text at i, advancing i past it; -1 (one byte
// consumed) where the bytes are no well-formed UTF-8.
long NextCodePoint(const std::string& text, std::size_t& i);

// The name a document declares for a code page ("windows-1252", "Shift_JIS").
std::string CharsetName(int codePage);

// UTF-8 to the bytes of one code page (65001: UTF-8 itself); a character the
// page lacks becomes "&#N;", bytes that are no UTF-8 the replacement
// character's reference.
class TKVEMarkupEncoder {
public:
    explicit TKVEMarkupEncoder(int codePage);
    int CodePage() const { return codePage_; }
    std::string Encode(const std::string& utf8) const;

private:
    int codePage_;
    std::optional<tavix::sys::CodePageConverter> converter_;
};

// A valid XML name: characters a name cannot hold become "_", and a name
// that cannot start as it stands gets a leading "_". Blank, percent sign and
// parentheses therefore always become "_".
std::string ValidXMLName(const std::string& text);

// "--" cannot stand in a comment and "-" cannot end one: the text is split
// with blanks so a comment holding it closes only where the writer closes it.
std::string CommentText(const std::string& text);

} // namespace tavix::exporter
