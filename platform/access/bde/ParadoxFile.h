// Paradox tables through pxlib, loaded by soname: fields, records and their
// .MB blobs read, records changed and added through the library; a table
// with blobs is written anew, beside itself, for each change.
#pragma once

#include "platform/access/bde/DbfFile.h"

#include <functional>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

namespace tavix::access::bde {

struct TParadoxField {
    std::string Name;
    int Type = 0;     // the library's field type code
    int Length = 0;
    bool IsText() const { return Type == 0x01; }   // the library's alpha type
};

class TParadoxFile {
public:
    static std::string& LibraryName();   // "libpx.so.0"; tests may change it

    static std::unique_ptr<TParadoxFile> Open(const std::string& fileName, bool readOnly);
    // A new table with the fields (the library's type codes), replacing a
    // file of that name, open for appending; blobs go into a new .MB file.
    static std::unique_ptr<TParadoxFile> Create(const std::string& fileName,
                                                const std::vector<TParadoxField>& fields, int codePage);
    ~TParadoxFile();
    TParadoxFile(const TParadoxFile&) = delete;
    TParadoxFile& operator=(const TParadoxFile&) = delete;

    const std::string& FileName() const;
    const std::vector<TParadoxField>& Fields() const { return fields_; }
    int FieldIndex(const std::string& name) const;
    int RecordCount() const;
    // The primary key: the first KeyFields().size() fields, kept in the .PX
    // file named by PrimaryIndexName() (empty when there is none beside it).
    std::vector<std::string> KeyFields() const;
    const std::string& PrimaryIndexName() const { return primaryIndexName_; }
    // Cells as the dBase codec gives them: text, numbers as text, dates "YYYYMMDD".
    TDbfValue Get(int record, int field) const;
    // Every change is in the file, its header counting the records, once
    // the call returns.
    void Put(int record, int field, const TDbfValue& value);
    void PutRecord(int record, const std::vector<std::pair<int, TDbfValue>>& cells);
    void Append(const std::vector<TDbfValue>& values);
    void Delete(int record);
    // Puts the changes made so far in the file: the library keeps records
    // and the header's count in memory until it closes the table, so the
    // table is closed and opened again; a table open for a change of the
    // grid is then sound on disk for other programs and after a crash.
    void Flush();
    // Drops what the library holds in memory (the header's count and block
    // list) and reads the table again as it is on disk now.
    void Refresh();
    // Every record's bytes as stored, in the table's order, read straight
    // from the file's block chain: what another program wrote a moment ago
    // included, whatever this handle read before.
    std::vector<std::string> RecordsOnDisk() const;
    // Whether a change since the last call put new files in the table's
    // place (a table with blob fields is written anew for each change), so
    // a lock held on the old file no longer covers it.
    bool TakeReplaced();
    // The descriptor its owner holds the table's lock on; a change that
    // writes the table anew first makes that lock exclusive. Without one,
    // the change takes an exclusive lock of its own for its duration.
    void UseLock(int fd);

    // Rewrites the table through the library without its deleted space, its
    // blobs into a new blob file and, for a keyed table, its primary index
    // into a new .PX: the new files are built beside the table and replace
    // it only once complete. A table with secondary index files is refused
    // (they would be left pointing at moved records).
    static void Pack(const std::string& fileName,
                     const std::function<void(std::string_view step)>& step = {});

    // The fields of a Paradox index file (.PX, .Xnn) as the library reads
    // them: the indexed fields, then what the index adds to them.
    static std::vector<std::string> IndexFileFields(const std::string& fileName);

private:
    TParadoxFile() = default;
    static std::unique_ptr<TParadoxFile> OpenFile(const std::string& fileName, bool readOnly,
                                                  bool readPrimaryIndex);
    // Writes the table anew beside itself with `count` rows, closes this
    // handle and puts the new files in the old ones' places; the new files
    // are removed and nothing replaced when anything fails before that.
    void RewriteFiles(int count, const std::function<std::vector<TDbfValue>(int)>& row,
                      const std::function<void(std::string_view)>& step);
    std::string ReadBlob(int record, int field) const;
    void CheckWritable() const;
    bool NeedsRewrite() const;
    void RewriteWith(int record, const std::vector<TDbfValue>& changed);
    void Reopen(const std::string& name);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<TParadoxField> fields_;
    bool readOnly_ = true;
    int codePage_ = 1252;
    int keyFieldCount_ = 0;
    bool blobFileCreated_ = false;   // a blob file this object created, which the library can write
    bool replaced_ = false;
    int lockFd_ = -1;
    std::string primaryIndexName_;
};

} // namespace tavix::access::bde
