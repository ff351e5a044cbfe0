// The pxlib binding: the library is loaded at run time, its header only used
// to build; every record the library hands out is freed through it. Blob
// files are read here, not by the library: its blob-file reader overruns its
// own stack on every .MB file and aborts the process.

#include "platform/access/bde/ParadoxFile.h"

#include "platform/access/bde/FileReads.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/DynamicLibrary.h"

#include <paradox.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavix::access::bde {
namespace {

struct PxApi {
    tavix::sys::DynamicLibrary lib;
#define TAVIX_PX_FN(name) decltype(&::name) name = lib.Function<std::remove_pointer_t<decltype(&::name)>>(#name)
    TAVIX_PX_FN(PX_boot);
    TAVIX_PX_FN(PX_new2);
    TAVIX_PX_FN(PX_open_file);
    TAVIX_PX_FN(PX_close);
    TAVIX_PX_FN(PX_delete);
    TAVIX_PX_FN(PX_get_num_records);
    TAVIX_PX_FN(PX_get_num_fields);
    TAVIX_PX_FN(PX_get_fields);
    TAVIX_PX_FN(PX_retrieve_record);
    TAVIX_PX_FN(PX_update_record);
    TAVIX_PX_FN(PX_insert_record);
    TAVIX_PX_FN(PX_delete_record);
    TAVIX_PX_FN(PX_create_file);
    TAVIX_PX_FN(PX_get_record);
    TAVIX_PX_FN(PX_set_blob_file);
    TAVIX_PX_FN(PX_read_primary_index);
    TAVIX_PX_FN(PX_add_primary_index);
    TAVIX_PX_FN(PX_write_primary_index);
    TAVIX_PX_FN(PX_set_value);
    TAVIX_PX_FN(PX_SdnToGregorian);
    TAVIX_PX_FN(PX_GregorianToSdn);
#undef TAVIX_PX_FN
    explicit PxApi(const std::string& soname) : lib(soname) { PX_boot(); }
};

PxApi& TheApi() {
    static std::mutex m;
    static std::unique_ptr<PxApi> api;
    std::lock_guard<std::mutex> lock(m);
    if (!api)
        api = std::make_unique<PxApi>(TParadoxFile::LibraryName());
    return *api;
}

// Library errors are collected, not printed; the call that failed raises them.
void CollectError(pxdoc_t*, int, const char* msg, void* data) {
    auto* last = static_cast<std::string*>(data);
    *last = msg ? msg : "unknown error";
}

constexpr long kSdnOffset = 1721425;   // the library's day numbers start here

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsBlob(int type) { return type >= pxfMemoBLOb && type <= pxfGraphic; }

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The companion with the table's stem and the given extension, any case.
std::string Companion(const std::filesystem::path& table, const std::string& ext) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(table.parent_path(), ec))
        if (Upper(e.path().stem().string()) == Upper(table.stem().string()) &&
            Upper(e.path().extension().string()) == ext)
            return e.path().string();
    return {};
}

// The secondary index files (.Xnn, .Ynn) beside a table.
std::vector<std::string> SecondaryIndexFiles(const std::filesystem::path& table) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(table.parent_path(), ec)) {
        const std::string x = Upper(e.path().extension().string());
        if (Upper(e.path().stem().string()) == Upper(table.stem().string()) && x.size() == 4 &&
            (x[1] == 'X' || x[1] == 'Y'))
            out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A field list the library owns, for a new file.
pxfield_t* LibraryFields(pxdoc_t* doc, const std::vector<TParadoxField>& fields, size_t count) {
    auto* list = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * count, "fields"));
    for (size_t i = 0; i < count; ++i) {
        list[i] = pxfield_t{};
        list[i].px_fname = static_cast<char*>(doc->malloc(doc, fields[i].Name.size() + 1, "name"));
        std::memcpy(list[i].px_fname, fields[i].Name.c_str(), fields[i].Name.size() + 1);
        list[i].px_ftype = char(fields[i].Type);
        list[i].px_flen = fields[i].Length;
    }
    return list;
}

} // namespace

struct TParadoxFile::Impl {
    PxApi* api = nullptr;
    pxdoc_t* doc = nullptr;
    pxdoc_t* primaryIndex = nullptr;
    std::string lastError;
    std::string name;
    std::string blobName;
    std::string blobs;          // the .MB file, read once when a blob is first asked for
    bool blobsRead = false;
    long nextAutoInc = -1;      // the auto-increment value the next appended record gets

    void Close() {
        if (doc) {
            api->PX_close(doc);
            api->PX_delete(doc);
            doc = nullptr;
        }
        if (primaryIndex) {
            api->PX_close(primaryIndex);
            api->PX_delete(primaryIndex);
            primaryIndex = nullptr;
        }
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw EDbfError(what + " '" + name + "'" + (lastError.empty() ? std::string() : ": " + lastError));
    }
    void FreeRecord(pxval_t** values, int n) const {
        if (!values) return;
        for (int i = 0; i < n; ++i) {
            // Only text, blob, BCD and bytes values own a buffer; time,
            // timestamp and auto-increment values are numbers.
            const int type = values[i] ? values[i]->type : 0;
            if (values[i] && (type == pxfAlpha || IsBlob(type) || type == pxfBCD || type == pxfBytes) &&
                !values[i]->isnull && values[i]->value.str.val)
                doc->free(doc, values[i]->value.str.val);
            doc->free(doc, values[i]);
        }
        doc->free(doc, values);
    }
};

std::string& TParadoxFile::LibraryName() {
    static std::string name = "libpx.so.0";
    return name;
}

std::unique_ptr<TParadoxFile> TParadoxFile::Open(const std::string& fileName, bool readOnly) {
    return OpenFile(fileName, readOnly, true);
}

std::unique_ptr<TParadoxFile> TParadoxFile::OpenFile(const std::string& fileName, bool readOnly,
                                                     bool readPrimaryIndex) {
    std::unique_ptr<TParadoxFile> f(new TParadoxFile);
    f->readOnly_ = readOnly;
    f->impl_ = std::make_unique<Impl>();
    Impl& im = *f->impl_;
    im.api = &TheApi();
    im.name = fileName;
    im.doc = im.api->PX_new2(CollectError, nullptr, nullptr, nullptr);
    if (!im.doc)
        im.Fail("Cannot start reading");
    im.doc->errorhandler_user_data = &im.lastError;
    if (im.api->PX_open_file(im.doc, fileName.c_str()) < 0)
        im.Fail("Cannot open Paradox table");
    im.blobName = Companion(fileName, ".MB");
    if (im.doc->px_head && im.doc->px_head->px_filetype == pxfFileTypIndexDB) {
        f->keyFieldCount_ = im.doc->px_head->px_primarykeyfields;
        f->primaryIndexName_ = Companion(fileName, ".PX");
        if (!f->primaryIndexName_.empty() && readPrimaryIndex) {
            im.primaryIndex = im.api->PX_new2(CollectError, nullptr, nullptr, nullptr);
            if (!im.primaryIndex)
                im.Fail("Cannot start reading the primary index of");
            im.primaryIndex->errorhandler_user_data = &im.lastError;
            if (im.api->PX_open_file(im.primaryIndex, f->primaryIndexName_.c_str()) < 0 ||
                im.api->PX_read_primary_index(im.primaryIndex) < 0 ||
                im.api->PX_add_primary_index(im.doc, im.primaryIndex) < 0)
                im.Fail("Cannot read the primary index '" + f->primaryIndexName_ + "' of");
        }
    }
    if (im.doc->px_head && tavix::sys::IsSupportedCodePage(im.doc->px_head->px_doscodepage))
        f->codePage_ = im.doc->px_head->px_doscodepage;
    int n = im.api->PX_get_num_fields(im.doc);
    pxfield_t* fields = im.api->PX_get_fields(im.doc);
    for (int i = 0; i < n && fields; ++i)
        f->fields_.push_back({fields[i].px_fname ? fields[i].px_fname : "", fields[i].px_ftype, fields[i].px_flen});
    if (f->keyFieldCount_ < 0 || f->keyFieldCount_ > int(f->fields_.size()))
        im.Fail("The key field count is out of range in");
    return f;
}

std::vector<std::string> TParadoxFile::IndexFileFields(const std::string& fileName) {
    PxApi& api = TheApi();
    std::string lastError;
    pxdoc_t* doc = api.PX_new2(CollectError, nullptr, nullptr, nullptr);
    if (!doc)
        throw EDbfError("Cannot start reading '" + fileName + "'");
    doc->errorhandler_user_data = &lastError;
    std::vector<std::string> out;
    const bool opened = api.PX_open_file(doc, fileName.c_str()) >= 0;
    if (opened) {
        const int n = api.PX_get_num_fields(doc);
        pxfield_t* fields = api.PX_get_fields(doc);
        for (int i = 0; i < n && fields; ++i)
            out.emplace_back(fields[i].px_fname ? fields[i].px_fname : "");
        api.PX_close(doc);
    }
    api.PX_delete(doc);
    if (!opened)
        throw EDbfError("Cannot read the index file '" + fileName + "'" + (lastError.empty() ? "" : ": " + lastError));
    return out;
}

TParadoxFile::~TParadoxFile() {
    if (impl_)
        impl_->Close();
}

std::vector<std::string> TParadoxFile::KeyFields() const {
    std::vector<std::string> out;
    for (int i = 0; i < keyFieldCount_; ++i)
        out.push_back(fields_[size_t(i)].Name);
    return out;
}

// A blob field ends in ten bytes: where the blob is in the .MB file, its
// length and a modification number; the bytes before them hold its start,
// the whole blob when it fits. Every position taken from the files is checked
// against the blob file's size before it is used.
std::string TParadoxFile::ReadBlob(int record, int field) const {
    Impl& im = *impl_;
    const int recordSize = im.doc->px_head->px_recordsize;
    std::string raw(size_t(recordSize), '\0');
    if (im.api->PX_get_record(im.doc, record, raw.data()) == nullptr)
        im.Fail("Cannot read record " + std::to_string(record + 1) + " of");
    size_t at = 0;
    for (int i = 0; i < field; ++i)
        at += size_t(fields_[size_t(i)].Length);
    const size_t length = size_t(fields_[size_t(field)].Length);
    if (length < 10 || at + length > raw.size())
        im.Fail("Blob field " + fields_[size_t(field)].Name + " does not fit the record in");
    const auto* cell = reinterpret_cast<const unsigned char*>(raw.data() + at);
    const size_t leader = length - 10;
    const uint32_t where = Le32(cell + leader);
    const uint32_t size = Le32(cell + leader + 4);
    if (size <= leader)
        return std::string(raw.data() + at, size);
    const std::string what =
        "Blob of field " + fields_[size_t(field)].Name + " in record " + std::to_string(record + 1);
    if (im.blobName.empty())
        throw EDbfError(what + " is in a blob file, but '" + im.name + "' has none beside it");
    if (!im.blobsRead) {
        std::FILE* in = std::fopen(im.blobName.c_str(), "rb");
        if (!in)
            throw EDbfError("Cannot open the blob file '" + im.blobName + "'");
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, in)) > 0)
            im.blobs.append(buf, got);
        std::fclose(in);
        im.blobsRead = true;
    }
    const std::string& mb = im.blobs;
    const auto* bytes = reinterpret_cast<const unsigned char*>(mb.data());
    const uint64_t block = where & 0xffffff00u;
    const unsigned index = where & 0xffu;
    auto bad = [&](const std::string& why) { return EDbfError(what + ": " + why + " in '" + im.blobName + "'"); };
    uint64_t data = 0;
    if (index == 0xff) {
        // A block of its own: type 2, block count, length, modification number.
        if (block + 9 > mb.size())
            throw bad("the blob's block lies past the end of the file");
        if (bytes[block] != 2 || Le32(bytes + block + 3) != size)
            throw bad("the blob's block does not hold it");
        data = block + 9;
    } else {
        // A shared block: type 3, then a 12-byte head and five-byte entries of
        // sixteen-byte units: start, count, modification number, last unit's bytes.
        const uint64_t entry = block + 12 + uint64_t(index) * 5;
        if (entry + 5 > mb.size())
            throw bad("the blob's block lies past the end of the file");
        if (bytes[block] != 3 || index >= 64)
            throw bad("the blob's block does not hold it");
        const unsigned units = bytes[entry + 1], last = bytes[entry + 4];
        if (units == 0 || uint64_t(units - 1) * 16 + last != size)
            throw bad("the blob's length does not match its block");
        data = block + uint64_t(bytes[entry]) * 16;
    }
    if (data + size > mb.size())
        throw bad("the blob runs past the end of the file");
    return mb.substr(size_t(data), size);
}

int TParadoxFile::FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (Upper(fields_[i].Name) == Upper(name))
            return int(i);
    return -1;
}

void TParadoxFile::CheckWritable() const {
    if (!primaryIndexName_.empty())
        throw EDbfError("Table '" + impl_->name + "' has the primary index '" +
                        std::filesystem::path(primaryIndexName_).filename().string() +
                        "', which is not kept up to date here, so the table is read-only");
    // Records of a keyed table are stored in key order, which the library's
    // insert does not keep.
    if (keyFieldCount_ > 0)
        throw EDbfError("Table '" + impl_->name +
                        "' has a primary key, which is not kept here, so the table is read-only");
    if (readOnly_)
        throw EDbfError("Table '" + impl_->name + "' is open read-only");
}

const std::string& TParadoxFile::FileName() const { return impl_->name; }

int TParadoxFile::RecordCount() const { return impl_->api->PX_get_num_records(impl_->doc); }

TDbfValue TParadoxFile::Get(int record, int field) const {
    Impl& im = *impl_;
    if (record < 0 || record >= RecordCount() || field < 0 || field >= int(fields_.size()))
        throw EDbfError("No record " + std::to_string(record + 1) + " field " + std::to_string(field + 1) +
                        " in '" + im.name + "'");
    im.lastError.clear();
    pxval_t** v = im.api->PX_retrieve_record(im.doc, record);
    if (!v)
        im.Fail("Cannot read record " + std::to_string(record + 1) + " of");
    TDbfValue out;
    const pxval_t& x = *v[field];
    if (IsBlob(fields_[size_t(field)].Type)) {
        // The library cannot reach the .MB file; the cell's own bytes say
        // where the blob is, and an empty one is NULL.
        im.FreeRecord(v, int(fields_.size()));
        std::string blob = ReadBlob(record, field);
        if (blob.empty())
            return std::nullopt;
        if (fields_[size_t(field)].Type == pxfMemoBLOb || fields_[size_t(field)].Type == pxfFmtMemoBLOb)
            return tavix::sys::CodePageToUtf8(blob, codePage_, tavix::sys::TUnmappable::umRaise);
        return blob;
    }
    if (!x.isnull) {
        switch (x.type) {
        case pxfAlpha:
            out = tavix::sys::CodePageToUtf8(std::string(x.value.str.val, size_t(x.value.str.len)), codePage_,
                                             tavix::sys::TUnmappable::umRaise);
            break;
        case pxfBytes:
            out = std::string(x.value.str.val, size_t(x.value.str.len));
            break;
        case pxfNumber: case pxfCurrency: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", x.value.dval);
            out = std::string(buf);
            break;
        }
        case pxfDate: {
            int y = 0, m = 0, d = 0;
            im.api->PX_SdnToGregorian(x.value.lval + kSdnOffset, &y, &m, &d);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
            out = std::string(buf);
            break;
        }
        case pxfLogical:
            out = std::string(x.value.lval ? "T" : "F");
            break;
        default:
            out = std::to_string(x.value.lval);
        }
    }
    im.FreeRecord(v, int(fields_.size()));
    return out;
}

namespace {

// A field's text in the table's code page; text the page cannot hold is
// refused with the field named.
std::string InCodePage(const std::string& text, int codePage, const TParadoxField& f) {
    try {
        return tavix::sys::Utf8ToCodePage(text, codePage, tavix::sys::TUnmappable::umRaise);
    } catch (const std::exception& e) {
        throw EDbfError("The value of field " + f.Name + " cannot be held by code page " + std::to_string(codePage) +
                        ": " + e.what());
    }
}

// Sets one library value from a cell; text is kept alive by `keep`.
void Assign(const PxApi& api, pxval_t& x, const TParadoxField& f, const TDbfValue& value, int codePage,
            std::vector<std::string>& keep, bool blobFileCreated) {
    x.isnull = !value;
    x.type = f.Type;
    if (IsBlob(f.Type)) {
        // Blobs are written only into a blob file this program has just
        // created: the library cannot open an existing one.
        if (!blobFileCreated)
            throw EDbfError("Field " + f.Name + " is a blob, and blobs are not changed here");
        if (!value) return;
        keep.push_back(f.Type == pxfMemoBLOb || f.Type == pxfFmtMemoBLOb
                           ? InCodePage(*value, codePage, f)
                           : *value);
        x.value.str.val = keep.back().data();
        x.value.str.len = int(keep.back().size());
        return;
    }
    // The library stores an empty number, date or logical as a zero value,
    // which would read back as a different value: such a change is refused.
    if (!value && f.Type != pxfAlpha)
        throw EDbfError("Field " + f.Name + " cannot be left empty in a Paradox table");
    if (!value) return;
    const std::string& v = *value;
    switch (f.Type) {
    case pxfAlpha: {
        std::string bytes = InCodePage(v, codePage, f);
        if (int(bytes.size()) > f.Length)
            throw EDbfError("The value of field " + f.Name + " is longer than its " + std::to_string(f.Length) +
                            " characters");
        keep.push_back(bytes);
        x.value.str.val = keep.back().data();
        x.value.str.len = int(keep.back().size());
        break;
    }
    case pxfNumber: case pxfCurrency:
        x.value.dval = std::stod(v);
        break;
    case pxfDate:
        if (v.size() != 8)
            throw EDbfError("'" + v + "' is not a date (YYYYMMDD) for field " + f.Name);
        x.value.lval = api.PX_GregorianToSdn(std::stoi(v.substr(0, 4)), std::stoi(v.substr(4, 2)),
                                             std::stoi(v.substr(6, 2))) - kSdnOffset;
        break;
    case pxfLogical:
        x.value.lval = v == "T" ? 1 : 0;
        break;
    case pxfShort: case pxfLong: case pxfAutoInc:
        x.value.lval = std::stol(v);
        break;
    default:
        throw EDbfError("Field " + f.Name + " cannot be written");
    }
}

} // namespace

void TParadoxFile::Put(int record, int field, const TDbfValue& value) {
    PutRecord(record, {{field, value}});
}

void TParadoxFile::PutRecord(int record, const std::vector<std::pair<int, TDbfValue>>& cells) {
    Impl& im = *impl_;
    CheckWritable();
    if (record < 0 || record >= RecordCount())
        throw EDbfError("No record " + std::to_string(record + 1) + " in '" + im.name + "'");
    std::vector<TDbfValue> row;
    for (int i = 0; i < int(fields_.size()); ++i)
        row.push_back(Get(record, i));
    for (const auto& [field, value] : cells) {
        if (field < 0 || field >= int(fields_.size()))
            throw EDbfError("No such field in '" + im.name + "'");
        row[size_t(field)] = value;
    }
    if (NeedsRewrite()) {
        RewriteWith(record, row);
        return;
    }
    std::vector<std::string> keep;
    keep.reserve(row.size());
    std::vector<pxval_t> values(row.size());
    std::vector<pxval_t*> ptrs;
    for (size_t i = 0; i < row.size(); ++i) {
        values[i] = pxval_t{};
        Assign(*im.api, values[i], fields_[i], row[i], codePage_, keep, blobFileCreated_);
        ptrs.push_back(&values[i]);
    }
    if (im.api->PX_update_record(im.doc, ptrs.data(), record) < 0)
        im.Fail("Cannot change record " + std::to_string(record + 1) + " of");
}

void TParadoxFile::Append(const std::vector<TDbfValue>& row) {
    Impl& im = *impl_;
    CheckWritable();
    std::vector<std::string> keep;
    keep.reserve(fields_.size());
    std::vector<pxval_t> values(fields_.size());
    std::vector<pxval_t*> ptrs;
    std::vector<TDbfValue> filled;
    const bool rewrite = NeedsRewrite();
    for (size_t i = 0; i < fields_.size(); ++i) {
        values[i] = pxval_t{};
        TDbfValue value = i < row.size() ? row[i] : TDbfValue{};
        // An auto-increment field left empty takes the next number, as the
        // engine numbers it: one above the highest stored.
        if (!value && fields_[i].Type == pxfAutoInc) {
            if (im.nextAutoInc < 0) {
                im.nextAutoInc = 1;
                for (int r = 0; r < RecordCount(); ++r)
                    if (TDbfValue stored = Get(r, int(i)))
                        im.nextAutoInc = std::max(im.nextAutoInc, std::stol(*stored) + 1);
            }
            value = std::to_string(im.nextAutoInc++);
        }
        filled.push_back(value);
        if (rewrite)
            continue;
        Assign(*im.api, values[i], fields_[i], value, codePage_, keep, blobFileCreated_);
        ptrs.push_back(&values[i]);
    }
    if (rewrite) {
        RewriteWith(RecordCount(), filled);
        return;
    }
    if (im.api->PX_insert_record(im.doc, ptrs.data()) < 0)
        im.Fail("Cannot add a record to");
}

bool TParadoxFile::NeedsRewrite() const {
    if (blobFileCreated_)
        return false;
    for (const auto& f : fields_)
        if (IsBlob(f.Type))
            return true;
    return false;
}

// A table with blob fields is changed by writing it anew: the library
// cannot open an existing blob file to add to it, but writes a new one well.
void TParadoxFile::RewriteWith(int record, const std::vector<TDbfValue>& changed) {
    const std::string name = impl_->name;
    const int count = std::max(RecordCount(), record + 1);
    // Whoever else has the table open would keep reading and writing the
    // old file: the table must be this handle's alone.
    const bool ownLock = lockFd_ < 0;
    const int fd = ownLock ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC) : lockFd_;
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (ownLock && fd >= 0)
            ::close(fd);
        throw EDbfError("Table '" + std::filesystem::path(name).filename().string() +
                        "' is open elsewhere; a table with blob fields is written anew for a change, "
                        "which needs it to itself");
    }
    struct CloseOwn {
        bool own;
        int fd;
        ~CloseOwn() { if (own) ::close(fd); }
    } closeOwn{ownLock, fd};
    try {
        RewriteFiles(count, [&](int r) {
            if (r == record)
                return changed;
            std::vector<TDbfValue> row;
            for (int f = 0; f < int(fields_.size()); ++f)
                row.push_back(Get(r, f));
            return row;
        }, {});
    } catch (...) {
        if (!impl_->doc)   // closed for the renames: the new files are in place
            Reopen(name);
        throw;
    }
    Reopen(name);
}

void TParadoxFile::Reopen(const std::string& name) {
    auto again = OpenFile(name, readOnly_, true);
    impl_ = std::move(again->impl_);
    fields_ = again->fields_;
    codePage_ = again->codePage_;
    keyFieldCount_ = again->keyFieldCount_;
    primaryIndexName_ = again->primaryIndexName_;
    blobFileCreated_ = false;
    replaced_ = true;
}

void TParadoxFile::Flush() {
    if (readOnly_ || !impl_->doc)
        return;
    const std::string name = impl_->name;
    impl_->Close();
    auto again = OpenFile(name, readOnly_, true);
    impl_ = std::move(again->impl_);
}

void TParadoxFile::Refresh() {
    const std::string name = impl_->name;
    impl_->Close();
    auto again = OpenFile(name, readOnly_, true);
    impl_ = std::move(again->impl_);
}

namespace {

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }


} // namespace

// The header gives the record size, the header's own size, the block size
// in kilobytes and the first block of the chain; each block starts with
// the next block's number, the previous one's and the bytes its records
// take beyond the first (negative when it holds none).
std::vector<std::string> TParadoxFile::RecordsOnDisk() const {
    const std::string& name = impl_->name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EDbfError("Cannot open table '" + name + "'");
    struct CloseFd {
        int fd;
        ~CloseFd() { ::close(fd); }
    } closeFd{fd};
    auto bad = [&](const std::string& why) { return EDbfError("Table '" + name + "' is damaged: " + why); };
    unsigned char head[0x12];
    if (!ReadFileAt(fd, 0, head, sizeof head))
        throw bad("its header is cut short");
    const size_t recordSize = Le16(head);
    const uint64_t headerSize = Le16(head + 2);
    const uint64_t blockSize = uint64_t(head[5]) * 0x400;
    const uint32_t count = Le32(head + 6);
    if (recordSize == 0 || blockSize <= 6 + recordSize)
        throw bad("its record or block size is out of range");
    const uint64_t fileSize = uint64_t(::lseek(fd, 0, SEEK_END));
    const uint64_t blocks = fileSize > headerSize ? (fileSize - headerSize) / blockSize : 0;
    std::vector<std::string> out;
    unsigned block = Le16(head + 0x0e);
    for (uint64_t walked = 0; block != 0; ++walked) {
        if (walked >= blocks || block > blocks)
            throw bad("its block chain leaves the file");
        const uint64_t at = headerSize + uint64_t(block - 1) * blockSize;
        unsigned char bh[6];
        if (!ReadFileAt(fd, at, bh, sizeof bh))
            throw bad("a block is cut short");
        const int extra = int16_t(Le16(bh + 4));
        const size_t records = extra < 0 ? 0 : size_t(extra) / recordSize + 1;
        if (6 + records * recordSize > blockSize)
            throw bad("a block holds more records than fit in it");
        std::string bytes(records * recordSize, '\0');
        if (!bytes.empty() && !ReadFileAt(fd, at + 6, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()))
            throw bad("a block is cut short");
        for (size_t r = 0; r < records; ++r)
            out.push_back(bytes.substr(r * recordSize, recordSize));
        block = Le16(bh);
    }
    if (out.size() != count)
        throw bad("its header counts " + std::to_string(count) + " records, its blocks hold " +
                  std::to_string(out.size()));
    return out;
}

void TParadoxFile::UseLock(int fd) { lockFd_ = fd; }

bool TParadoxFile::TakeReplaced() {
    const bool was = replaced_;
    replaced_ = false;
    return was;
}

void TParadoxFile::Delete(int record) {
    Impl& im = *impl_;
    CheckWritable();
    if (record < 0 || record >= RecordCount())
        throw EDbfError("No record " + std::to_string(record + 1) + " in '" + im.name + "'");
    if (im.api->PX_delete_record(im.doc, record) < 0)
        im.Fail("Cannot delete record " + std::to_string(record + 1) + " of");
}

namespace {

// The library leaves parts of a new file's header unset, which it then
// writes as they were in memory; memory it asks for while creating a table
// starts zeroed, so the header holds zeros there.
void* ZeroedAlloc(pxdoc_t*, size_t size, const char*) { return std::calloc(1, size); }
void* Realloc(pxdoc_t*, void* memory, size_t size, const char*) { return std::realloc(memory, size); }
void Free(pxdoc_t*, void* memory) { std::free(memory); }

} // namespace

std::unique_ptr<TParadoxFile> TParadoxFile::Create(const std::string& fileName,
                                                   const std::vector<TParadoxField>& fields, int codePage) {
    if (fields.empty() || fields.size() > 255)
        throw EDbfError("A table needs between 1 and 255 fields");
    std::unique_ptr<TParadoxFile> f(new TParadoxFile);
    f->readOnly_ = false;
    f->codePage_ = codePage;
    f->fields_ = fields;
    f->impl_ = std::make_unique<Impl>();
    Impl& im = *f->impl_;
    im.api = &TheApi();
    im.name = fileName;
    bool hasBlobs = false;
    for (const auto& field : fields)
        hasBlobs = hasBlobs || IsBlob(field.Type);
    std::error_code ec;
    std::filesystem::remove(fileName, ec);
    im.doc = im.api->PX_new2(CollectError, ZeroedAlloc, Realloc, Free);
    if (!im.doc)
        im.Fail("Cannot start writing");
    im.doc->errorhandler_user_data = &im.lastError;
    if (im.api->PX_create_file(im.doc, LibraryFields(im.doc, fields, fields.size()), int(fields.size()),
                               fileName.c_str(), pxfFileTypNonIndexDB) < 0)
        im.Fail("Cannot create");
    if (hasBlobs) {
        const std::filesystem::path path(fileName);
        im.blobName = (path.parent_path() / (path.stem().string() + ".MB")).string();
        std::filesystem::remove(im.blobName, ec);
        if (im.api->PX_set_blob_file(im.doc, im.blobName.c_str()) < 0)
            im.Fail("Cannot create the blob file of");
        f->blobFileCreated_ = true;
    }
    return f;
}

void TParadoxFile::Pack(const std::string& fileName, const std::function<void(std::string_view)>& step) {
    // A secondary index points at records by their blocks, which the
    // rewrite moves; it is not rebuilt here, so it would be left stale.
    if (const auto secondary = SecondaryIndexFiles(fileName); !secondary.empty())
        throw EDbfError("Paradox table '" + fileName + "' has the secondary index file '" + secondary.front() +
                        "', which is not kept up to date here, so the table is not packed");
    // The primary index is not read: the pack writes it anew, also when
    // the old one no longer matches the records.
    auto src = OpenFile(fileName, true, false);
    // A keyed table's records are stored in key order; they are copied in
    // the order they have, so the new file keeps it.
    src->RewriteFiles(src->RecordCount(), [&](int r) {
        std::vector<TDbfValue> row;
        for (int f = 0; f < int(src->fields_.size()); ++f)
            row.push_back(src->Get(r, f));
        return row;
    }, step);
}

void TParadoxFile::RewriteFiles(int count, const std::function<std::vector<TDbfValue>(int)>& row,
                                const std::function<void(std::string_view)>& step) {
    namespace fs = std::filesystem;
    Impl& si = *impl_;
    const std::string fileName = si.name;
    const bool keyed = si.doc->px_head && si.doc->px_head->px_filetype == pxfFileTypIndexDB;
    bool hasBlobs = false;
    for (const auto& f : fields_)
        hasBlobs = hasBlobs || IsBlob(f.Type);
    const fs::path original(fileName);
    auto beside = [&](const std::string& suffix) {
        return (original.parent_path() / (original.stem().string() + suffix)).string();
    };
    const std::string newName = beside("~pack" + original.extension().string());
    const std::string newBlobName = hasBlobs ? beside("~pack.MB") : std::string();
    const std::string newIndexName = keyed ? beside("~pack.PX") : std::string();
    const std::string blobName = !si.blobName.empty() ? si.blobName : beside(".MB");
    const std::string indexName =
        !primaryIndexName_.empty() ? primaryIndexName_ : !Companion(original, ".PX").empty() ? Companion(original, ".PX") : beside(".PX");
    for (const auto& n : {newName, newBlobName, newIndexName})
        if (!n.empty() && fs::exists(n))
            throw EDbfError("'" + n + "' is in the way of rewriting '" + fileName + "'");
    try {
        {
            TParadoxFile dst;
            dst.readOnly_ = false;
            dst.codePage_ = codePage_;
            dst.fields_ = fields_;
            dst.impl_ = std::make_unique<Impl>();
            Impl& di = *dst.impl_;
            di.api = si.api;
            di.name = newName;
            di.doc = di.api->PX_new2(CollectError, nullptr, nullptr, nullptr);
            if (!di.doc)
                di.Fail("Cannot start writing");
            di.doc->errorhandler_user_data = &di.lastError;
            if (di.api->PX_create_file(di.doc, LibraryFields(di.doc, fields_, fields_.size()), int(fields_.size()),
                                       newName.c_str(), keyed ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) < 0)
                di.Fail("Cannot create");
            if (keyed && di.api->PX_set_value(di.doc, "numprimkeys", float(keyFieldCount_)) < 0)
                di.Fail("Cannot set the primary key of");
            if (hasBlobs) {
                if (di.api->PX_set_blob_file(di.doc, newBlobName.c_str()) < 0)
                    di.Fail("Cannot create the blob file of");
                dst.blobFileCreated_ = true;
            }
            if (step) step("created");
            for (int r = 0; r < count; ++r)
                dst.Append(row(r));
            if (keyed) {
                // The primary index is written from the new file's blocks.
                pxdoc_t* index = di.api->PX_new2(CollectError, nullptr, nullptr, nullptr);
                if (!index)
                    di.Fail("Cannot start writing the primary index of");
                index->errorhandler_user_data = &di.lastError;
                const bool written =
                    di.api->PX_create_file(index, LibraryFields(index, fields_, size_t(keyFieldCount_)),
                                           keyFieldCount_, newIndexName.c_str(), pxfFileTypPrimIndex) >= 0 &&
                    di.api->PX_write_primary_index(di.doc, index) >= 0;
                di.api->PX_close(index);
                di.api->PX_delete(index);
                if (!written)
                    di.Fail("Cannot write the primary index of");
                if (step) step("indexed");
            }
        }
        if (step) step("complete");
        // The old files are let go before the new ones take their names.
        si.Close();
        // The blob file and the primary index go first and the table
        // straight after them; nothing runs between the renames.
        if (hasBlobs)
            fs::rename(newBlobName, blobName);
        if (keyed)
            fs::rename(newIndexName, indexName);
        fs::rename(newName, fileName);
    } catch (...) {
        std::error_code ec;
        for (const auto& n : {newName, newBlobName, newIndexName})
            if (!n.empty())
                fs::remove(n, ec);
        throw;
    }
}

} // namespace tavix::access::bde
