// A text assembled piece by piece in a buffer on the stack and made a
// std::string once at the end. The number and date routines run for every
// cell a grid shows or an export writes; a string grown by appends allocates
// (or reserves more than its small buffer) and copies on the way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tavix::sys {

// Gives a string another text, in the room it keeps, from bytes outside it.
// assign provides for bytes taken from the string itself as well, which
// costs a short text more than its copy does.
inline void AssignText(std::string& text, const char* bytes, size_t length)
{
    text.clear();
    text.append(bytes, length);
}

// Whether two texts are the same. The texts compared for every value (a
// picture against the ones kept, the settings' separators and designators)
// are a few characters each: compared inline, without a call per text, as
// words that overlap rather than byte by byte.
template <typename Word>
inline bool SameWord(const char* x, const char* y)
{
    Word left;
    Word right;
    std::memcpy(&left, x, sizeof left);
    std::memcpy(&right, y, sizeof right);
    return left == right;
}

inline bool SameText(const std::string& a, const std::string& b)
{
    const size_t length = a.size();
    if (length != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (length >= 8) {
        for (size_t at = 0; at + 8 < length; at += 8)
            if (!SameWord<uint64_t>(x + at, y + at)) return false;
        return SameWord<uint64_t>(x + length - 8, y + length - 8);
    }
    if (length >= 4) return SameWord<uint32_t>(x, y) && SameWord<uint32_t>(x + length - 4, y + length - 4);
    if (length >= 2) return SameWord<uint16_t>(x, y) && SameWord<uint16_t>(x + length - 2, y + length - 2);
    return length == 0 || *x == *y;
}

class TextBuilder {
public:
    TextBuilder() = default;
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void Append(char ch)
    {
        if (size_ < kLocal)
            local_[size_++] = ch;
        else
            Spill(&ch, 1);
    }
    void Append(const char* text, size_t length)
    {
        if (size_ + length <= kLocal) {
            std::memcpy(local_ + size_, text, length);
            size_ += length;
        } else {
            Spill(text, length);
        }
    }
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    void Append(size_t count, char ch)
    {
        for (size_t i = 0; i < count; ++i)
            Append(ch);
    }

    std::string Take()
    {
        if (size_ == kSpilled)
            return std::move(spilled_);
        return std::string(local_, size_);
    }
    // The text into a string that keeps its room when it is large enough.
    void AssignTo(std::string& text)
    {
        if (size_ == kSpilled)
            text = std::move(spilled_);
        else
            AssignText(text, local_, size_);
    }

private:
    // A text longer than the buffer (a picture of many placeholders, long
    // literals) goes on in a string of its own.
    void Spill(const char* text, size_t length)
    {
        if (size_ != kSpilled) {
            spilled_.assign(local_, size_);
            size_ = kSpilled;
        }
        spilled_.append(text, length);
    }

    static constexpr size_t kLocal = 120;
    // size_ while the text lives in spilled_: never below kLocal, so every
    // append after the spill takes the spilling branch.
    static constexpr size_t kSpilled = static_cast<size_t>(-1) / 2;
    size_t size_ = 0;
    char local_[kLocal];
    std::string spilled_;
};

} // namespace tavix::sys
