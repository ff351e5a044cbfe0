// Values of the line-based interchange formats kept on their line.

#include "export/KVESheetText.h"

#include "export/ValueTexts.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"

#include <charconv>
#include <cmath>

namespace tavix::exporter {

// Prepares values for line-based sheet formats: texts are escaped so they stay on one line, and
// numbers, dates and times become doubles with a kind. SheetNumber picks the kind from the cell
// type and takes the value from the field, or parses the text when the field is missing or null.
// SheetNumberText then writes such a double as text.
void EscapeSylkText(const std::string& text, std::string& result)
{
    // ESC, blank, colon: the byte 0x0A in the format's three-byte escapes.
    static const char kLineFeed[] = "\x1B :";
    result.clear();
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // CR LF counts as one break, so the LF is skipped here.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            result += kLineFeed;
        } else if (c == '\n') {
            result += kLineFeed;
        } else {
            result += c;
            // "A;B" becomes "A;;B".
            if (c == ';')
                result += c;
        }
    }
}

// Returns snNone for a text cell and then leaves value untouched, so the caller must check the
// kind before using it.
TSheetNumberKind SheetNumber(tavix::db::TField* field, TCellType cellType, const std::string& text, bool asText,
                             double& value)
{
    if (asText || text.empty())
        return TSheetNumberKind::snNone;
    TSheetNumberKind kind = TSheetNumberKind::snNone;
    switch (cellType) {
    case TCellType::ctInteger:
    case TCellType::ctDouble:
    case TCellType::ctCurrency: kind = TSheetNumberKind::snNumber; break;
    case TCellType::ctDate: kind = TSheetNumberKind::snDate; break;
    case TCellType::ctDateTime: kind = TSheetNumberKind::snDateTime; break;
    case TCellType::ctTime: kind = TSheetNumberKind::snTime; break;
    default: return TSheetNumberKind::snNone;
    }
    if (field && !field->IsNull()) {
        value = kind == TSheetNumberKind::snNumber ? field->AsFloat() : double(field->AsDateTime());
        return kind;
    }
    tavix::sys::TDateTime moment = 0;
    switch (kind) {
    case TSheetNumberKind::snNumber: {
        // NaN serves as the failure mark, because a readable text may hold any ordinary number,
        // zero included.
        const double parsed = ParseFloat(text, std::nan(""));
        if (std::isnan(parsed))
            return TSheetNumberKind::snNone;
        value = parsed;
        return kind;
    }
    case TSheetNumberKind::snTime:
        if (!tavix::sys::TryStrToTime(text, moment))
            return TSheetNumberKind::snNone;
        value = moment;
        return kind;
    // Dates and date-times share one parser.
    default:
        if (!tavix::sys::TryStrToDateTime(text, moment))
            return TSheetNumberKind::snNone;
        value = moment;
        return kind;
    }
}

std::string SheetNumberText(double value)
{
    // The shortest form of a double takes at most 24 characters, so the buffer is large enough.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace tavix::exporter
