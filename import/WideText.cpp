// Reading and converting the importers' UTF-16 text.
#include "import/WideText.h"

#include <QString>

namespace tavix::importer {

std::u16string LittleEndianUtf16(std::string_view bytes)
{
    // Integer division fixes the length first: five bytes give two units, so index 2 * i + 1 stays
    // inside bytes.
    std::u16string text(bytes.size() / 2, u'\0');
    // The uint8_t casts keep bytes from 0x80 up from being sign-extended into the high half.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return text;
}

std::string WideToUtf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

} // namespace tavix::importer
