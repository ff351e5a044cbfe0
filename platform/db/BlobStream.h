// The blob stream base: reading and writing one blob field of the record a
// dataset's state buffer holds, piece by piece, at a position of its own.
// It checks the mode against the field and the dataset's state, keeps the
// position and the modified flag, and announces the change to the field's
// links once, when the writer is done; a dataset supplies the four steps
// that reach its blob storage.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/db/Stream.h"

namespace tavix::db {

class TDataSet;
class TField;

class TBlobStream : public TStream {
public:
    // A modified stream tells the dataset that the field changed.
    ~TBlobStream() override;

    // From Position; past the end nothing is read.
    int64_t Read(void* buffer, int64_t count) override;
    // At Position; a gap past the end is filled with zero bytes. Raises on
    // a stream opened for reading.
    int64_t Write(const void* buffer, int64_t count) override;
    // Positions below 0 become 0; positions past the end are kept.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Cuts or extends (with zero bytes) the blob to the size.
    void SetSize(int64_t size) override;
    // Cuts the blob at Position; at or past the end nothing changes.
    void Truncate();
    int64_t GetBlobSize();

    TField* Field() const { return field_; }
    TDataSet* DataSet() const { return dataSet_; }
    TBlobStreamMode Mode() const { return mode_; }
    // False when the dataset had no record to read (an empty dataset): the
    // stream is then empty.
    bool Opened() const { return opened_; }
    bool Modified() const { return modified_; }

protected:
    // Writing modes need a field that is not read-only and a dataset in
    // edit or insert state; both raise otherwise.
    TBlobStream(TField* field, TBlobStreamMode mode);
    // The concrete stream calls this once it reaches the blob; the write
    // mode starts by emptying it.
    void BlobOpened();

    virtual int64_t ReadBlob(int64_t offset, void* buffer, int64_t count) = 0;
    virtual void WriteBlob(int64_t offset, const void* buffer, int64_t count) = 0;
    virtual void ResizeBlob(int64_t size) = 0;
    virtual int64_t BlobSize() = 0;

private:
    void CheckWriting() const;

    TField* field_;
    TDataSet* dataSet_;
    TBlobStreamMode mode_;
    bool opened_ = false;
    bool modified_ = false;
    int64_t position_ = 0;
};

} // namespace tavix::db
