// Helpers of the value engine tests: typed nodes and work buffers built from
// plain values, and a run of Debian's python3 (datetime, decimal) as the
// independent oracle for day numbers and exact decimal results.
#pragma once

#include "isam/base/ExpToken.h"
#include "isam/base/Rounding.h"
#include "isam/base/ValueStorage.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarn::test::values {

using TNodePtr = std::unique_ptr<TExpToken>;

inline TNodePtr MakeNode(TEngineDataType type, int32_t size, TEngineSubType subType = TEngineSubType::estNone)
{
    auto node = std::make_unique<TExpToken>();
    node->DataType = type;
    node->SubType = subType;
    node->SetValueSize(size);
    return node;
}

template <typename T>
TNodePtr MakeValue(TEngineDataType type, T value, TEngineSubType subType = TEngineSubType::estNone)
{
    auto node = MakeNode(type, static_cast<int32_t>(sizeof(T)), subType);
    WriteNodeValue(*node, value);
    return node;
}

inline TNodePtr Whole(TEngineDataType type, int64_t value)
{
    switch (type) {
    case TEngineDataType::edtSmallInt: return MakeValue(type, static_cast<int16_t>(value));
    case TEngineDataType::edtWord: return MakeValue(type, static_cast<uint16_t>(value));
    case TEngineDataType::edtInteger: return MakeValue(type, static_cast<int32_t>(value));
    default: return MakeValue(type, value);
    }
}

inline TNodePtr Float(double value) { return MakeValue(TEngineDataType::edtFloat, value); }
inline TNodePtr Boolean(int16_t value) { return MakeValue(TEngineDataType::edtBoolean, value); }
inline TNodePtr Date(int32_t dayNumber) { return MakeValue(TEngineDataType::edtDate, dayNumber); }
inline TNodePtr Time(int32_t msecs) { return MakeValue(TEngineDataType::edtTime, msecs); }
inline TNodePtr Stamp(double msecs) { return MakeValue(TEngineDataType::edtTimeStamp, msecs); }

inline TNodePtr Bcd(int64_t currencyCount, uint8_t scale)
{
    auto node = MakeValue(TEngineDataType::edtBCD, CurrencyToBcd(scale, Currency::FromRaw(currencyCount)));
    node->Scale = scale;
    return node;
}

// A string node sized for its text (Size counts the terminator), or a memo.
inline TNodePtr Text(const std::string& text, TEngineDataType type = TEngineDataType::edtString)
{
    auto node = MakeNode(type, static_cast<int32_t>(text.size()) + 1,
                         type == TEngineDataType::edtBlob ? TEngineSubType::estMemo : TEngineSubType::estNone);
    std::copy(text.begin(), text.end(), node->Value.begin());
    return node;
}

inline TNodePtr Null(TEngineDataType type, int32_t size)
{
    auto node = MakeNode(type, size);
    node->IsNull = 1;
    return node;
}

inline int64_t CountOf(const TExpToken& node) { return ReadBcdCurrency(node).Raw(); }

// A work buffer holding one value at its start.
template <typename T>
TValueBuffer BufferOf(T value)
{
    TValueBuffer buffer{};
    WriteStored(buffer.data(), value);
    return buffer;
}

inline TValueBuffer TextBuffer(const std::string& text)
{
    TValueBuffer buffer{};
    std::copy(text.begin(), text.end(), buffer.begin());
    return buffer;
}

inline TValueBuffer BcdBuffer(int64_t currencyCount, uint8_t scale)
{
    return BufferOf(CurrencyToBcd(scale, Currency::FromRaw(currencyCount)));
}

inline std::string BufferText(const TValueBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

inline bool AllZero(const TValueBuffer& buffer)
{
    for (uint8_t b : buffer)
        if (b != 0)
            return false;
    return true;
}

// Runs a python script with Debian's python3 and returns its standard output;
// empty when python3 is missing.
inline std::string RunPython(const std::string& script)
{
    return tavix::test::RunPython({"-c", script}).Output;
}

inline bool PythonPresent() { return access("/usr/bin/python3", X_OK) == 0; }

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tarn::test::values
