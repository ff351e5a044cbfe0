// The engine's error codes and the routine that raises them: the code and its
// context texts are kept as the context of the last engine error, then an
// ETarnEngineError carrying "Tarn Engine Error # <code> <message>" is thrown.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

enum : int16_t {
    TARN_READERR = 9217,
    TARN_WRITEERR = 9218,
    TARN_INVALIDFILTER = 10051,
    TARN_OSENOENT = 11010,
    TARN_OSEMFILE = 11012,
    TARN_OSEACCES = 11013,
    TARN_OSEBADF = 11014,
    TARN_OSENOMEM = 11016,
    TARN_OSENODEV = 11023,
    TARN_OSENOTSAM = 11025,
    TARN_OSUNKNOWN = 11047,
    TARN_SQLPARSE = 11949,
    TARN_COMPRESS = 15001,
    TARN_UNCOMPRESS = 15002,
};

// Context texts of an engine error, in the order the error routine takes them.
struct EngineErrorContext {
    std::string Server{}, User{}, Database{}, Table{}, Field{}, Index{}, Extra{};
};

// Last operating-system and socket error numbers, recorded by the layer that
// saw the failing call and stored with the next raised error.
void SetLastOSError(int osError);
int GetLastOSError();
void SetLastSocketError(int socketError);

// Message text of a code with its placeholders still unfilled ("" if unknown).
std::string GetEngineErrorText(int16_t code);

// Stores the context and throws ETarnEngineError; never returns.
[[noreturn]] void RaiseEngineError(int16_t code, const EngineErrorContext& context = {});

} // namespace tarn
