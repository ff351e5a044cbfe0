// Values of the line-based interchange formats kept on their line.

#include "export/KVESheetText.h"

namespace tavix::exporter {

void FlattenLineBreaks(const std::string& text, char doubled, std::string& result)
{
    result.clear();
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            result += ' ';
        } else if (c == '\n') {
            result += ' ';
        } else {
            result += c;
            if (doubled != '\0' && c == doubled)
                result += c;
        }
    }
}

} // namespace tavix::exporter
