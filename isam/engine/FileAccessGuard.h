// Brackets a seek and its transfer with the shared file's access section:
// all openers of one shared file share one position.
#pragma once

#include "isam/base/FileHandler.h"

namespace tarn {

class TFileAccessGuard {
public:
    explicit TFileAccessGuard(TFileHandler& handler) : handler_(handler) { handler_.BeginAccess(); }
    ~TFileAccessGuard() { handler_.EndAccess(); }
    TFileAccessGuard(const TFileAccessGuard&) = delete;
    TFileAccessGuard& operator=(const TFileAccessGuard&) = delete;

private:
    TFileHandler& handler_;
};

} // namespace tarn
