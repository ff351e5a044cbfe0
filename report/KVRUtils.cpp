// The report family's shared utility routines.
#include "report/KVRUtils.h"

#include "platform/sys/StrConv.h"
#include "platform/sys/TempFiles.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <unistd.h>

#include <cstdint>
#include <set>

namespace tavix::report {

// Turns user input and report values into checked or printable text for edits, numbers, page
// selections, markup and file names. The routines keep no state between calls, so their order does
// not matter. Padding counts characters rather than bytes. Unreadable numbers give the caller's
// default, and page numbers past the end are dropped without an error.
void SetNumericEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    // The edit is the validator's parent and deletes it with itself. The pattern also accepts an
    // empty text.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

double StrToFloatDefault(const std::string& text, double defaultValue)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return defaultValue;
    double value = 0;
    return sys::TryStrToFloat(text, value) ? value : defaultValue;
}

namespace {

// Counted in characters, so a UTF-8 text is padded to the width it shows.
std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    // UTF-8 continuation bytes start with the bits 10 and are skipped, so a two-byte letter such
    // as é (C3 A9) counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string PadWith(const std::string& text, int width, char pad)
{
    const std::size_t length = CharacterCount(text);
    // Tested before the subtraction below, which is unsigned and would wrap for a text longer than
    // the width.
    if (width <= 0 || length >= static_cast<std::size_t>(width))
        return text;
    return std::string(static_cast<std::size_t>(width) - length, pad) + text;
}

} // namespace

std::string PadLeft(const std::string& text, int width)
{
    return PadWith(text, width, ' ');
}

std::string PadZero(const std::string& text, int width)
{
    return PadWith(text, width, '0');
}

std::string VariantToText(const sys::Variant& value, const std::string& floatFlag)
{
    using sys::TVarType;
    if (!floatFlag.empty()) {
        switch (value.VarType()) {
        case TVarType::varSmallint:
        case TVarType::varInteger:
        case TVarType::varShortInt:
        case TVarType::varByte:
        case TVarType::varWord:
        case TVarType::varLongWord:
        case TVarType::varInt64:
        case TVarType::varSingle:
        case TVarType::varDouble:
        case TVarType::varCurrency:
        case TVarType::varDate:
            return sys::FloatToStr(value.AsDouble());
        default:
            break;
        }
    }
    return sys::VarToStr(value);
}

void ParsePageRange(const std::string& text, int lastPage, std::vector<std::string>& list)
{
    list.clear();
    std::set<int64_t> pages;
    // Digits beyond the last page only make the number larger: saturate there.
    const int64_t ceiling = static_cast<int64_t>(lastPage > 0 ? lastPage : 0) + 1;
    const auto add = [&](int64_t page) {
        if (page <= lastPage)
            pages.insert(page);
    };

    int64_t number = 0;
    bool inRun = false;
    int64_t rangeStart = 0;  // 0: none remembered
    bool rangeOpen = false;
    // Runs when the digits of a number end. In 5-8 the 5 is added and 6 remembered; the dash opens
    // the range, and 8 adds itself, then 6 and 7. The start is then forgotten, so the second dash
    // in 1-3-5 opens nothing.
    const auto endRun = [&] {
        add(number);
        if (rangeOpen) {
            // With last page 10, 8-999 saturates at 11, which is dropped, and 9 and 10 are added.
            // A reversed 8-5 adds just its two ends.
            const int64_t last = std::min<int64_t>(number - 1, lastPage);
            for (int64_t page = rangeStart; page <= last; ++page)
                add(page);
            rangeStart = 0;
            rangeOpen = false;
        } else {
            rangeStart = number + 1;
        }
        number = 0;
        inRun = false;
    };

    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = std::min<int64_t>(number * 10 + (c - '0'), ceiling);
            inRun = true;
            continue;
        }
        if (inRun)
            endRun();
        if (c == '-' && rangeStart != 0)
            rangeOpen = true;
    }
    if (inRun)
        endRun();

    for (int64_t page : pages)
        list.push_back(std::to_string(page));
}

std::string EscapeMarkup(const std::string& text)
{
    // One pass over the source only, so the ampersands written here are not escaped again.
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': result += "&quot;"; break;
        case '&': result += "&amp;"; break;
        case '\'': result += "&apos;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '\t': result += "&#9;"; break;
        case '\r': result += "&#13;"; break;
        case '\n': result += "&#10;"; break;
        default: result += c; break;
        }
    }
    return result;
}

std::string MakeTempFileName(const std::string& folder, const std::string& extension)
{
    std::string path;
    // The file stays on disk after the descriptor is closed, which keeps its name taken for the
    // caller.
    const int fd = sys::CreateExclusiveFile(folder, "KVR", extension, path);
    ::close(fd);
    return path;
}

} // namespace tavix::report
