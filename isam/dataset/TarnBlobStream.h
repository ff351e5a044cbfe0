// TTarnBlobStream: the stream the framework reads and writes a blob field of
// an engine dataset through, piece by piece, on the record its state buffer
// holds. Binary blobs pass as bytes; memo text is UTF-8 outside and the
// table's code page inside, so a memo stream works on the converted text and
// writes it back, whole, as the writer ends.
#pragma once

#include "platform/db/BlobStream.h"

#include <cstdint>
#include <string>

namespace tarn {

class TTarnDataSet;

class TTarnBlobStream : public tavix::db::TBlobStream {
public:
    TTarnBlobStream(tavix::db::TField* field, tavix::db::TBlobStreamMode mode);
    ~TTarnBlobStream() override;

    // Memo text is checked against the code page as it is written, so a
    // character the table cannot hold is refused at once.
    int64_t Write(const void* buffer, int64_t count) override;

protected:
    int64_t ReadBlob(int64_t offset, void* buffer, int64_t count) override;
    void WriteBlob(int64_t offset, const void* buffer, int64_t count) override;
    void ResizeBlob(int64_t size) override;
    int64_t BlobSize() override;

private:
    void OpenEngineBlob();
    int64_t BlobSizeOfEngine();
    [[noreturn]] void RaiseFieldCode(int code) const;
    void StoreText();

    TTarnDataSet* dataSet_;
    uint8_t* record_ = nullptr;
    uint16_t fieldNo_ = 0;
    bool engineOpen_ = false;
    bool text_ = false;
    // Memo streams: the UTF-8 text, and whether it must go back.
    std::string textImage_;
    bool textChanged_ = false;
    // The start of a character whose last bytes the next write brings.
    std::string pendingText_;
};

} // namespace tarn
