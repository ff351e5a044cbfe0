// The table of engine error codes: each code's name, string-table id and
// English message with the saved context texts that fill its placeholders,
// and the routines that turn a code into its message, its name, or an
// exception back into a code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>

namespace tarn {

// Kinds of the saved error context: the seven texts, then the operating
// system's and the socket layer's error numbers as decimal text.
enum TEngineErrorContextKind : uint8_t {
    eckServer = 0,
    eckUser = 1,
    eckDatabase = 2,
    eckTable = 3,
    eckField = 4,
    eckIndex = 5,
    eckExtra = 6,
    eckOSError = 7,
    eckSocketError = 8,
};

struct TEngineErrorEntry {
    uint16_t Code;
    const char* Name;
    uint16_t TextId;    // 0: the code has no text of its own
    const char* Text;   // nullptr when TextId is 0; "%s" marks a placeholder
    uint8_t PlaceholderCount;
    std::array<uint8_t, 3> Placeholders; // context kinds, in placeholder order
};

// Text of the codes without one of their own and of codes outside the table.
extern const char* const UnknownEngineErrorText;
// Messages are short strings cut by one more character, so that they fit a
// 255-byte buffer with their terminating zero.
constexpr size_t MaxEngineErrorMessage = 254;

// Every code, in ascending order.
std::span<const TEngineErrorEntry> EngineErrorTable();
// The entry of a code; nullptr for a code outside the table.
const TEngineErrorEntry* FindEngineError(uint16_t code);

// The message of a code with its placeholders filled from `context` (called
// with a context kind), cut to MaxEngineErrorMessage bytes without splitting
// a UTF-8 sequence.
std::string FormatEngineErrorMessage(uint16_t code, const std::function<std::string(uint8_t kind)>& context);
// The same with the context saved by the last raised engine error.
std::string GetEngineErrorMessage(uint16_t code);
// The code's name ("TARN_KEYVIOL"); "" for a code outside the table.
std::string GetEngineErrorName(uint16_t code);
// The code an engine exception carries; TARN_OSUNKNOWN for any other exception.
uint16_t GetEngineErrorCode(const std::exception& error);

} // namespace tarn
