// Conversion between UTF-8 (the text of the whole program) and the 8-bit
// Windows and OEM code pages that file formats and tables store, and the
// pages of the user's locale. The tables come from ICU's converters. Text a
// code page cannot hold is refused by default, or replaced by '?'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix::sys {

struct CodePageTable;

// What happens to a character the target cannot hold (or, reading, a byte
// that stands for no character, or text that is not valid UTF-8).
enum class TUnmappable {
    umRaise,      // raise EConvertError naming the character and the code page
    umSubstitute  // write '?' in its place
};

// Windows 874, 1250..1258, OEM 437, 850, 720, 737, 775, 852, 857, 862, 866
// and the double-byte 932, 936, 949, 950, in that order.
const std::vector<int>& SupportedCodePages();
bool IsSupportedCodePage(int codePage);
// 932, 936, 949 and 950: a lead byte and a trail byte make most characters.
bool IsDoubleByteCodePage(int codePage);

// The Windows ("ANSI") and OEM code pages of a locale name as LANG holds it
// ("ru_RU.UTF-8", "sr_RS@latin", "C"): 1252 and 437 for a language without
// a page of its own, for "C", "POSIX" and the empty name.
int AnsiCodePageOfLocale(std::string_view locale);
int OemCodePageOfLocale(std::string_view locale);
// The pages of the user's locale, named by the first set of LC_ALL, LC_CTYPE
// and LANG.
int SystemAnsiCodePage();
int SystemOemCodePage();

// A converter for one code page. Cheap to make; the tables behind it are
// built once per process and shared, read-only, by every thread.
class CodePageConverter {
public:
    // Raises EConvertError for a code page outside SupportedCodePages().
    explicit CodePageConverter(int codePage, TUnmappable mode = TUnmappable::umRaise);
    int CodePage() const { return codePage_; }
    TUnmappable Mode() const { return mode_; }

    // Whether text of ASCII characters alone is the same bytes in the page.
    bool KeepsAscii() const;
    // UTF-8 text to the code page's bytes.
    std::string FromUtf8(std::string_view utf8) const;
    // The code page's bytes to UTF-8 text.
    std::string ToUtf8(std::string_view bytes) const;

private:
    int codePage_;
    TUnmappable mode_;
    const CodePageTable* table_;
};

std::string Utf8ToCodePage(std::string_view utf8, int codePage,
                           TUnmappable mode = TUnmappable::umRaise);
std::string CodePageToUtf8(std::string_view bytes, int codePage,
                           TUnmappable mode = TUnmappable::umRaise);

// One code point appended to a UTF-8 text.
void AppendUtf8(std::string& out, char32_t c);

} // namespace tavix::sys
