// The address-book reader: the personal address book's contents table walked
// row by row, each mail user's properties reported at the columns of their
// property identifiers.
#include "import/KVIWAB.h"

#include "import/SheetRecords.h"
#include "platform/sys/Automation.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Format.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace tavix::importer {

using tavix::sys::Variant;

namespace {

// Reads an address book through the installed library and reports each contact as cells of one
// sheet. Load takes a copy of the loader, opens the book and puts one contents row at a time into
// row_, from which ReadRecord opens the mail user and calls OnCellValue. WABColumnOfTag picks the
// column of a property and WABPropertyText its text. The loader is shared by all readers and
// guarded by loaderLock, and EndRead releases book and library on success and failure alike.
constexpr uint32_t TagDisplayName = 0x3001001E, TagEmailAddress = 0x3003001E, TagHomePage = 0x3A50001E,
                   TagEntryId = 0x0FFF0102, TagObjectType = 0x0FFE0003;
constexpr int32_t MailUser = 6;

std::mutex loaderLock;

// The static is created at first use. Callers must hold loaderLock while they touch the returned
// reference.
TWABLibraryLoader& Loader()
{
    static TWABLibraryLoader loader;
    return loader;
}

// Compares the whole tag, type bits included, so a property delivered with another type is not
// found. The result points into the row and is valid while the row is unchanged.
const TWABPropValue* Find(const TWABRow& row, uint32_t tag)
{
    for (const TWABPropValue& value : row)
        if (value.Tag == tag)
            return &value;
    return nullptr;
}

// A UTC file time as a local date-time.
sys::TDateTime LocalDateTime(uint64_t fileTime)
{
    constexpr int64_t UnixEpochInFileTimeSeconds = 11644473600;
    // File times count 100 ns steps from 1601, so 10000000 make a second. The file time
    // 116444736000000000 gives 11644473600 seconds and, after the subtraction, 0, the start of
    // 1970.
    const int64_t seconds = int64_t(fileTime / 10000000) - UnixEpochInFileTimeSeconds;
    const int ms = int((fileTime / 10000) % 1000);
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    sys::TDateTime date = 0, time = 0;
    // A leap second can arrive as 60 and is capped at 59, since it would not encode. A date that
    // cannot be encoded gives 0.
    if (!sys::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
        !sys::TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms, time))
        return 0;
    // In a TDateTime the fraction counts away from zero also for negative days: day -2 at 06:00 is
    // -2.25, so the time is subtracted.
    return date >= 0 ? date + time : date - time;
}

} // namespace

int WABColumnOfTag(uint32_t tag)
{
    static const std::unordered_map<uint32_t, int> columns = [] {
        std::unordered_map<uint32_t, int> map;
        const auto& table = WABPropertyTable();
        // The shift drops the type, so 0x3001001E and 0x3001001F share a column. emplace ignores
        // an identifier it already has, which makes the first entry win.
        for (size_t i = 0; i < table.size(); ++i)
            map.emplace(table[i].Tag >> 16, int(i) + 1);
        return map;
    }();
    auto found = columns.find(tag >> 16);
    return found == columns.end() ? 0 : found->second;
}

std::string WABPropertyText(const TWABPropValue& value, int codePage)
{
    const uint32_t type = value.Tag & 0xFFFF;
    switch (type) {
    case 0x0002:
    // Narrowing to 16 bits discards the upper half and restores the sign: 0xFFFF gives "-1".
    case 0x000B: return std::to_string(int16_t(value.Integer));
    case 0x0003: return std::to_string(value.Integer);
    case 0x0004:
    case 0x0005: return sys::FloatToStr(value.Float);
    case 0x000A: return {};
    case 0x001E: return DecodeText(value.Bytes, codePage);
    // Unicode texts arrive as UTF-8.
    case 0x001F: return value.Bytes;
    case 0x0040: return sys::DateTimeToStr(LocalDateTime(value.FileTime));
    case 0x0102: {
        // Four bytes are read as an integer, other lengths as a double from the first eight.
        // memcpy is used because the string's buffer need not be aligned for these types.
        if (value.Bytes.size() == 4) {
            int32_t number;
            std::memcpy(&number, value.Bytes.data(), 4);
            return sys::Format("%d", {int(number)});
        }
        // Shorter values count as zero-padded, so nothing past them is read.
        char bytes[8] = {};
        std::memcpy(bytes, value.Bytes.data(), std::min<size_t>(8, value.Bytes.size()));
        double number;
        std::memcpy(&number, bytes, 8);
        return sys::Format("%n", {number});
    }
    // Of several texts the first is reported; an empty list gives an empty text.
    case 0x101E: return value.Strings.empty() ? std::string() : DecodeText(value.Strings.front(), codePage);
    case 0x101F: return value.Strings.empty() ? std::string() : value.Strings.front();
    default: return sys::Format("[Unknown type %x]", {int(type)});
    }
}

void SetWABLibraryLoader(TWABLibraryLoader loader)
{
    std::lock_guard<std::mutex> lock(loaderLock);
    Loader() = std::move(loader);
}

bool WABAvailable()
{
    std::lock_guard<std::mutex> lock(loaderLock);
    return bool(Loader());
}

TKVIWAB::~TKVIWAB()
{
    // Ends a read that the on-demand mode may have left open. Exceptions are swallowed because one
    // that leaves a destructor ends the program.
    if (ReadOnDemand) {
        try {
            EndRead();
        } catch (...) {
        }
    }
}

void TKVIWAB::BeginRead()
{
    TSpreadSheetFile::BeginRead();
    TSpreadSheet& sheet = Sheets.Items(0);
    // The sheet is named after the file without its folder: "/data/contacts.wab" gives
    // "contacts.wab".
    sheet.Caption = DecodeWide(std::filesystem::path(FileName).filename().string(), CodePage);
    sheet.Cells.AutoDimensions = true;
}

void TKVIWAB::EndRead()
{
    row_.clear();
    // The book goes before the library that opened it.
    book_.reset();
    library_.reset();
    TSpreadSheetFile::EndRead();
}

void TKVIWAB::LoadFromFile(const std::string& fileName)
{
    TSpreadSheetFile::LoadFromFile(fileName);
    Load();
}

void TKVIWAB::LoadFromStream(std::istream& stream)
{
    TSpreadSheetFile::LoadFromStream(stream);
    Load();
}

void TKVIWAB::Load()
{
    TWABLibraryLoader loader;
    {
        // The lock covers just the copy, so the loader runs without it and may itself call
        // WABAvailable without a deadlock.
        std::lock_guard<std::mutex> lock(loaderLock);
        loader = Loader();
    }
    try {
        BeginRead();
        library_ = loader ? loader() : nullptr;
        // Without the platform's library nothing can be read; saying so is
        // better than importing nothing as if the book were empty.
        if (!library_)
            throw sys::EOleNotAvailable(SWABNotAvailable);
        if (library_->HasEntryPoints()) {
            book_ = library_->Open(FileName);
            const std::string pab = book_->GetPAB();
            std::unique_ptr<IWABContainer> container = book_->OpenContainer(pab);
            std::unique_ptr<IWABTable> table = container->GetContentsTable();
            // ReadRecord looks up the type, the entry identifier and the display name in these
            // rows, so those three tags have to stay in the list.
            table->SetColumns({TagDisplayName, TagEmailAddress, TagHomePage, TagEntryId, TagObjectType});
            table->SeekRowToBeginning();
            // The index counts each row of the table, mail user or not, so cell rows match table
            // positions.
            for (int index = 0;; ++index) {
                std::vector<TWABRow> rows = table->QueryRows(1);
                if (rows.empty())
                    break;
                row_ = std::move(rows.front());
                ReadRecord(index);
            }
        }
    } catch (...) {
        // Releases book and library before the error travels on to the caller.
        EndRead();
        throw;
    }
    EndRead();
}

void TKVIWAB::ReadRecord(int index)
{
    TSpreadSheetFile::ReadRecord(index);
    if (!book_)
        return;
    const TWABPropValue* type = Find(row_, TagObjectType);
    const TWABPropValue* entry = Find(row_, TagEntryId);
    // Only mail users have properties to report; distribution lists keep an
    // empty row.
    if (!type || !entry || type->Integer != MailUser || !OnCellValue)
        return;
    // GetProps returns by value, so the properties outlive the mail-user object, which is gone at
    // the end of this statement.
    const TWABRow properties = book_->OpenMailUser(entry->Bytes)->GetProps();
    for (const TWABPropValue& property : properties) {
        // Column 0 marks a property outside the table, which is skipped.
        if (const int column = WABColumnOfTag(property.Tag); column > 0)
            OnCellValue(this, 0, index, column, 0, Variant(WABPropertyText(property, CodePage)),
                        TAlignment::taLeftJustify);
    }
    // An entry without properties still shows its name, in the name's column.
    if (properties.empty())
        if (const TWABPropValue* name = Find(row_, TagDisplayName))
            OnCellValue(this, 0, index, WABColumnOfTag(TagDisplayName), 0,
                        Variant(WABPropertyText(*name, CodePage)), TAlignment::taLeftJustify);
}

} // namespace tavix::importer
