// errno values grouped by the engine error a caller reports for them.
#include "isam/base/OSErrors.h"

#include "isam/base/EngineErrors.h"

#include <cerrno>

namespace tarn {

int LastOSError() { return GetLastOSError(); }

int LastSocketError() { return GetLastSocketError(); }

int16_t MapErrnoToEngineCode(int osError)
{
    switch (osError) {
    case ENOENT:
    case ENOTDIR:
        return TARN_OSENOENT;
    case EMFILE:
    case ENFILE:
        return TARN_OSEMFILE;
    // Permission refusals, read-only media and held share or region locks
    // (the sharing violation of the engine's share modes is EBUSY).
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    // A name that matches two files differing only in case.
    case ENOTUNIQ:
        return TARN_OSEACCES;
    case EBADF:
        return TARN_OSEBADF;
    case ENOMEM:
        return TARN_OSENOMEM;
    case ENODEV:
    case ENXIO:
        return TARN_OSENODEV;
    case EXDEV:
        return TARN_OSENOTSAM;
    default:
        return TARN_OSUNKNOWN;
    }
}

int16_t MapOSErrorCode() { return MapErrnoToEngineCode(LastOSError()); }

} // namespace tarn
