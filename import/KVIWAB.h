// The address-book reader of the sheet-model family: the contacts of an
// address-book file, one row per entry and one column per entry of the
// property table, read through a small address-book interface. No library
// serves that interface here, so the source is "not available" unless one is
// installed (tests install a recording double).
#pragma once

#include "import/KVCells.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

// One entry of the property table: tag (identifier in the upper 16 bits,
// type in the lower), name and caption.
struct TWABPropertyEntry {
    uint32_t Tag = 0;
    const char* Name = "";
    const char* Caption = "";
};

// The 291 entries, in column order: column c (from 1) is entry c.
const std::vector<TWABPropertyEntry>& WABPropertyTable();

// The column (from 1) of the first entry with the tag's property identifier;
// 0 when no entry has it.
int WABColumnOfTag(uint32_t tag);

// A property as the address-book library hands it over; the value sits in
// the member its type uses.
struct TWABPropValue {
    uint32_t Tag = 0;
    // 16-bit and 32-bit integers and Booleans.
    int32_t Integer = 0;
    // Singles and doubles.
    double Float = 0;
    // Times: 100-nanosecond intervals since 1 January 1601, UTC.
    uint64_t FileTime = 0;
    // 8-bit texts, texts in UTF-8 (0x001F) and binary values.
    std::string Bytes;
    // Multiple texts.
    std::vector<std::string> Strings;
};
using TWABRow = std::vector<TWABPropValue>;

// The text a property is reported as; codePage decodes 8-bit texts.
std::string WABPropertyText(const TWABPropValue& value, int codePage);

class IWABTable {
public:
    virtual ~IWABTable() = default;
    virtual void SetColumns(const std::vector<uint32_t>& tags) = 0;
    virtual void SeekRowToBeginning() = 0;
    // At most count rows; none at the end.
    virtual std::vector<TWABRow> QueryRows(int count) = 0;
};

class IWABContainer {
public:
    virtual ~IWABContainer() = default;
    virtual std::unique_ptr<IWABTable> GetContentsTable() = 0;
};

class IWABMailUser {
public:
    virtual ~IWABMailUser() = default;
    // Every property of the entry.
    virtual TWABRow GetProps() = 0;
};

// An open address book; its calls raise sys::EOleError when they fail.
class IWABAddressBook {
public:
    virtual ~IWABAddressBook() = default;
    // The entry identifier of the personal address book.
    virtual std::string GetPAB() = 0;
    virtual std::unique_ptr<IWABContainer> OpenContainer(const std::string& entryId) = 0;
    virtual std::unique_ptr<IWABMailUser> OpenMailUser(const std::string& entryId) = 0;
};

// The platform's address-book library, once loaded.
class IWABLibrary {
public:
    virtual ~IWABLibrary() = default;
    // Whether the library offers both of its opening entry points.
    virtual bool HasEntryPoints() const = 0;
    virtual std::unique_ptr<IWABAddressBook> Open(const std::string& fileName) = 0;
};

using TWABLibraryLoader = std::function<std::unique_ptr<IWABLibrary>()>;

// Installs the loader of the address-book library (an empty one removes it).
void SetWABLibraryLoader(TWABLibraryLoader loader);
// Whether an address-book library is installed: the wizard's availability.
bool WABAvailable();

inline constexpr const char* SWABNotAvailable = "The Windows Address Book is not available.";

class TKVIWAB : public TSpreadSheetFile {
public:
    TKVIWAB() { NameKind = TKVIColumnNameKind::nkFieldName; }
    ~TKVIWAB() override;

    // The code page of the address book's 8-bit texts.
    int CodePage = 1252;

    void LoadFromFile(const std::string& fileName) override;
    // An address book is opened by its file's name only.
    void LoadFromStream(std::istream& stream) override;
    void BeginRead() override;
    void EndRead() override;
    void ReadRecord(int index) override;

private:
    void Load();

    std::unique_ptr<IWABLibrary> library_;
    std::unique_ptr<IWABAddressBook> book_;
    TWABRow row_;
};

} // namespace tavix::importer
