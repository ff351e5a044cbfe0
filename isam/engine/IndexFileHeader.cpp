// The index file's header: reading, checking and writing it, its fields, and
// the maintenance of the descriptor slots. Temporary descriptors live only in
// memory: the image written to disk leaves them out and closes the gaps they
// leave, so the file always holds a packed list of permanent indexes.
#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexSetAsidePages.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/StringUtils.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/TableFileSteps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace tarn {

namespace {

std::string UpperText(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(UpperCaseChar1252(static_cast<uint8_t>(c)));
    return text;
}

// Secondary names compare with surrounding blanks removed and case ignored.
std::string NameKey(const TIndexDescriptor& descriptor) { return UpperText(TrimBlanks(descriptor.Name.Get())); }

int FieldCountOf(const TIndexDescriptor& descriptor)
{
    return std::min<int>(descriptor.IndexFieldCount, MaxIndexFields);
}

// The key definition: what the index sorts on and how it stores its keys,
// without its name, its pages or whether it is temporary.
void CopyKeyDefinition(TIndexDescriptor& target, const TIndexDescriptor& source)
{
    target.KeyLength = source.KeyLength;
    target.Descending = source.Descending;
    target.CaseInsensitive = source.CaseInsensitive;
    target.Unique = source.Unique;
    target.NoCounts = source.NoCounts;
    target.Compression = source.Compression;
    target.IndexFieldCount = source.IndexFieldCount;
    std::memcpy(target.KeyFieldNumbers, source.KeyFieldNumbers, sizeof target.KeyFieldNumbers);
    std::memcpy(target.FieldDescending, source.FieldDescending, sizeof target.FieldDescending);
}

bool IsFlag(uint8_t value) { return value <= 1; }

bool FlagsSound(const TIndexDescriptor& descriptor)
{
    if (!IsFlag(descriptor.Descending) || !IsFlag(descriptor.CaseInsensitive) || !IsFlag(descriptor.Unique) ||
        !IsFlag(descriptor.NoCounts))
        return false;
    return std::all_of(std::begin(descriptor.FieldDescending), std::end(descriptor.FieldDescending), IsFlag);
}

} // namespace

// A header image as it comes from disk. No descriptor there is temporary
// (those live only in memory); a damaged image that says otherwise would have
// slots it does not own moved or cleared when this opener's temporary indexes
// go, so the flag goes first, whatever else the checks find.
TIndexHeader TIndexFile::ReadDiskHeader()
{
    auto image = ReadHeaderImage<TIndexHeader>(*this, encrypted_);
    for (TIndexDescriptor& descriptor : image.Descriptors)
        descriptor.Temporary = 0;
    image.HeaderChanged = 0;
    return image;
}

void TIndexFile::ReadHeader()
{
    ++generation_;
    const auto image = ReadDiskHeader();
    // As after another opener's change: the image knows nothing of this
    // opener's temporary indexes, whose slots would otherwise count as
    // permanent and have their pages flushed over the index file's own.
    RemoveTemporaryIndexes();
    header_ = image;
    header_.HeaderChanged = 0;
}

bool TIndexFile::HeaderMayHaveChanged() { return ChangeCountMayDiffer(*this, header_, encrypted_); }

bool TIndexFile::HeaderChangedOnDisk()
{
    if (!ChangeCountMayDiffer(*this, header_, encrypted_))
        return false;
    const auto fresh = ReadDiskHeader();
    if (fresh.ChangeCount == header_.ChangeCount)
        return false;
    // Another opener's trees: nothing remembered of this one's holds.
    ++generation_;
    // The image from disk knows nothing of this opener's temporary indexes;
    // they go first, so that none of their pages is later taken for a page
    // of the slot that now holds a permanent index.
    RemoveTemporaryIndexes();
    header_ = fresh;
    header_.HeaderChanged = 0;
    return true;
}

bool TIndexFile::WriteHeader(bool force)
{
    return WriteHeaderWhenDue(*this, header_, header_.HeaderChanged, force, encrypted_, table_, [this] {
        TIndexHeader image = header_;
        const int count = std::min<int>(header_.SecondaryIndexCount, MaxSecondaryIndexes);
        int kept = 0;
        for (int slot = 1; slot <= count; ++slot)
            if (!header_.Descriptors[slot].Temporary)
                image.Descriptors[1 + kept++] = header_.Descriptors[slot];
        for (int slot = 1 + kept; slot <= MaxSecondaryIndexes; ++slot)
            if (slot <= count || header_.Descriptors[slot].Temporary)
                image.Descriptors[slot] = TIndexDescriptor{};
        if (header_.SecondaryIndexCount <= MaxSecondaryIndexes)
            image.SecondaryIndexCount = static_cast<uint8_t>(kept);
        return image;
    });
}

void TIndexFile::MarkHeaderChanged() { CountHeaderChange(header_, header_.HeaderChanged, table_); }

void TIndexFile::CheckVersion()
{
    if (header_.Version != IndexFileVersion)
        RaiseIndexError(TARN_OLDVERSION);
}

void TIndexFile::ValidateHeader(std::span<const TFieldDescriptor> fields)
{
    CheckVersion();
    auto corrupt = [this] { RaiseIndexError(TARN_HEADERCORRUPT); };
    const int count = header_.SecondaryIndexCount;
    if (count > MaxSecondaryIndexes || header_.NewPageNumber < 1)
        corrupt();
    const TIndexDescriptor& primary = header_.Descriptors[PrimaryIndexSlot];
    if (primary.Name.Length != 0 || (!header_.NoPrimaryKey && primary.Unique != 1))
        corrupt();
    for (int slot = 1; slot <= count; ++slot) {
        const std::string name = NameKey(header_.Descriptors[slot]);
        if (name.empty() || !IsIdentStartChar(static_cast<uint8_t>(name[0])) ||
            (name[0] >= 'a' && name[0] <= 'z'))
            corrupt();
        for (int other = 1; other < slot; ++other)
            if (NameKey(header_.Descriptors[other]) == name)
                corrupt();
    }
    auto packed = [](const TIndexDescriptor& descriptor) {
        for (int i = 0; i + 1 < MaxIndexFields; ++i)
            if (descriptor.KeyFieldNumbers[i] == 0 && descriptor.KeyFieldNumbers[i + 1] != 0)
                return false;
        return true;
    };
    auto field = [&fields](int16_t number) -> const TFieldDescriptor* {
        return number >= 1 && static_cast<size_t>(number) <= fields.size() ? &fields[number - 1] : nullptr;
    };
    for (int slot = 0; slot <= count; ++slot) {
        const TIndexDescriptor& descriptor = header_.Descriptors[slot];
        const bool noPrimary = slot == PrimaryIndexSlot && header_.NoPrimaryKey;
        if (descriptor.IndexFieldCount > MaxIndexFields || !packed(descriptor))
            corrupt();
        int32_t keyBytes = 0;
        int keyFields = 0;
        for (int i = 0; i < MaxIndexFields && descriptor.KeyFieldNumbers[i] != 0; ++i) {
            const TFieldDescriptor* keyField = field(descriptor.KeyFieldNumbers[i]);
            if (!keyField) {
                if (noPrimary)
                    break;
                corrupt();
            }
            if (keyField->DataType == TEngineDataType::edtBlob)
                corrupt();
            keyBytes += keyField->StoredSize + 1;
            ++keyFields;
        }
        if (noPrimary)
            continue;
        if (keyBytes < 1 || keyBytes > MaxKeyFieldBytes)
            corrupt();
        // Keys are built from the field list into the cursor's key buffers
        // and compared over KeyLength bytes: a count or a length that
        // disagrees with the fields, or a key longer than the buffers (the
        // record id included, as when an index is made), would reach past
        // the key.
        const int32_t keyLength = keyBytes + (descriptor.Unique ? 0 : RecordIdKeyLength);
        if (descriptor.IndexFieldCount != keyFields || descriptor.KeyLength != keyLength ||
            keyLength > MaxKeyFieldBytes || descriptor.Compression > static_cast<uint8_t>(TKeyCompression::kcBoth))
            corrupt();
    }
    // The two internal indexes' keys are built in buffers of their fixed
    // lengths.
    if (header_.Descriptors[DeletedIndexSlot].KeyLength != DeletedKeyLength ||
        header_.Descriptors[TextIndexSlot].KeyLength != TextKeyLength ||
        header_.Descriptors[DeletedIndexSlot].Compression > static_cast<uint8_t>(TKeyCompression::kcBoth) ||
        header_.Descriptors[TextIndexSlot].Compression > static_cast<uint8_t>(TKeyCompression::kcBoth))
        corrupt();
    const TIndexDescriptor& text = header_.Descriptors[TextIndexSlot];
    if (text.IndexFieldCount > MaxIndexFields || !packed(text))
        corrupt();
    // The option bytes are flags: keys are built and compared by testing
    // them as 0 or 1 in some places and as any non-zero in others, so a
    // damaged value would give one index two orders.
    for (int slot = 0; slot < IndexSlotCount; ++slot)
        if ((slot <= count || slot == TextIndexSlot) && !FlagsSound(header_.Descriptors[slot]))
            corrupt();
    for (int i = 0; i < MaxIndexFields && text.KeyFieldNumbers[i] != 0; ++i) {
        const TFieldDescriptor* keyField = field(text.KeyFieldNumbers[i]);
        if (!keyField || !(keyField->DataType == TEngineDataType::edtString ||
                           (keyField->DataType == TEngineDataType::edtBlob &&
                            keyField->SubType == TEngineSubType::estMemo)))
            corrupt();
    }
    auto pageExists = [this](int32_t page) { return page >= 0 && page <= header_.NewPageNumber - 1; };
    for (int slot = 0; slot < IndexSlotCount; ++slot) {
        if (slot > count && slot != TextIndexSlot)
            continue;
        const TIndexDescriptor& descriptor = header_.Descriptors[slot];
        if (!pageExists(descriptor.RootPage) || !pageExists(descriptor.FreePage) ||
            !pageExists(descriptor.ParameterPage))
            corrupt();
    }
}

void TIndexFile::EmptyIndexes(bool cutFile)
{
    ++generation_;
    if (cutFile)
        CutFileAt(*this, IndexHeaderSize, table_);
    // Cached pages of the old trees would otherwise be written back over
    // the pages the new trees are given.
    DropPages(true);
    DropPages(false);
    tempNewPageNumber_ = 1;
    header_.Version = IndexFileVersion;
    header_.NewPageNumber = 1;
    header_.RecordCount = 0;
    for (TIndexDescriptor& descriptor : header_.Descriptors)
        descriptor.RootPage = descriptor.FreePage = descriptor.ParameterPage = 0;
    MarkChanged();
}

void TIndexFile::SetRootPageNumber(uint8_t slot, int32_t page)
{
    ++generation_;
    if (header_.Descriptors[slot].RootPage != page) {
        header_.Descriptors[slot].RootPage = page;
        MarkChanged();
    }
}

void TIndexFile::SetParameterPageNumber(uint8_t slot, int32_t page)
{
    if (header_.Descriptors[slot].ParameterPage != page) {
        header_.Descriptors[slot].ParameterPage = page;
        MarkChanged();
    }
}

int32_t TIndexFile::GetFreePageNumber(uint8_t slot) const
{
    const int32_t page = header_.Descriptors[slot].FreePage;
    return page != 0 ? page : GetNewPageNumber(slot);
}

void TIndexFile::SetFreePageNumber(uint8_t slot, int32_t page)
{
    if (header_.Descriptors[slot].FreePage != page) {
        header_.Descriptors[slot].FreePage = page;
        MarkChanged();
    }
}

int32_t TIndexFile::GetNewPageNumber(uint8_t slot) const
{
    return IsTemporarySlot(slot) ? tempNewPageNumber_ : header_.NewPageNumber;
}

void TIndexFile::SetNewPageNumber(uint8_t slot, int32_t page)
{
    if (IsTemporarySlot(slot)) {
        tempNewPageNumber_ = page;
    } else if (header_.NewPageNumber != page) {
        header_.NewPageNumber = page;
        MarkChanged();
    }
}

void TIndexFile::SetNoPrimaryKey(bool value)
{
    const uint8_t flag = value ? 1 : 0;
    TIndexDescriptor& primary = header_.Descriptors[PrimaryIndexSlot];
    const TIndexDescriptor before = primary;
    if (value)
        ClearDescriptor(primary);
    if (header_.NoPrimaryKey != flag || std::memcmp(&before, &primary, sizeof primary) != 0) {
        header_.NoPrimaryKey = flag;
        MarkChanged();
    }
}

void TIndexFile::SetSecondaryIndexCount(uint8_t count)
{
    if (header_.SecondaryIndexCount != count) {
        header_.SecondaryIndexCount = count;
        MarkChanged();
    }
}

void TIndexFile::SetRecordCount(int32_t count)
{
    if (header_.RecordCount != count) {
        header_.RecordCount = count;
        MarkChanged();
    }
}

// A count at the end of its range cannot be the table's: the header is
// damaged, and the change stops before the count overflows.
void TIndexFile::IncRecordCount()
{
    if (header_.RecordCount == INT32_MAX)
        RaiseIndexError(TARN_HEADERCORRUPT);
    ++header_.RecordCount;
    MarkChanged();
}

void TIndexFile::DecRecordCount()
{
    if (header_.RecordCount == INT32_MIN)
        RaiseIndexError(TARN_HEADERCORRUPT);
    --header_.RecordCount;
    MarkChanged();
}

std::array<int16_t, MaxIndexFields> TIndexFile::GetIndexFields(uint8_t slot) const
{
    std::array<int16_t, MaxIndexFields> numbers{};
    std::memcpy(numbers.data(), header_.Descriptors[slot].KeyFieldNumbers, sizeof numbers);
    return numbers;
}

void TIndexFile::CreateTempFile()
{
    const std::string directory = table_ ? table_->GetSession().GetTempDirectory() : std::string();
    auto file = std::make_unique<TFileHandler>();
    file->InMemory = InMemory;
    file->FileName = UniqueTempFileName(directory, ".IDX", InMemory);
    file->Temporary = true;
    file->CreateNew();
    // Reached only through this handler: the name can go now.
    file->RemoveName();
    tempFile_ = std::move(file);
    tempNewPageNumber_ = 1;
}

void TIndexFile::AddIndex(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields)
{
    ++generation_;
    const std::string name = descriptor.Name.Get();
    if (header_.SecondaryIndexCount >= MaxSecondaryIndexes || descriptor.IndexFieldCount > MaxIndexFields)
        RaiseIndexError(TARN_INDEXLIMIT, name);
    if (name.empty())
        RaiseIndexError(TARN_INDEXNAMEREQUIRED, name);
    if (!IsIdentStartChar(static_cast<uint8_t>(name[0])))
        RaiseIndexError(TARN_INVALIDINDEXNAME, name);
    const std::string key = NameKey(descriptor);
    for (int slot = 1; slot <= header_.SecondaryIndexCount; ++slot)
        if (NameKey(header_.Descriptors[slot]) == key)
            RaiseIndexError(TARN_INDEXEXISTS, name);
    CheckNoBlobKeyField(descriptor, fields, name);
    if (descriptor.Temporary && !tempFile_)
        CreateTempFile();

    const auto slot = static_cast<uint8_t>(header_.SecondaryIndexCount + 1);
    TIndexDescriptor& target = header_.Descriptors[slot];
    // The free pages of an index removed from this slot are reused only by
    // an index living in the same file: temporary and permanent pages are
    // numbered apart. Otherwise the slot's cached pages belong to the other
    // file and go.
    const bool sameFile = (target.Temporary != 0) == (descriptor.Temporary != 0);
    if (!sameFile) {
        caches_[slot].Clear([this](std::unique_ptr<TPage> page) { pool_.Put(page); });
        asidePages_->ForgetSlot(slot);
    }
    TIndexDescriptor added;
    added.Name.Set(name);
    CopyKeyDefinition(added, descriptor);
    added.Temporary = descriptor.Temporary ? 1 : 0;
    added.FreePage = sameFile ? target.FreePage : 0;
    added.ParameterPage = sameFile ? target.ParameterPage : 0;
    target = added;
    header_.SecondaryIndexCount = slot;
    MarkChanged();
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields)
{
    ++generation_;
    TIndexDescriptor& primary = header_.Descriptors[PrimaryIndexSlot];
    if (primary.KeyLength != 0)
        RaiseIndexError(TARN_PRIMARYKEYREDEFINE);
    if (descriptor.IndexFieldCount > MaxIndexFields)
        RaiseIndexError(TARN_INDEXLIMIT, PrimaryIndexMessageName);
    if (descriptor.IndexFieldCount == 0) {
        SetNoPrimaryKey(true);
        MarkChanged();
        return;
    }
    CheckNoBlobKeyField(descriptor, fields, PrimaryIndexMessageName);
    header_.NoPrimaryKey = 0;
    primary.Name.Set("");
    CopyKeyDefinition(primary, descriptor);
    primary.Unique = 1;
    MarkChanged();
}

void TIndexFile::CheckNoBlobKeyField(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields,
                                     const std::string& indexName) const
{
    for (int i = 0; i < FieldCountOf(descriptor); ++i) {
        const int16_t number = descriptor.KeyFieldNumbers[i];
        if (number >= 1 && static_cast<size_t>(number) <= fields.size() &&
            fields[number - 1].DataType == TEngineDataType::edtBlob)
            RaiseIndexError(TARN_SEARCHCOLREQD, indexName, fields[number - 1].FieldName.Get());
    }
}

void TIndexFile::ReplaceDescriptor(uint8_t slot, const TIndexDescriptor& descriptor)
{
    ++generation_;
    TIndexDescriptor& target = header_.Descriptors[slot];
    target.Name.Set(descriptor.Name.Get());
    CopyKeyDefinition(target, descriptor);
    target.Temporary = descriptor.Temporary;
    target.RootPage = 0;
    target.Reserved94 = 0;
    std::memset(target.Reserved, 0, sizeof target.Reserved);
    MarkChanged();
}

void TIndexFile::SetNameAndFields(uint8_t slot, const TIndexDescriptor& descriptor)
{
    ++generation_;
    TIndexDescriptor& target = header_.Descriptors[slot];
    target.Name.Set(descriptor.Name.Get());
    std::memcpy(target.KeyFieldNumbers, descriptor.KeyFieldNumbers, sizeof target.KeyFieldNumbers);
    MarkChanged();
}

void TIndexFile::RemoveIndex(uint8_t slot, bool remove)
{
    ++generation_;
    if (slot == PrimaryIndexSlot) {
        SetNoPrimaryKey(true);
    } else if (remove && slot <= MaxSecondaryIndexes && slot <= header_.SecondaryIndexCount) {
        // The removed descriptor (with its free list) and its cached pages
        // move to the slot the last index vacates, where the next AddIndex
        // finds them.
        MoveSlot(slot, header_.SecondaryIndexCount);
        --header_.SecondaryIndexCount;
    }
    MarkChanged();
}

void TIndexFile::RemoveTemporaryIndexes()
{
    // A count beyond the secondary slots comes only from a damaged image,
    // which holds no temporary index: nothing of it is moved.
    const bool countFits = header_.SecondaryIndexCount <= MaxSecondaryIndexes;
    for (int slot = countFits ? header_.SecondaryIndexCount : 0; slot >= 1; --slot) {
        if (!header_.Descriptors[slot].Temporary)
            continue;
        caches_[slot].Clear([this](std::unique_ptr<TPage> page) { pool_.Put(page); });
        MoveSlot(static_cast<uint8_t>(slot), header_.SecondaryIndexCount);
        header_.Descriptors[header_.SecondaryIndexCount] = TIndexDescriptor{};
        --header_.SecondaryIndexCount;
    }
    // Removed temporary descriptors still past the count name pages of the
    // file about to go.
    for (int slot = countFits ? header_.SecondaryIndexCount + 1 : IndexSlotCount; slot <= MaxSecondaryIndexes;
         ++slot)
        if (header_.Descriptors[slot].Temporary) {
            caches_[slot].Clear([this](std::unique_ptr<TPage> page) { pool_.Put(page); });
            header_.Descriptors[slot] = TIndexDescriptor{};
        }
    if (tempFile_) {
        tempFile_->Close();
        try {
            tempFile_->Delete();
        } catch (...) {
            // A leftover temporary file costs space only; the indexes are gone.
        }
        tempFile_.reset();
    }
    tempNewPageNumber_ = 1;
}

void TIndexFile::ClearDescriptor(TIndexDescriptor& descriptor)
{
    const int32_t freePage = descriptor.FreePage;
    const int32_t parameterPage = descriptor.ParameterPage;
    const uint8_t reserved95 = descriptor.Reserved95;
    descriptor = TIndexDescriptor{};
    descriptor.FreePage = freePage;
    descriptor.ParameterPage = parameterPage;
    descriptor.Reserved95 = reserved95;
}

bool TIndexFile::IndexNameExists(const std::string& name) const
{
    const std::string wanted = UpperText(name);
    for (int slot = 0; slot <= std::min<int>(header_.SecondaryIndexCount, MaxSecondaryIndexes); ++slot)
        if (UpperText(header_.Descriptors[slot].Name.Get()) == wanted)
            return true;
    return false;
}

} // namespace tarn
