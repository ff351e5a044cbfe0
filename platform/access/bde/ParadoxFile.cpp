// The pxlib binding: the library is loaded at run time, its header only used
// to build; every record the library hands out is freed through it.

#include "platform/access/bde/ParadoxFile.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/DynamicLibrary.h"

#include <paradox.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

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
    TAVIX_PX_FN(PX_set_blob_file);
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

} // namespace

struct TParadoxFile::Impl {
    PxApi* api = nullptr;
    pxdoc_t* doc = nullptr;
    std::string lastError;
    std::string name;

    [[noreturn]] void Fail(const std::string& what) const {
        throw EDbfError(what + " '" + name + "'" + (lastError.empty() ? std::string() : ": " + lastError));
    }
    void FreeRecord(pxval_t** values, int n) const {
        if (!values) return;
        for (int i = 0; i < n; ++i) {
            if (values[i] && (values[i]->type == pxfAlpha || values[i]->type >= pxfMemoBLOb) && !values[i]->isnull &&
                values[i]->value.str.val)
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
    std::filesystem::path p(fileName);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec))
        if (Upper(e.path().stem().string()) == Upper(p.stem().string()) && Upper(e.path().extension().string()) == ".MB")
            if (im.api->PX_set_blob_file(im.doc, e.path().c_str()) < 0)
                im.Fail("Cannot open the blob file of");
    if (im.doc->px_head && tavix::sys::IsSupportedCodePage(im.doc->px_head->px_doscodepage))
        f->codePage_ = im.doc->px_head->px_doscodepage;
    int n = im.api->PX_get_num_fields(im.doc);
    pxfield_t* fields = im.api->PX_get_fields(im.doc);
    for (int i = 0; i < n && fields; ++i)
        f->fields_.push_back({fields[i].px_fname ? fields[i].px_fname : "", fields[i].px_ftype, fields[i].px_flen});
    return f;
}

TParadoxFile::~TParadoxFile() {
    if (impl_ && impl_->doc) {
        impl_->api->PX_close(impl_->doc);
        impl_->api->PX_delete(impl_->doc);
    }
}

int TParadoxFile::FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (Upper(fields_[i].Name) == Upper(name))
            return int(i);
    return -1;
}

int TParadoxFile::RecordCount() const { return impl_->api->PX_get_num_records(impl_->doc); }

TDbfValue TParadoxFile::Get(int record, int field) const {
    Impl& im = *impl_;
    if (record < 0 || record >= RecordCount() || field < 0 || field >= int(fields_.size()))
        throw EDbfError("No record " + std::to_string(record + 1) + " field " + std::to_string(field + 1) +
                        " in '" + im.name + "'");
    pxval_t** v = im.api->PX_retrieve_record(im.doc, record);
    if (!v)
        im.Fail("Cannot read record " + std::to_string(record + 1) + " of");
    TDbfValue out;
    const pxval_t& x = *v[field];
    if (!x.isnull) {
        switch (x.type) {
        case pxfAlpha: case pxfMemoBLOb: case pxfFmtMemoBLOb:
            out = tavix::sys::CodePageToUtf8(std::string(x.value.str.val, size_t(x.value.str.len)), codePage_,
                                             tavix::sys::TUnmappable::umRaise);
            break;
        case pxfBLOb: case pxfGraphic: case pxfOLE: case pxfBytes:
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

// Sets one library value from a cell; text is kept alive by `keep`.
void Assign(const PxApi& api, pxval_t& x, const TParadoxField& f, const TDbfValue& value, int codePage,
            std::vector<std::string>& keep) {
    x.isnull = !value;
    x.type = f.Type;
    // The library stores an empty number, date or logical as a zero value,
    // which would read back as a different value: such a change is refused.
    if (!value && f.Type != pxfAlpha)
        throw EDbfError("Field " + f.Name + " cannot be left empty in a Paradox table");
    if (!value) return;
    const std::string& v = *value;
    switch (f.Type) {
    case pxfAlpha: {
        std::string bytes = tavix::sys::Utf8ToCodePage(v, codePage, tavix::sys::TUnmappable::umRaise);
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
    Impl& im = *impl_;
    if (readOnly_)
        throw EDbfError("Table '" + im.name + "' is open read-only");
    if (record < 0 || record >= RecordCount() || field < 0 || field >= int(fields_.size()))
        throw EDbfError("No such record or field in '" + im.name + "'");
    std::vector<TDbfValue> row;
    for (int i = 0; i < int(fields_.size()); ++i)
        row.push_back(i == field ? value : Get(record, i));
    std::vector<std::string> keep;
    keep.reserve(row.size());
    std::vector<pxval_t> values(row.size());
    std::vector<pxval_t*> ptrs;
    for (size_t i = 0; i < row.size(); ++i) {
        values[i] = pxval_t{};
        Assign(*im.api, values[i], fields_[i], row[i], codePage_, keep);
        ptrs.push_back(&values[i]);
    }
    if (im.api->PX_update_record(im.doc, ptrs.data(), record) < 0)
        im.Fail("Cannot change record " + std::to_string(record + 1) + " of");
}

void TParadoxFile::Append(const std::vector<TDbfValue>& row) {
    Impl& im = *impl_;
    if (readOnly_)
        throw EDbfError("Table '" + im.name + "' is open read-only");
    std::vector<std::string> keep;
    keep.reserve(fields_.size());
    std::vector<pxval_t> values(fields_.size());
    std::vector<pxval_t*> ptrs;
    for (size_t i = 0; i < fields_.size(); ++i) {
        values[i] = pxval_t{};
        Assign(*im.api, values[i], fields_[i], i < row.size() ? row[i] : TDbfValue{}, codePage_, keep);
        ptrs.push_back(&values[i]);
    }
    if (im.api->PX_insert_record(im.doc, ptrs.data()) < 0)
        im.Fail("Cannot add a record to");
}

void TParadoxFile::Delete(int record) {
    Impl& im = *impl_;
    if (readOnly_)
        throw EDbfError("Table '" + im.name + "' is open read-only");
    if (record < 0 || record >= RecordCount())
        throw EDbfError("No record " + std::to_string(record + 1) + " in '" + im.name + "'");
    if (im.api->PX_delete_record(im.doc, record) < 0)
        im.Fail("Cannot delete record " + std::to_string(record + 1) + " of");
}

void TParadoxFile::Pack(const std::string& fileName, const std::function<void(std::string_view)>& step) {
    namespace fs = std::filesystem;
    auto src = Open(fileName, true);
    Impl& si = *src->impl_;
    if (si.doc->px_head && si.doc->px_head->px_filetype == pxfFileTypIndexDB)
        throw EDbfError("Paradox table '" + fileName + "' has a primary key and is not packed here");
    for (const auto& f : src->fields_)
        if (f.Type >= pxfMemoBLOb && f.Type <= pxfGraphic)
            throw EDbfError("Paradox table '" + fileName + "' has blob fields and is not packed here");
    const fs::path original(fileName);
    const std::string newName =
        (original.parent_path() / (original.stem().string() + "~pack" + original.extension().string())).string();
    if (fs::exists(newName))
        throw EDbfError("'" + newName + "' is in the way of packing '" + fileName + "'");
    try {
        {
            TParadoxFile dst;
            dst.readOnly_ = false;
            dst.codePage_ = src->codePage_;
            dst.fields_ = src->fields_;
            dst.impl_ = std::make_unique<Impl>();
            Impl& di = *dst.impl_;
            di.api = si.api;
            di.name = newName;
            di.doc = di.api->PX_new2(CollectError, nullptr, nullptr, nullptr);
            if (!di.doc)
                di.Fail("Cannot start writing");
            di.doc->errorhandler_user_data = &di.lastError;
            // The library owns the field list it is given.
            auto* fields = static_cast<pxfield_t*>(
                di.doc->malloc(di.doc, sizeof(pxfield_t) * src->fields_.size(), "fields"));
            for (size_t i = 0; i < src->fields_.size(); ++i) {
                const auto& f = src->fields_[i];
                fields[i] = pxfield_t{};
                fields[i].px_fname = static_cast<char*>(di.doc->malloc(di.doc, f.Name.size() + 1, "name"));
                std::memcpy(fields[i].px_fname, f.Name.c_str(), f.Name.size() + 1);
                fields[i].px_ftype = char(f.Type);
                fields[i].px_flen = f.Length;
            }
            if (di.api->PX_create_file(di.doc, fields, int(src->fields_.size()), newName.c_str(),
                                       pxfFileTypNonIndexDB) < 0)
                di.Fail("Cannot create");
            if (step) step("created");
            for (int r = 0; r < src->RecordCount(); ++r) {
                std::vector<TDbfValue> row;
                for (int f = 0; f < int(src->fields_.size()); ++f)
                    row.push_back(src->Get(r, f));
                dst.Append(row);
            }
        }
        if (step) step("complete");
        src.reset();
        fs::rename(newName, fileName);
    } catch (...) {
        std::error_code ec;
        fs::remove(newName, ec);
        throw;
    }
}

} // namespace tavix::access::bde
