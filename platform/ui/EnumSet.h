// The set types of the windows' options and button sets: a bit set over a
// scoped enumeration, so `{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}` reads as in the
// library and membership is one test.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tavix::ui {

// Holds enumerations of at most 64 values.
template <typename E>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> items)
    {
        for (E item : items)
            bits_ |= Bit(item);
    }
    constexpr bool Contains(E item) const { return (bits_ & Bit(item)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr EnumSet& Include(E item) { bits_ |= Bit(item); return *this; }
    constexpr EnumSet& Exclude(E item) { bits_ &= ~Bit(item); return *this; }
    constexpr bool operator==(const EnumSet&) const = default;

private:
    static constexpr std::uint64_t Bit(E item) { return std::uint64_t{1} << static_cast<int>(item); }
    std::uint64_t bits_ = 0;
};

} // namespace tavix::ui
