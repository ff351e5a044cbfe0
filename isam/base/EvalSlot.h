// A value one compiled step writes and the next reads, apart from the
// tree's nodes: a whole number held inline, or a text as a view into the
// record's bytes, a constant's bytes or the slot's own buffer, which is
// kept from record to record so that a text built for each record reuses
// its storage. Size is the size the node holding the value would carry
// (texts count their terminator), which joined texts are checked by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

struct TEvalSlot {
    enum class TKind : uint8_t { Text, Whole };
    TKind Kind = TKind::Text;
    bool IsNull = false;
    int64_t Whole = 0; // zero for a NULL, as a NULL node's bytes read
    std::string_view Text; // empty for a NULL
    int32_t Size = 1;
    std::string Buffer;

    void SetText(std::string_view text, bool isNull)
    {
        Text = text;
        IsNull = isNull;
        Size = static_cast<int32_t>(text.size() + 1);
    }
    void SetWhole(int64_t value, bool isNull)
    {
        Whole = isNull ? 0 : value;
        IsNull = isNull;
    }
};

} // namespace tarn
