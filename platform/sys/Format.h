// The printf-like Format of the class library: "%[index:][-][width][.prec]type"
// with d u x e f g n m p s, "*" taking width or precision from the arguments.
#pragma once

#include "platform/sys/Currency.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::sys {

// One argument of Format: an integer, a float, a Currency, a text or a pointer.
class FormatArg {
public:
    enum class Kind { Integer, Int64, Float, Currency, String, Pointer };

    FormatArg(int value) : kind_(Kind::Integer), integer_(value) {}
    FormatArg(unsigned value) : kind_(Kind::Int64), integer_(value) {}
    FormatArg(long value) : kind_(Kind::Int64), integer_(value) {}
    FormatArg(long long value) : kind_(Kind::Int64), integer_(value) {}
    FormatArg(unsigned long value) : kind_(Kind::Int64), integer_(static_cast<int64_t>(value)) {}
    FormatArg(double value) : kind_(Kind::Float), real_(value) {}
    FormatArg(Currency value) : kind_(Kind::Currency), currency_(value) {}
    FormatArg(const char* value) : kind_(Kind::String), text_(value) {}
    FormatArg(std::string_view value) : kind_(Kind::String), text_(value) {}
    FormatArg(const std::string& value) : kind_(Kind::String), text_(value) {}
    FormatArg(const void* value) : kind_(Kind::Pointer), integer_(static_cast<int64_t>(reinterpret_cast<uintptr_t>(value))) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    Currency currency() const { return currency_; }
    const std::string& text() const { return text_; }

private:
    Kind kind_;
    int64_t integer_ = 0;
    double real_ = 0;
    Currency currency_;
    std::string text_;
};

// Errors (EConvertError): "Format '<format>' invalid or incompatible with
// argument" and "No argument for format '<format>'".
std::string Format(const std::string& format, const std::vector<FormatArg>& args);
inline std::string Format(const std::string& format, std::initializer_list<FormatArg> args)
{
    return Format(format, std::vector<FormatArg>(args));
}

} // namespace tavix::sys
