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

// Last operating-system and socket error numbers of the calling thread,
// recorded by the layer that saw the failing call (errno taken right there,
// before any clean-up call can change it) and stored with the next raised error.
void SetLastOSError(int osError);
int GetLastOSError();
void SetLastSocketError(int socketError);
int GetLastSocketError();

// Message text of a code with its placeholders still unfilled ("" if unknown).
std::string GetEngineErrorText(int16_t code);

// Stores the context and throws ETarnEngineError; never returns.
[[noreturn]] void RaiseEngineError(int16_t code, const EngineErrorContext& context = {});
// The same with the seven context texts in their fixed order.
[[noreturn]] void RaiseEngineError(int16_t code, const std::string& server, const std::string& user,
                                   const std::string& database, const std::string& table,
                                   const std::string& field, const std::string& index,
                                   const std::string& extra);

// Context of the last raised error by kind: 0 server, 1 user, 2 database,
// 3 table, 4 field, 5 index, 6 extra text, 7 OS error and 8 socket error as
// decimal text; any other kind gives "".
std::string GetEngineErrorContext(int kind);

} // namespace tarn
