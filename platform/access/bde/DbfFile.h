// dBase and FoxPro tables with their memo files, read and written by our own
// code. Every number taken from a file is checked against the file's size
// before it is used, so a damaged or hostile table fails with a clear error.
#pragma once

#include "platform/sys/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::access::bde {

class EDbfError : public tavix::sys::Exception {
public:
    using tavix::sys::Exception::Exception;
};

// A change refused because another program holds the record or the table's
// header, or changed or deleted the record since this one read it.
class EDbfConflict : public EDbfError {
public:
    using EDbfError::EDbfError;
};

enum class TDbfKind { dBase3, dBase4, dBase7, FoxPro, VisualFoxPro };

struct TDbfField {
    std::string Name;
    char Type = 'C';
    int Length = 0;
    int Decimals = 0;
    bool Nullable = false;   // Visual FoxPro only
    int Offset = 0;          // within the record, the deletion flag at 0
    int NullBit = -1;
};

// A cell: absent for NULL or an empty memo; text is UTF-8, numbers are their
// text, dates "YYYYMMDD", date-times "YYYYMMDDhhmmss", logicals "T" or "F".
using TDbfValue = std::optional<std::string>;

// The code page named by a language-driver byte (0 when none is known).
int CodePageOfLanguageDriver(uint8_t ldid);
uint8_t LanguageDriverOfCodePage(int codePage);

class TDbfFile {
public:
    static std::unique_ptr<TDbfFile> Open(const std::string& fileName, bool readOnly);
    static void Create(const std::string& fileName, TDbfKind kind,
                       const std::vector<TDbfField>& fields, int codePage);
    ~TDbfFile();

    const std::string& FileName() const { return fileName_; }
    TDbfKind Kind() const { return kind_; }
    int CodePage() const { return codePage_; }
    size_t BufferedBytes() const { return data_.size() + memo_.size(); }
    const std::vector<TDbfField>& Fields() const { return fields_; }
    int FieldIndex(std::string_view name) const;   // -1 when absent
    uint32_t RecordCount() const { return recordCount_; }
    bool HasMemoFile() const { return !memoName_.empty(); }
    const std::string& MemoFileName() const { return memoName_; }
    // The table's header marks a production index file (.MDX / .CDX).
    bool HeaderNamesIndexFile() const { return indexFlag_; }

    bool IsDeleted(uint32_t record) const;
    TDbfValue Get(uint32_t record, int field) const;

    // Record changes: the record is first compared with the file, and one
    // another program changed or deleted since it was read is refused, so
    // no one's change is overwritten unseen. PutRecord writes all its cells
    // or none.
    void Put(uint32_t record, int field, const TDbfValue& value);
    void PutRecord(uint32_t record, const std::vector<std::pair<int, TDbfValue>>& cells);
    void SetDeleted(uint32_t record, bool deleted);
    // Adds the record after the last one on disk, records other programs
    // added included, and counts it in the header in the same step.
    uint32_t Append(const std::vector<TDbfValue>& values);
    void Empty();
    // Writes the record count and the date of the last change; the count is
    // never written lower than the one on disk.
    void Close();

    // A record held from the start of an edit to its post or cancel: other
    // programs of ours are refused it meanwhile ("Record locked by another
    // user."). Lock also refuses a record changed since it was read.
    void LockRecord(uint32_t record);
    void UnlockRecord(uint32_t record);

private:
    class HeaderLock;
    class RecordLock;
    friend void PackDbf(const std::string&, const std::function<void(std::string_view)>&);
    TDbfFile() = default;
    void Load(bool readOnly);
    void LoadMemo();
    std::string ReadMemo(uint64_t block, bool& binary) const;
    uint64_t WriteMemo(std::string_view bytes);
    std::string Encode(const TDbfField& f, const TDbfValue& value);
    void WriteRecord(uint32_t record);
    void CheckWritable() const;
    // Under the header lock: takes in the records other programs appended.
    void SyncRecordCount();
    void WriteHeader(uint32_t count);
    // Refuses a record whose bytes on disk differ from those read.
    void CheckUnchanged(uint32_t record) const;
    bool TryRangeLock(uint64_t at, bool lock) const;
    const uint8_t* Record(uint32_t record) const;

    std::string fileName_;
    std::string memoName_;
    TDbfKind kind_ = TDbfKind::dBase3;
    int codePage_ = 1252;
    bool readOnly_ = true;
    bool dirty_ = false;
    bool indexFlag_ = false;
    uint32_t recordCount_ = 0;
    uint32_t headerLength_ = 0;
    uint32_t recordSize_ = 0;
    int nullFlagsField_ = -1;
    std::vector<TDbfField> fields_;
    std::vector<uint8_t> data_;   // the whole table file
    mutable std::vector<uint8_t> memo_;   // the whole memo file, read again when others add to it
    int fd_ = -1;                 // the table, open for the locks and the compare reads
    int headerLocks_ = 0;
    std::set<uint32_t> lockedRecords_;
    uint32_t memoBlockSize_ = 512;
};

// Drops deleted records and rewrites the memo file. The new files are built
// in the table's folder and replace the old ones only once complete; `step`
// is called at each stage (tests inject failures through it).
void PackDbf(const std::string& fileName,
             const std::function<void(std::string_view step)>& step = {});

} // namespace tavix::access::bde
