// TTarnDataSet: an engine cursor (TDataCursor) behind the dataset framework.
// The framework owns the buffer ring, the states, the fields and the events;
// this class supplies the steps it leaves to a concrete dataset: the record
// buffer layout (engine record, calculated fields, record information,
// bookmark), fetching, field values in the framework's native form (text
// turned between UTF-8 and the table's code page), editing with record
// locks, filters as cursor filters, key ranges, Locate and Lookup, bookmarks,
// blobs and block reads. The table and query components derive from it.
#pragma once

#include "platform/db/DataSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TDataCursor;
class TFilter;
class TExpToken;
class TTarnBlobStream;

class TTarnDataSet : public tavix::db::TDataSet {
public:
    using TFieldType = tavix::db::TFieldType;
    using TField = tavix::db::TField;
    using TRecordBuffer = tavix::db::TRecordBuffer;
    using TVariantArray = tavix::db::TVariantArray;
    using Variant = tavix::db::Variant;

    // The largest record buffer the layout accepts.
    static constexpr int64_t MaxBufferSize = 64 * 1024 * 1024;

    TTarnDataSet();
    ~TTarnDataSet() override;

    TDataCursor* Cursor() const { return cursor_; }
    bool AutoDisplayLabels() const { return autoDisplayLabels_; }
    void SetAutoDisplayLabels(bool value);
    bool CopyOnAppend() const { return copyOnAppend_; }
    void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }
    int32_t DefaultReadAhead() const { return defaultReadAhead_; }

    // The framework's operations this dataset serves itself.
    bool IsSequenced() override;
    bool GetFieldData(const TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    bool GetFieldDataByNumber(int fieldNo, void* buffer) override;
    void SetStateFieldValue(tavix::db::TDataSetState state, TField* field, const Variant& value) override;
    bool IsIndexField(const TField* field) override;
    bool BookmarkValid(const tavix::db::TBookmark& bookmark) override;
    std::unique_ptr<tavix::db::TStream> CreateBlobStream(TField* field, tavix::db::TBlobStreamMode mode) override;
    int64_t GetBlobFieldData(int fieldNo, std::string& data) override;
    void SetFilter(const std::string& text) override;
    void SetFiltered(bool value) override;
    void SetFilterOptions(tavix::db::TFilterOptions options) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    void SetBlockReadSize(int value) override;
    void Post() override;
    void Cancel() override;
    void DataEvent(tavix::db::TDataEvent event, intptr_t info) override;

    // Record layout, for the blob stream and tests.
    int RecordSize() const { return recordSize_; }
    int BufferSize() const { return bufferSize_; }
    int RecordInfoOffset() const { return recordInfoOffset_; }
    int BookmarkOffset() const { return bookmarkOffset_; }
    int IndexKeyFieldCount() const { return indexKeyFieldCount_; }
    // The table's text code page (1252 for language 0).
    int CodePage() const { return codePage_; }

    // Key ranges for the table component's master link and the callers of
    // ranges: the i-th key field of the current index takes the i-th value.
    void SetKeyRangeFromValues(const std::vector<TField*>& fields);
    bool ApplyKeyRange();
    bool ResetKeyRange();
    void SwitchToIndex(const std::string& indexName);
    TField* GetIndexKeyField(int position);
    void AssignIndexKeyField(int position, TField* source);

    // Which way the last Locate or Lookup went (for tests and benchmarks).
    enum class TLocatePath { lpNone, lpCurrentIndex, lpLookupCursor, lpFilter };
    TLocatePath LastLocatePath() const { return lastLocatePath_; }

    // Text between UTF-8 and the table's code page; refused characters raise
    // EDatabaseError naming the field (or the filter) and the character.
    std::string ToTableText(const std::string& utf8, const std::string& fieldName) const;
    std::string FromTableText(const std::string& bytes) const;

protected:
    friend class TTarnBlobStream;

    // Steps of the framework.
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void OpenCursor() override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    tavix::db::TGetResult GetRecord(TRecordBuffer buffer, tavix::db::TGetMode mode, bool doCheck) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalGotoBookmark(const tavix::db::TBookmark& bookmark) override;
    void GetBookmarkData(TRecordBuffer buffer, tavix::db::TBookmark& data) override;
    void SetBookmarkData(TRecordBuffer buffer, const tavix::db::TBookmark& data) override;
    tavix::db::TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, tavix::db::TBookmarkFlag flag) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalDelete() override;
    void InternalCancel() override;
    void InternalEdit() override;
    void InternalRefresh() override;
    void InternalHandleException() override;
    int CompareBookmarkData(const tavix::db::TBookmark& first, const tavix::db::TBookmark& second) override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void SetRecNoImpl(int value) override;
    bool GetCanModify() override { return canModify_; }
    void ClearCalcFields(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override;
    void DoOnNewRecord() override;
    bool LocateRecord(const std::string& keyFields, const TVariantArray& keyValues, tavix::db::TLocateOptions options,
                      bool moveTo) override;
    bool FindRecord(bool restart, bool goForward) override;
    bool GetOldValueBuffer(TRecordBuffer& buffer) override;
    bool GetKeyBuffer(TRecordBuffer& buffer) override;
    bool GetBlockReadBuffer(TRecordBuffer& buffer) override;
    int GetNextRecords() override;
    int GetPriorRecords() override;
    void BlockReadNext() override;

    // Introduced steps.
    // Opens the engine cursor; nullptr here. A cursor the dataset owns is kept
    // in ownedCursor_, one that belongs to a statement is only borrowed.
    virtual TDataCursor* CreateEngineCursor();
    virtual void FreeEngineCursor();
    virtual void FreeLookupCursor() {}
    virtual TDataCursor* GetLookupCursor(const std::string&, bool) { return nullptr; }
    virtual void ApplyMasterRange() {}
    // Copies master values into a new record before OnNewRecord.
    virtual void PrepareNewRecordValues() {}
    void ApplyDisplayLabels();
    void ApplyFieldOrigins();
    void ReadIndexInfo();
    void ComputeBufferLayout();
    // Adds the definition of one cursor field ("%s_%d" for repeated names).
    void AddFieldDefFromDescriptor(const uint8_t* descriptor, bool required, int fieldNo);
    // Reading a cursor's field definitions into FieldDefs.
    void LoadFieldDefsFrom(TDataCursor& cursor);
    // Raises the engine code with the text as extra context.
    [[noreturn]] void RaiseCursorCode(int code, const std::string& extra) const;
    void DropFilterHandles();
    // Field names and texts of a closed table read through a temporary cursor.
    void UseCodePageOf(uint16_t languageId);

    // The engine cursor; owned through ownedCursor_ unless it belongs to a
    // statement.
    TDataCursor* cursor_ = nullptr;
    std::unique_ptr<TDataCursor> ownedCursor_;
    bool AppliedRangeSet() const;

private:
    // Key buffers: a modified flag, three spare bytes, the field count, then
    // an engine record.
    enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiAppliedStart, kiAppliedEnd, kiSaved, KeyBufferCount };
    static constexpr int KeyHeaderSize = 8;

    uint8_t* KeyRecord(int index) { return keyBuffers_[size_t(index)].data() + KeyHeaderSize; }
    void ClearKeyBuffer(int index);
    int32_t& KeyFieldCount(int index);
    uint8_t& KeyModified(int index) { return keyBuffers_[size_t(index)][0]; }
    // A key of the current index from a key buffer: its leading fields, then
    // the lowest (or highest) bytes of the order for the rest.
    std::vector<uint8_t> BuildBoundKey(const uint8_t* record, int fieldCount, bool highest) const;
    void WriteEngineValue(TField* field, uint8_t* record, const void* native);
    bool ReadEngineValue(int fieldNo, const uint8_t* record, void* destination, const TField* field);
    uint8_t* CalcSlot(TRecordBuffer buffer, const TField* field) const;
    // The buffer's record number; its place in the buffer need not be
    // aligned, so it is copied, never referred to.
    int32_t RecordSequence(TRecordBuffer buffer) const;
    void SetRecordSequence(TRecordBuffer buffer, int32_t sequence) const;
    uint8_t& RecordFlag(TRecordBuffer buffer) const;

    // Filters.
    TFilter* AddExpressionFilter(const std::string& text, tavix::db::TFilterOptions options);
    TFilter* AddCallbackFilter();
    void ActivateFilters();
    void DeactivateFilters();
    void ReplaceFilter(TFilter*& handle, TFilter* replacement);
    void ChangeFilterText(const std::string& text, tavix::db::TFilterOptions options);
    static bool FilterRecordHandler(void* owner, TDataCursor& cursor, const uint8_t* record, int32_t recordNumber);

    // Locate.
    bool IndexServesFields(const std::vector<TField*>& fields, bool caseInsensitive) const;
    bool SeekWithIndex(TDataCursor& search, const std::vector<TField*>& fields, const TVariantArray& values,
                       tavix::db::TLocateOptions options, TRecordBuffer work);
    TFilter* BuildLocateFilter(const std::vector<TField*>& fields, const TVariantArray& values,
                               tavix::db::TLocateOptions options);
    void StoreLocateValue(TExpToken& comparison, TExpToken& constant, bool partial, const Variant& value,
                          const TField& field);
    void EndKeyEditing(bool post);

    std::unique_ptr<tavix::db::TStream> OpenBlobStream(TField* field, tavix::db::TBlobStreamMode mode);

    TFilter* exprFilter_ = nullptr;
    TFilter* callbackFilter_ = nullptr;
    std::array<uint16_t, 16> indexFieldNumbers_{};
    bool indexCaseInsensitive_ = false;
    bool canModify_ = false;
    uint16_t indexKeyLength_ = 0;
    std::vector<uint8_t> oldRecordBuffer_;
    std::array<std::vector<uint8_t>, KeyBufferCount> keyBuffers_;
    int keyBufferIndex_ = -1;
    int indexKeyFieldCount_ = 0;
    int recordSize_ = 0;
    int bookmarkOffset_ = 0;
    int recordInfoOffset_ = 0;
    int bufferSize_ = 0;
    int keySize_ = 0;
    int32_t blockCapacity_ = 0;
    int32_t blockIndex_ = 0;
    int32_t blockCount_ = 0;
    int32_t blockTotal_ = 0;
    std::vector<uint8_t> blockBuffer_;
    bool autoDisplayLabels_ = false;
    bool copyOnAppend_ = false;
    int32_t defaultReadAhead_ = 1;
    int codePage_ = 1252;
    // Whether the page stores ASCII text as its UTF-8 bytes (1252 does).
    bool keepsAscii_ = true;
    TLocatePath lastLocatePath_ = TLocatePath::lpNone;
    // The bookmark of the record current when an insert began (CopyOnAppend).
    std::vector<uint8_t> copySource_;
};

} // namespace tarn
