// The dataset base on an engine cursor: opening and closing, the record
// buffer layout, field definitions, fetching, field values in the
// framework's native form, editing and record numbers. Filters, ranges,
// Locate, bookmarks, blobs and block reads are TarnDataSetSearch.cpp.
#include "isam/dataset/TarnDataSet.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorTable.h"
#include "isam/base/LocaleTable.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TypeMaps.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tarn {

using namespace tavix::db;
using tavix::sys::CodePageConverter;

namespace {

// Used together with FieldNo() > 0 to pick the fields that have an engine descriptor to take a
// label or origin from.
bool IsDataKind(const TField& field)
{
    return field.FieldKind() == TFieldKind::fkData || field.FieldKind() == TFieldKind::fkInternalCalc ||
           field.FieldKind() == TFieldKind::fkAggregate;
}

} // namespace

// InternalOpen hands this value to the cursor as its normal read-ahead; GetNextRecords and
// GetPriorRecords raise it only while they run.
TTarnDataSet::TTarnDataSet() { defaultReadAhead_ = 1; }

TTarnDataSet::~TTarnDataSet()
{
    // Virtual calls made from here no longer reach a derived class, so a class that overrides
    // CloseCursor has to close in its own destructor, as TTarnDBDataSet does.
    BeginDestroy();
    try {
        Close();
    } catch (...) {
    }
}

void TTarnDataSet::SetAutoDisplayLabels(bool value)
{
    if (value == autoDisplayLabels_)
        return;
    autoDisplayLabels_ = value;
    ApplyDisplayLabels();
}

// Turns an engine code into an exception that names the cursor's table; without a cursor the table
// name stays empty. The extra text is cut to 255 bytes.
void TTarnDataSet::RaiseCursorCode(int code, const std::string& extra) const
{
    EngineErrorContext context;
    if (cursor_)
        context.Table = cursor_->TableName;
    context.Extra = extra.substr(0, 255);
    RaiseEngineError(static_cast<uint16_t>(code), context);
}

// --- Text ---

std::string TTarnDataSet::ToTableText(const std::string& utf8, const std::string& fieldName) const
{
    // The whole text is converted in one go; the walk through its characters below is paid for
    // only after a failure.
    try {
        return CodePageConverter(codePage_).FromUtf8(utf8);
    } catch (const tavix::sys::EConvertError&) {
        // Name the first character the page refuses.
        size_t at = 0;
        while (at < utf8.size()) {
            // A character is its lead byte plus the continuation bytes (10xxxxxx) that follow. For
            // "aé€" the starts are 0, 1 and 3, and the pieces are 1, 2 and 3 bytes long.
            size_t next = at + 1;
            while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80)
                ++next;
            const std::string character = utf8.substr(at, next - at);
            try {
                CodePageConverter(codePage_).FromUtf8(character);
            } catch (const tavix::sys::EConvertError&) {
                // An empty field name marks text that belongs to no field, and selects the filter
                // message.
                if (fieldName.empty())
                    DatabaseErrorFmt(texts::SFilterCharacter, {character, std::to_string(codePage_)}, Name());
                DatabaseErrorFmt(texts::SCharacterNotStored, {fieldName, character, std::to_string(codePage_)},
                                 Name());
            }
            at = next;
        }
        // Reached when no single character could be blamed, for example with an empty text; the
        // first error then goes on unchanged.
        throw;
    }
}

std::string TTarnDataSet::FromTableText(const std::string& bytes) const
{
    // A byte the page does not define reads as "?" rather than failing a
    // whole fetch.
    return CodePageConverter(codePage_, tavix::sys::TUnmappable::umSubstitute).ToUtf8(bytes);
}

// --- Buffers ---

void TTarnDataSet::ComputeBufferLayout()
{
    // A buffer holds the engine record, the calculated fields, 8 bytes of record info and the
    // bookmark, in that order. With a record of 100, calculated fields of 20 and a key of 12, the
    // info starts at 120, the bookmark at 128 and the total is 140. The limit is tested before the
    // sums are narrowed to int.
    recordSize_ = cursor_ ? int(cursor_->RecordBufferSize) : 0;
    keySize_ = cursor_ ? cursor_->GetKeySize() : 0;
    // Sizes are worked out in 64 bits: wide calculated text fields must not
    // wrap the offsets round.
    const int64_t infoOffset = int64_t(recordSize_) + CalcFieldsSize();
    const int64_t total = infoOffset + 8 + keySize_;
    if (total > MaxBufferSize)
        DatabaseErrorFmt(texts::SBufferTooLarge, {Name(), std::to_string(total), std::to_string(MaxBufferSize)},
                         Name());
    recordInfoOffset_ = int(infoOffset);
    bookmarkOffset_ = recordInfoOffset_ + 8;
    bufferSize_ = int(total);
    SetBookmarkSize(keySize_);
}

// The trailing parentheses zero the memory, so calculated fields start out as null. The size comes
// from ComputeBufferLayout, which must have run first.
TRecordBuffer TTarnDataSet::AllocRecordBuffer() { return new uint8_t[size_t(bufferSize_)](); }

void TTarnDataSet::FreeRecordBuffer(TRecordBuffer& buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

// The number fills the first 4 bytes of the info area. It is copied with memcpy because the offset
// follows from the record and field sizes and need not be aligned.
int32_t TTarnDataSet::RecordSequence(TRecordBuffer buffer) const
{
    int32_t sequence;
    std::memcpy(&sequence, buffer + recordInfoOffset_, sizeof sequence);
    return sequence;
}

void TTarnDataSet::SetRecordSequence(TRecordBuffer buffer, int32_t sequence) const
{
    std::memcpy(buffer + recordInfoOffset_, &sequence, sizeof sequence);
}

// The bookmark flag is the byte right after the 4-byte record number.
uint8_t& TTarnDataSet::RecordFlag(TRecordBuffer buffer) const { return buffer[recordInfoOffset_ + 4]; }

// A slot is one presence byte followed by the value in native form; GetFieldData and SetFieldData
// both rely on this layout.
uint8_t* TTarnDataSet::CalcSlot(TRecordBuffer buffer, const TField* field) const
{
    return buffer + recordSize_ + field->Offset();
}

// Zeroing clears the presence bytes too, so every calculated field reads as null until it is set
// again.
void TTarnDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + recordSize_, 0, size_t(CalcFieldsSize()));
}

// A key buffer is a header of KeyHeaderSize bytes followed by a record image. Both are zeroed,
// then the cursor puts the image into its own cleared form.
void TTarnDataSet::ClearKeyBuffer(int index)
{
    std::vector<uint8_t>& key = keyBuffers_[size_t(index)];
    std::fill(key.begin(), key.end(), 0);
    if (cursor_)
        cursor_->ClearRecordBuffer(key.data() + KeyHeaderSize);
}

// The count lives at byte 4 of the key header. The reference points into the vector, so it must
// not be kept across InternalOpen or InternalClose, which refill or empty the buffer.
int32_t& TTarnDataSet::KeyFieldCount(int index)
{
    return *reinterpret_cast<int32_t*>(keyBuffers_[size_t(index)].data() + 4);
}

bool TTarnDataSet::GetOldValueBuffer(TRecordBuffer& buffer)
{
    buffer = oldRecordBuffer_.empty() ? nullptr : oldRecordBuffer_.data();
    return buffer != nullptr;
}

bool TTarnDataSet::GetKeyBuffer(TRecordBuffer& buffer)
{
    // An index of -1 means that no key buffer is in use.
    buffer = keyBufferIndex_ >= 0 ? KeyRecord(keyBufferIndex_) : nullptr;
    return buffer != nullptr;
}

bool TTarnDataSet::GetBlockReadBuffer(TRecordBuffer& buffer)
{
    // Block records are packed at recordSize_ bytes each, without calculated fields or record
    // info: with 100-byte records, index 3 starts at byte 300.
    buffer = blockBuffer_.empty() ? nullptr : blockBuffer_.data() + size_t(recordSize_) * size_t(blockIndex_);
    return buffer != nullptr;
}

// --- Opening and closing ---

void TTarnDataSet::OpenCursor()
{
    // The cursor has to be in place before the base class opens, because InternalOpen uses it
    // without a test.
    cursor_ = CreateEngineCursor();
    if (!cursor_)
        DatabaseError(texts::SHandleError, Name());
    TDataSet::OpenCursor();
}

void TTarnDataSet::CloseCursor()
{
    // The base closes first: InternalClose still needs cursor_ to drop the filters. Only then is
    // an owned cursor freed and the pointer cleared.
    TDataSet::CloseCursor();
    FreeEngineCursor();
    cursor_ = nullptr;
}

// The base class has no cursor of its own to offer; a class that does not override this gets
// SHandleError from OpenCursor.
TDataCursor* TTarnDataSet::CreateEngineCursor() { return nullptr; }

void TTarnDataSet::FreeEngineCursor()
{
    // Only a cursor held in ownedCursor_ is closed and destroyed; a borrowed one, such as a
    // statement's result cursor, is left to its owner.
    if (ownedCursor_) {
        if (ownedCursor_->Opened)
            ownedCursor_->CloseCursor(true);
        ownedCursor_.reset();
    }
}

void TTarnDataSet::InternalOpen()
{
    recordSize_ = int(cursor_->RecordBufferSize);
    SetBookmarkSize(cursor_->GetKeySize());
    canModify_ = !cursor_->ReadOnly;
    // The code page must be known before the field definitions are read, since their names are
    // converted from the table's text.
    UseCodePageOf(cursor_->LanguageId);
    FieldDefs().SetUpdated(false);
    InitFieldDefs();
    ReadIndexInfo();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    ApplyDisplayLabels();
    ApplyFieldOrigins();
    // The layout counts the calculated fields, so it waits until the fields are created and bound.
    // The old-value and key buffers below are sized from it.
    ComputeBufferLayout();
    oldRecordBuffer_.assign(size_t(bufferSize_), 0);
    for (int i = 0; i < KeyBufferCount; ++i) {
        keyBuffers_[size_t(i)].assign(size_t(recordSize_ + KeyHeaderSize), 0);
        ClearKeyBuffer(i);
    }
    cursor_->ReadAheadCount = defaultReadAhead_;
    cursor_->SetToBegin();
    // The range and the filters are set up on a cursor that already stands at the beginning. Both
    // filters are registered even while Filtered is off; only their activation depends on it.
    ApplyMasterRange();
    if (!Filter().empty())
        exprFilter_ = AddExpressionFilter(Filter(), FilterOptions());
    if (OnFilterRecord())
        callbackFilter_ = AddCallbackFilter();
    if (Filtered())
        ActivateFilters();
}

void TTarnDataSet::UseCodePageOf(uint16_t languageId)
{
    // A language without a code page falls back to 1252. keepsAscii_ decides whether
    // WriteEngineValue may skip the conversion of plain ASCII text.
    codePage_ = LanguageCodePage(languageId);
    if (codePage_ == 0)
        codePage_ = 1252;
    // A page without a converter leaves every text to ToTableText, which
    // reports it.
    try {
        keepsAscii_ = CodePageConverter(codePage_).KeepsAscii();
    } catch (const tavix::sys::EConvertError&) {
        keepsAscii_ = false;
    }
}

// Only forgets the handles. Where the cursor lives on, the filters must be dropped from it first,
// as InternalClose does.
void TTarnDataSet::DropFilterHandles()
{
    exprFilter_ = nullptr;
    callbackFilter_ = nullptr;
}

void TTarnDataSet::InternalClose()
{
    // A cursor of the dataset's own drops its filters when it closes; a
    // statement's result cursor outlives the dataset and goes back without
    // them, so the next run of the statement is not filtered.
    if (cursor_ && cursor_ != ownedCursor_.get()) {
        if (callbackFilter_)
            cursor_->DropFilter(callbackFilter_);
        if (exprFilter_)
            cursor_->DropFilter(exprFilter_);
    }
    DropFilterHandles();
    // The emptied buffers and the index of -1 make GetOldValueBuffer, GetKeyBuffer and
    // GetBlockReadBuffer answer false once the dataset is closed.
    for (auto& key : keyBuffers_)
        key.clear();
    oldRecordBuffer_.clear();
    blockBuffer_.clear();
    keyBufferIndex_ = -1;
    indexKeyFieldCount_ = 0;
    indexKeyLength_ = 0;
    canModify_ = false;
    indexCaseInsensitive_ = false;
}

void TTarnDataSet::ApplyDisplayLabels()
{
    // Switching the option off returns here, so labels set earlier stay as they are.
    if (!cursor_ || !autoDisplayLabels_)
        return;
    for (const auto& field : Fields()) {
        if (!IsDataKind(*field) || field->FieldNo() <= 0)
            continue;
        uint8_t bytes[FieldDescriptorSize];
        cursor_->GetFieldDescriptor(uint16_t(field->FieldNo()), bytes);
        const std::string description = TFieldDescriptor::FromBytes(bytes).FieldDescription.Get();
        // A field without a description keeps the label it has.
        if (!description.empty())
            field->SetDisplayLabel(FromTableText(description));
    }
}

void TTarnDataSet::ApplyFieldOrigins()
{
    if (!cursor_)
        return;
    for (const auto& field : Fields()) {
        if (!IsDataKind(*field) || field->FieldNo() <= 0)
            continue;
        uint8_t bytes[FieldDescriptorSize];
        cursor_->GetFieldDescriptor(uint16_t(field->FieldNo()), bytes);
        const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(bytes);
        // The origin uses the name in the descriptor, not the field's own: a second "Total"
        // renamed to "Total_1" still gets "Orders.Total" in a table called Orders.
        field->SetOrigin(FromTableText(cursor_->TableName + "." + descriptor.FieldName.Get()));
    }
}

void TTarnDataSet::InternalInitFieldDefs()
{
    FieldDefs().Clear();
    if (cursor_)
        LoadFieldDefsFrom(*cursor_);
}

void TTarnDataSet::LoadFieldDefsFrom(TDataCursor& cursor)
{
    // Hidden fields are skipped but keep their number: if field 2 of 3 is hidden, the definitions
    // carry 1 and 3. The number must stay the engine's, because ReadEngineValue and
    // WriteEngineValue index the descriptors with it.
    for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
        uint8_t bytes[FieldDescriptorSize];
        cursor.GetFieldDescriptor(n, bytes);
        const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(bytes);
        if (descriptor.Hidden)
            continue;
        AddFieldDefFromDescriptor(bytes, descriptor.Required != 0, n);
    }
}

void TTarnDataSet::AddFieldDefFromDescriptor(const uint8_t* bytes, bool required, int fieldNo)
{
    const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(bytes);
    const std::string baseName = FromTableText(descriptor.FieldName.Get());
    std::string name = baseName;
    // Field names must be unique in the dataset, so repeats get a counter: "Total", "Total_1",
    // "Total_2".
    for (int k = 1; FieldDefs().IndexOf(name) >= 0; ++k)
        name = Fmt("%s_%d", {baseName, std::to_string(k)});
    const uint8_t engineType = static_cast<uint8_t>(descriptor.DataType);
    const uint8_t subType = static_cast<uint8_t>(descriptor.SubType);
    // A type code past the end of the map becomes ftUnknown, and a field that ends up so gets no
    // definition at all.
    TFieldType type = engineType < DataTypeToFieldType.size() ? DataTypeToFieldType[engineType] : TFieldType::ftUnknown;
    int size = 0;
    int precision = 0;
    switch (engineType) {
    case 1:
    case 9:
    case 15:
        size = descriptor.DeclaredSize;
        if (subType == 31)
            type = TFieldType::ftFixedChar;
        break;
    case 3:
        // The map starts at subtype 22, so subtype 24 takes entry 2; a subtype outside 22 to 28
        // keeps the type found above.
        if (subType >= 22 && subType <= 28)
            type = SubTypeToFieldType[subType - 22];
        break;
    case 6:
        if (subType == 29)
            type = TFieldType::ftAutoInc;
        break;
    case 7:
        if (subType == 21)
            type = TFieldType::ftCurrency;
        break;
    case 8:
        // For this type Size carries the number of decimals, not a length.
        size = descriptor.DeclaredScale;
        precision = 32;
        break;
    default:
        break;
    }
    if (type == TFieldType::ftUnknown)
        return;
    FieldDefs().BeginUpdate();
    TFieldDef& def = FieldDefs().AddFieldDef();
    def.Name = name;
    def.FieldNo = fieldNo;
    def.DataType = type;
    def.Size = size;
    def.Precision = precision;
    def.Required = required;
    def.InternalCalcField = false;
    FieldDefs().EndUpdate();
}

// --- Fetching ---

TGetResult TTarnDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    // Moves the cursor as the mode asks and completes the buffer behind the engine record. Errors,
    // thrown or returned, are raised only when doCheck is set; otherwise the caller just sees
    // grError.
    if (!cursor_)
        return TGetResult::grError;
    int code = 0;
    std::string message;
    try {
        switch (mode) {
        case TGetMode::gmCurrent: code = cursor_->GetCurRecord(buffer, false); break;
        case TGetMode::gmNext: code = cursor_->GetNextRecord(buffer); break;
        case TGetMode::gmPrior: code = cursor_->GetPriorRecord(buffer); break;
        }
    } catch (const std::exception& error) {
        code = GetEngineErrorCode(error);
        message = error.what();
    }
    if (code == 0) {
        // The number and flag are stored before GetCalcFields, since code that runs there may ask
        // GetRecNo, which reads the number from the calculation buffer.
        SetRecordSequence(buffer, cursor_->GetRecordNumber());
        RecordFlag(buffer) = uint8_t(TBookmarkFlag::bfCurrent);
        GetCalcFields(buffer);
        cursor_->GetBookmark(buffer + bookmarkOffset_);
        return TGetResult::grOK;
    }
    // Running off either end is a normal result and never raises, whatever doCheck says.
    if (code == TARN_BOF)
        return TGetResult::grBOF;
    if (code == TARN_EOF)
        return TGetResult::grEOF;
    if (doCheck)
        RaiseCursorCode(code, message);
    return TGetResult::grError;
}

namespace {

// While the buffers fill, the cursor reads ahead as many records as they hold.
class ReadAheadBuffers {
public:
    // The destructor restores the saved count, so a fetch that throws also leaves the cursor as it
    // was. Copying is disabled because each copy would restore it once more.
    ReadAheadBuffers(TDataCursor* cursor, int count) : cursor_(cursor)
    {
        if (cursor_) {
            saved_ = cursor_->ReadAheadCount;
            cursor_->ReadAheadCount = count;
        }
    }
    ~ReadAheadBuffers()
    {
        if (cursor_)
            cursor_->ReadAheadCount = saved_;
    }
    ReadAheadBuffers(const ReadAheadBuffers&) = delete;
    ReadAheadBuffers& operator=(const ReadAheadBuffers&) = delete;

private:
    TDataCursor* cursor_;
    int32_t saved_ = 0;
};

} // namespace

int TTarnDataSet::GetNextRecords()
{
    // With 20 buffers the cursor reads 20 records ahead during this call and then returns to its
    // former count.
    ReadAheadBuffers readAhead(cursor_, BufferCount());
    return TDataSet::GetNextRecords();
}

int TTarnDataSet::GetPriorRecords()
{
    ReadAheadBuffers readAhead(cursor_, BufferCount());
    return TDataSet::GetPriorRecords();
}

void TTarnDataSet::InternalFirst() { cursor_->SetToBegin(); }

void TTarnDataSet::InternalLast() { cursor_->SetToEnd(); }

// --- Field values ---

bool TTarnDataSet::ReadEngineValue(int fieldNo, const uint8_t* record, void* destination, const TField* field)
{
    // Returns whether the field has a value; false stands for null as well as for a number outside
    // the table. Field numbers start at 1, descriptors at 0.
    if (fieldNo < 1 || fieldNo > cursor_->FieldCount)
        return false;
    const TFieldDescriptor& descriptor = cursor_->Descriptors[size_t(fieldNo - 1)];
    uint8_t value[512] = {};
    bool isNull = true;
    cursor_->GetFieldValue(uint16_t(fieldNo), record, isNull, value);
    if (isNull)
        return false;
    // A caller that passes no destination only wants to know whether the value is null.
    if (!destination)
        return true;
    switch (descriptor.DataType) {
    case TEngineDataType::edtString: {
        const char* text = reinterpret_cast<const char*>(value);
        const std::string utf8 = FromTableText(std::string(text, strnlen(text, descriptor.StoredSize)));
        // With a field, at most DataSize - 1 bytes are copied before the terminator: a size of 11
        // leaves room for 10. Without one, the destination must hold the whole converted text and
        // its terminator, which can be longer than the stored bytes.
        const size_t room = field ? size_t(field->DataSize()) : utf8.size() + 1;
        const size_t length = std::min(utf8.size(), room - 1);
        std::memcpy(destination, utf8.data(), length);
        static_cast<char*>(destination)[length] = 0;
        break;
    }
    // A blob that is not null still answers true, but the destination is left untouched.
    case TEngineDataType::edtBlob:
        // The value lives in the blob file; readers go through a stream.
        break;
    default: {
        // The copy is limited by both sides, the engine's stored size and the field's native size.
        size_t size = descriptor.StoredSize;
        if (field && field->DataSize() > 0)
            size = std::min(size, size_t(field->DataSize()));
        std::memcpy(destination, value, size);
        break;
    }
    }
    return true;
}

bool TTarnDataSet::GetFieldDataByNumber(int fieldNo, void* destination)
{
    TRecordBuffer buffer;
    if (!GetStateBuffer(buffer) || !cursor_)
        return false;
    return ReadEngineValue(fieldNo, buffer, destination, FieldByNumber(fieldNo));
}

bool TTarnDataSet::GetFieldData(const TField* field, void* destination)
{
    // Numbers above 0 are read from the engine record; the other fields live in the calculated
    // area behind it.
    if (field->FieldNo() > 0) {
        TRecordBuffer buffer;
        if (!GetStateBuffer(buffer) || !cursor_)
            return false;
        return ReadEngineValue(field->FieldNo(), buffer, destination, field);
    }
    TRecordBuffer buffer = nullptr;
    const TDataSetState state = State();
    bool present;
    // The block buffer holds bare engine records without a calculated area, so during a block read
    // these fields come from the temporary buffer.
    if (state == TDataSetState::dsBlockRead) {
        buffer = TempBuffer();
        present = buffer != nullptr;
    } else {
        present = GetStateBuffer(buffer);
    }
    if (!present)
        return false;
    switch (state) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead: {
        const uint8_t* slot = CalcSlot(buffer, field);
        if (slot[0] && destination)
            std::memcpy(destination, slot + 1, size_t(field->DataSize()));
        return slot[0] != 0;
    }
    default:
        return true;
    }
}

void TTarnDataSet::WriteEngineValue(TField* field, uint8_t* record, const void* native)
{
    const int fieldNo = field->FieldNo();
    const TFieldDescriptor& descriptor = cursor_->Descriptors[size_t(fieldNo - 1)];
    // A null pointer as the value stores null, whatever the field's type.
    if (!native) {
        cursor_->SetFieldValue(uint16_t(fieldNo), record, true, false, nullptr);
        return;
    }
    if (descriptor.DataType == TEngineDataType::edtString) {
        // ASCII text is written as it stands in a page that keeps ASCII:
        // a conversion and two copies for every text of an import cost more
        // than the engine's own write of it.
        if (keepsAscii_) {
            const std::string_view text(static_cast<const char*>(native));
            if (tavix::sys::AsciiRunLength(text) == text.size()) {
                // DeclaredSize counts bytes in the table's page. ASCII takes one byte per
                // character there as well, so the unconverted length can be compared directly.
                if (text.size() > descriptor.DeclaredSize)
                    DatabaseErrorFmt(consts::SFieldTooLong,
                                     {field->DisplayName(), std::to_string(descriptor.DeclaredSize)}, Name());
                cursor_->SetFieldValue(uint16_t(fieldNo), record, false, false, native);
                return;
            }
        }
        const std::string text = ToTableText(static_cast<const char*>(native), field->DisplayName());
        // The length is checked after conversion: ten "é" are 20 bytes of UTF-8 but 10 in page
        // 1252, and fit a declared size of 10.
        if (text.size() > descriptor.DeclaredSize)
            DatabaseErrorFmt(consts::SFieldTooLong, {field->DisplayName(), std::to_string(descriptor.DeclaredSize)},
                             Name());
        cursor_->SetFieldValue(uint16_t(fieldNo), record, false, false, text.c_str());
        return;
    }
    // The engine reads the value from a zeroed buffer, so a native value shorter than the stored
    // size is padded: with 8 stored and 4 native bytes, the last 4 are zero.
    uint8_t value[512] = {};
    const size_t size = std::min<size_t>(descriptor.StoredSize, sizeof value);
    std::memcpy(value, native, std::min(size, field->DataSize() > 0 ? size_t(field->DataSize()) : size));
    cursor_->SetFieldValue(uint16_t(fieldNo), record, false, false, value);
}

void TTarnDataSet::SetFieldData(TField* field, const void* source)
{
    const TDataSetState state = State();
    // Only states with a buffer open for changes pass. Browsing and old values are among those
    // refused.
    switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
        break;
    default:
        DatabaseError(texts::SNotEditing, Name());
    }
    // While a key is being set, only fields of the index are accepted; if the index fields are not
    // known (a count of 0), any field with a number of 0 or more passes.
    if (state == TDataSetState::dsSetKey &&
        (field->FieldNo() < 0 || (indexKeyFieldCount_ > 0 && !IsIndexField(field))))
        DatabaseErrorFmt(texts::SNotIndexField, {field->DisplayName()}, Name());
    TRecordBuffer buffer;
    if (!GetStateBuffer(buffer))
        DatabaseError(texts::SNotEditing, Name());
    // A calculated field is written straight into its slot. Null clears the presence byte and the
    // value, so no old bytes remain.
    if (field->FieldNo() < 1) {
        uint8_t* slot = CalcSlot(buffer, field);
        slot[0] = source ? 1 : 0;
        if (source)
            std::memcpy(slot + 1, source, size_t(field->DataSize()));
        else
            std::memset(slot + 1, 0, size_t(field->DataSize()));
    } else {
        // Code that computes calculated fields may not change stored ones.
        if (state == TDataSetState::dsCalcFields)
            DatabaseError(texts::SNotEditing, Name());
        // ReadOnly protects the record's data; a search key or a filter value may still be given
        // for such a field.
        if (field->ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter)
            DatabaseErrorFmt(texts::SFieldReadOnly, {field->DisplayName()}, Name());
        // Validation comes before the write, so a refused value leaves the buffer as it was.
        field->Validate(source);
        if (field->FieldKind() != TFieldKind::fkInternalCalc)
            WriteEngineValue(field, buffer, source);
    }
    FieldValueChanged(field);
}

void TTarnDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value)
{
    // Old values are the snapshot taken when editing began and cannot be assigned.
    if (state == TDataSetState::dsOldValue)
        DatabaseErrorFmt(texts::SFieldReadOnly, {field->DisplayName()}, Name());
    TDataSet::SetStateFieldValue(state, field, value);
}

// --- Editing ---

void TTarnDataSet::InternalEdit()
{
    // The cursor may stand elsewhere after fetching, so it is first moved to the active record.
    UpdateCursorPos();
    int code = 0;
    std::string message;
    try {
        code = cursor_->GetCurRecord(ActiveBuffer(), true);
    } catch (const std::exception& error) {
        code = GetEngineErrorCode(error);
        message = error.what();
    }
    if (code != 0)
        RaiseCursorCode(code, message);
    // The snapshot is taken after the record has been read again, so old values show what the
    // table held when the edit began, not what was on display. Only the engine part is copied.
    std::memcpy(oldRecordBuffer_.data(), ActiveBuffer(), size_t(recordSize_));
}

void TTarnDataSet::InternalPost()
{
    // The base class goes first so that it can still stop the post before the engine writes. Every
    // state other than dsEdit appends a new record.
    TDataSet::InternalPost();
    if (State() == TDataSetState::dsEdit)
        cursor_->ModifyRecord(ActiveBuffer(), true);
    else
        cursor_->AppendRecord(ActiveBuffer());
}

void TTarnDataSet::InternalAddRecord(TRecordBuffer buffer, bool) { cursor_->AppendRecord(buffer); }

void TTarnDataSet::InternalDelete()
{
    // The deletion acts on the cursor's position, which must first match the active record.
    UpdateCursorPos();
    // The cursor must stand on the record after the deleted one (or before
    // it at the end): the framework's resync reads the buffers from there,
    // and a cursor left without a position shows an empty table.
    cursor_->DeleteRecord(ActiveBuffer(), true);
}

void TTarnDataSet::InternalCancel()
{
    // Only an edit has an existing record to let go of; an insert has not reached the table yet.
    // In both cases the blobs that a written TTarnBlobStream left open in the buffer are freed
    // below.
    if (State() == TDataSetState::dsEdit)
        cursor_->CancelRecord();
    TRecordBuffer buffer;
    if (GetStateBuffer(buffer))
        cursor_->FreeRecordBlobs(buffer);
}

void TTarnDataSet::InternalRefresh()
{
    if (cursor_)
        cursor_->Resync();
}

void TTarnDataSet::InternalHandleException()
{
    // Must be called from inside a catch block, where current_exception has something to return.
    // Without a registered handler the exception is dropped.
    if (const auto& handler = ApplicationExceptionHandler())
        handler(std::current_exception());
}

void TTarnDataSet::InternalInitRecord(TRecordBuffer buffer) { cursor_->InitNewRecord(buffer); }

void TTarnDataSet::InitRecord(TRecordBuffer buffer)
{
    TDataSet::InitRecord(buffer);
    // The flag tells DataEvent that this buffer has no bookmark to copy from, and the number -1 is
    // what GetRecNo returns for a record not yet posted.
    RecordFlag(buffer) = uint8_t(TBookmarkFlag::bfInserted);
    SetRecordSequence(buffer, -1);
}

void TTarnDataSet::DoOnNewRecord()
{
    TRecordBuffer buffer;
    bool copied = false;
    // With copyOnAppend_ set, the new record starts as a clone of the one remembered by DataEvent.
    // If that record can no longer be found or cloned, the insert goes on with an ordinary new
    // record.
    if (copyOnAppend_ && GetStateBuffer(buffer) && !copySource_.empty()) {
        if (cursor_->SetToBookmark(copySource_.data(), false, false) && cursor_->CloneCurRecord(buffer) == 0) {
            std::memcpy(oldRecordBuffer_.data(), buffer, size_t(recordSize_));
            copied = true;
        }
        // Looking up the source has moved the cursor, whether or not the clone succeeded, so the
        // framework must not rely on its old position.
        CursorPosChanged();
    }
    // Without a copy the old values are those of a cleared record, so nothing from an earlier edit
    // shows through.
    if (!copied)
        cursor_->ClearRecordBuffer(oldRecordBuffer_.data());
    PrepareNewRecordValues();
    TDataSet::DoOnNewRecord();
}

void TTarnDataSet::DataEvent(TDataEvent event, intptr_t info)
{
    // The record a new one copies is the one current when the insert began.
    if (event == TDataEvent::deCheckBrowseMode && State() == TDataSetState::dsBrowse) {
        // An empty copySource_ means there is nothing to copy: the table is empty or the active
        // buffer holds no fetched record. Only the bookmark is kept, keySize_ bytes of it, and the
        // record is read when the insert needs it.
        copySource_.clear();
        if (cursor_ && !IsEmpty() && RecordFlag(ActiveBuffer()) == uint8_t(TBookmarkFlag::bfCurrent))
            copySource_.assign(ActiveBuffer() + bookmarkOffset_, ActiveBuffer() + bookmarkOffset_ + keySize_);
    }
    TDataSet::DataEvent(event, info);
}

// --- Counts and numbers ---

bool TTarnDataSet::IsSequenced()
{
    // Record numbers cannot serve as positions while the cursor navigates by bitmap, or on a
    // result cursor that has a query source.
    if (!cursor_ || cursor_->BitmapNavigation)
        return false;
    return !(cursor_->ResultCursor && cursor_->QuerySource);
}

int TTarnDataSet::GetRecordCount()
{
    CheckActive();
    return cursor_ ? cursor_->GetRecordCount() : 0;
}

int TTarnDataSet::GetRecNo()
{
    CheckActive();
    // The number comes from the buffer, where GetRecord stored it, because the cursor itself may
    // stand on another record. An empty dataset gives 0.
    TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!buffer || (State() == TDataSetState::dsBrowse && IsEmpty()))
        return 0;
    return RecordSequence(buffer);
}

void TTarnDataSet::SetRecNoImpl(int value)
{
    CheckBrowseMode();
    // Asking for the current number does nothing, so no scroll events fire.
    if (value == GetRecNo())
        return;
    DoBeforeScroll();
    // Only the cursor moves here; Resync then refills the buffers around it, with the record in
    // the middle.
    cursor_->SetToRecNo(value);
    Resync({TResyncModeFlag::rmCenter});
    DoAfterScroll();
}

} // namespace tarn
