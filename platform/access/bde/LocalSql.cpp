// The SQLite binding for local SQL and its virtual-table module over dBase,
// FoxPro and Paradox files. The library is loaded at run time; only its
// header is used to build. A table's files are kept as they were when a
// transaction first wrote to it, and put back if the transaction rolls back,
// so a statement refused part way leaves no row of it behind.

#include "platform/access/bde/LocalSql.h"

#include "platform/access/bde/ParadoxFile.h"

#include "platform/sys/DynamicLibrary.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>

namespace tavix::access::bde {
namespace {

namespace fs = std::filesystem;

// Binds each SQLite function the module uses to a pointer found by name in the loaded library.
// `lib` is declared first because members are initialised in order of declaration, and every
// pointer's initialiser looks its function up through it.
struct Api {
    tavix::sys::DynamicLibrary lib;
// `::name` means the global function declared in the header, which the member's own name would
// otherwise hide. It stands only inside decltype, so it gives the type without making the program
// link to the library.
#define TAVIX_SQLITE_FN(name) decltype(&::name) name = lib.Function<std::remove_pointer_t<decltype(&::name)>>(#name)
    TAVIX_SQLITE_FN(sqlite3_open_v2);
    TAVIX_SQLITE_FN(sqlite3_close_v2);
    TAVIX_SQLITE_FN(sqlite3_errmsg);
    TAVIX_SQLITE_FN(sqlite3_create_module_v2);
    TAVIX_SQLITE_FN(sqlite3_declare_vtab);
    TAVIX_SQLITE_FN(sqlite3_exec);
    TAVIX_SQLITE_FN(sqlite3_prepare_v2);
    TAVIX_SQLITE_FN(sqlite3_step);
    TAVIX_SQLITE_FN(sqlite3_finalize);
    TAVIX_SQLITE_FN(sqlite3_column_count);
    TAVIX_SQLITE_FN(sqlite3_column_name);
    TAVIX_SQLITE_FN(sqlite3_column_type);
    TAVIX_SQLITE_FN(sqlite3_column_text);
    TAVIX_SQLITE_FN(sqlite3_column_bytes);
    TAVIX_SQLITE_FN(sqlite3_changes);
    TAVIX_SQLITE_FN(sqlite3_malloc);
    TAVIX_SQLITE_FN(sqlite3_free);
    TAVIX_SQLITE_FN(sqlite3_result_null);
    TAVIX_SQLITE_FN(sqlite3_result_text);
    TAVIX_SQLITE_FN(sqlite3_result_int64);
    TAVIX_SQLITE_FN(sqlite3_result_double);
    TAVIX_SQLITE_FN(sqlite3_value_type);
    TAVIX_SQLITE_FN(sqlite3_value_text);
    TAVIX_SQLITE_FN(sqlite3_value_int64);
    TAVIX_SQLITE_FN(sqlite3_value_bytes);
    TAVIX_SQLITE_FN(sqlite3_stmt_readonly);
    // SQLite has this function and the next only when it was built with
    // SQLITE_ENABLE_COLUMN_METADATA.
    TAVIX_SQLITE_FN(sqlite3_column_table_name);
    TAVIX_SQLITE_FN(sqlite3_column_origin_name);
#undef TAVIX_SQLITE_FN
    explicit Api(const std::string& soname) : lib(soname) {}
};

// Loaded once and kept: a library unloaded under a live connection would
// leave its callbacks dangling.
Api& TheApi() {
    // The lock covers both the test and the load, so two threads cannot both load the library. If
    // the load throws, `api` stays null and the next call tries again.
    static std::mutex m;
    static std::unique_ptr<Api> api;
    std::lock_guard<std::mutex> lock(m);
    if (!api)
        api = std::make_unique<Api>(TLocalSql::LibraryName());
    return *api;
}

struct Module;

// A file's bytes, or that it did not exist.
struct FileImage {
    std::string name;
    bool existed = false;
    std::string bytes;
};

// Reads the whole file into memory. An empty name or a missing file gives an image with `existed`
// false. PutBack skips the first and deletes whatever has since appeared under the second.
FileImage TakeImage(const std::string& name) {
    FileImage image{name, false, {}};
    if (name.empty() || !fs::exists(name))
        return image;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // A file that exists but cannot be opened leaves `in` failed without being at its end. An
    // empty file sets the failure on `all` instead, so it passes as an existing file of no bytes.
    if (!in && !in.eof())
        throw EDbfError("Cannot keep a copy of '" + name + "' for the transaction");
    image.existed = true;
    image.bytes = all.str();
    return image;
}

// Undoes what happened to one file since TakeImage: a file that was not there is removed, any
// other gets its old bytes.
void PutBack(const FileImage& image) {
    if (image.name.empty())
        return;
    if (!image.existed) {
        std::error_code ec;
        fs::remove(image.name, ec);
        return;
    }
    // Truncating matters when the transaction made the file longer: the old bytes alone would
    // leave the new tail behind them.
    std::ofstream out(image.name, std::ios::binary | std::ios::trunc);
    out.write(image.bytes.data(), std::streamsize(image.bytes.size()));
    // Buffered bytes may reach the disk only on closing, so the stream is tested after the close.
    out.close();
    if (!out)
        throw EDbfError("Cannot put back '" + image.name + "' after the transaction was rolled back");
}

struct ModuleData;

// The library's Paradox field type codes the module tells apart.
enum : int {
    pxAlpha = 0x01, pxDate = 0x02, pxShort = 0x03, pxLong = 0x04, pxCurrency = 0x05, pxNumber = 0x06,
    pxLogical = 0x09, pxMemo = 0x0C, pxFmtMemo = 0x0E, pxAutoInc = 0x16,
};

// A Paradox field as the dBase field whose SQL type and conversions fit it.
TDbfField AsDbfField(const TParadoxField& f) {
    // The letter chosen here settles both the SQL type in ColumnType and the conversions in Column
    // and FromSql. A currency field becomes 'O', so SQL sees REAL; an auto-increment field becomes
    // 'I', so it sees INTEGER.
    switch (f.Type) {
    case pxAlpha: return {f.Name, 'C', f.Length, 0, false};
    case pxDate: return {f.Name, 'D', 8, 0, false};
    case pxShort: case pxLong: case pxAutoInc: return {f.Name, 'I', 4, 0, false};
    case pxCurrency: case pxNumber: return {f.Name, 'O', 8, 0, false};
    case pxLogical: return {f.Name, 'L', 1, 0, false};
    case pxMemo: case pxFmtMemo: return {f.Name, 'M', 10, 0, false};
    // 'X' has no case in ColumnType, so such a field is TEXT and its value passes both ways
    // unchanged.
    default: return {f.Name, 'X', f.Length, 0, false};   // text as the library gives it
    }
}

// One table as SQLite holds it. `base` must stay the first member: SQLite keeps only a pointer to
// it, and the callbacks cast that pointer back to VTab. An open table has either `file` or
// `paradox` set, and the methods below choose the codec by which one it is.
struct VTab {
    sqlite3_vtab base{};
    Api* api = nullptr;
    ModuleData* md = nullptr;
    std::string fileName;
    std::unique_ptr<TDbfFile> file;          // a dBase or FoxPro table
    std::unique_ptr<TParadoxFile> paradox;   // or a Paradox one
    std::vector<TDbfField> fields;           // the fields as SQL sees them
    std::string readOnlyReason;      // why changes are refused; empty when they are not
    std::vector<FileImage> before;   // the files as the open transaction found them
    bool inTransaction = false;

    // Opens the table with the codec its extension calls for and takes the field list anew.
    // `fields` keeps the codec's order, so an index into it is also the field number that Get and
    // Put expect.
    void OpenTable(bool readOnly) {
        if (paradox || UpperTail(fileName) == ".DB") {
            paradox = TParadoxFile::Open(fileName, readOnly);
            fields.clear();
            for (const auto& f : paradox->Fields())
                fields.push_back(AsDbfField(f));
            return;
        }
        file = TDbfFile::Open(fileName, readOnly);
        fields = file->Fields();
    }
    uint32_t Count() const { return paradox ? uint32_t(paradox->RecordCount()) : file->RecordCount(); }
    // With a Paradox table `file` is null, so this is false for each of its records and a scan
    // skips none.
    bool Deleted(uint32_t record) const { return file && file->IsDeleted(record); }
    TDbfValue Get(uint32_t record, int field) const {
        return paradox ? paradox->Get(int(record), field) : file->Get(record, field);
    }
    // Lists the files a transaction must be able to restore: the table and its memo file. A dBase
    // table must be open, since its codec supplies the names. For Paradox the memo name is
    // derived, so ORDERS.DB gives ORDERS.MB.
    std::vector<std::string> Files() const {
        if (file)
            return {file->FileName(), file->MemoFileName()};
        const fs::path p(fileName);
        return {fileName, (p.parent_path() / (p.stem().string() + ".MB")).string()};
    }
    static std::string UpperTail(const std::string& name) {
        std::string x = fs::path(name).extension().string();
        // The cast keeps bytes above 127 from turning negative, which toupper does not accept.
        for (char& c : x) c = char(std::toupper(static_cast<unsigned char>(c)));
        return x;
    }
};

// The position of one scan. `record` counts from zero and doubles as the rowid; once it reaches
// the table's record count the scan is over. `base` comes first for the same cast as in VTab.
struct Cursor {
    sqlite3_vtab_cursor base{};
    uint32_t record = 0;
};

// SQLite frees `zErrMsg` with sqlite3_free, so the text must come from sqlite3_malloc, and an
// earlier message is released before it is replaced. The extra byte holds the terminating zero.
void SetError(VTab* t, const std::string& message) {
    if (t->base.zErrMsg)
        t->api->sqlite3_free(t->base.zErrMsg);
    char* m = static_cast<char*>(t->api->sqlite3_malloc(int(message.size() + 1)));
    if (m)
        std::memcpy(m, message.c_str(), message.size() + 1);
    t->base.zErrMsg = m;
}

// Used both to declare the columns and to choose the conversion in Column, so the two cannot
// disagree. An 'N' field with 2 decimals is REAL and one with none is INTEGER; 'F' is REAL either
// way. Dates fall to TEXT, where the year-first form Column gives them sorts by time.
std::string ColumnType(const TDbfField& f) {
    switch (f.Type) {
    case 'N': case 'F': return f.Decimals > 0 || f.Type == 'F' ? "REAL" : "INTEGER";
    case 'I': case '+': case 'L': return "INTEGER";
    case 'O': case 'B': case 'Y': return "REAL";
    default: return "TEXT";
    }
}

// Shared by all virtual tables of one connection and handed to Connect as `aux`. `tables` points
// at the owner's list, whose order must not change once tables are created, because they are found
// by position.
struct ModuleData {
    Api* api;
    std::string folder;
    std::vector<std::string>* tables;
    Cursor* current = nullptr;   // the cursor that last started a scan
};

std::string UpperText(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Why a table must not be changed through SQL: an index file beside it that
// nothing here keeps up to date would go stale. Empty when it may be.
std::string ReadOnlyReason(const VTab& t) {
    const fs::path table(t.fileName);
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(table.parent_path(), ec)) {
        const std::string x = UpperText(e.path().extension().string());
        // The length includes the dot, so ".X06" has size 4 and its second character is the 'X'
        // tested for.
        const bool index = t.paradox ? x == ".PX" || (x.size() == 4 && (x[1] == 'X' || x[1] == 'Y'))
                                     : x == ".MDX" || x == ".CDX" || x == ".NDX" || x == ".IDX";
        // Names are compared without regard to case, so cust.mdx counts as an index of CUST.DBF.
        if (UpperText(e.path().stem().string()) == UpperText(table.stem().string()) && index)
            found.push_back(e.path().filename().string());
    }
    // A directory is listed in no particular order; sorting makes the message name the same file
    // each time.
    std::sort(found.begin(), found.end());
    const std::string name = table.filename().string();
    if (!found.empty())
        return "Table '" + name + "' has the index file '" + found.front() +
               "', which is not kept up to date here, so the table is read-only";
    // The Paradox branch returns in either case, because `t.file` is null for such a table and is
    // dereferenced below.
    if (t.paradox) {
        if (!t.paradox->KeyFields().empty())
            return "Table '" + name + "' has a primary key, which is not kept here, so the table is read-only";
        return {};
    }
    const TDbfFile& file = *t.file;
    // The header is asked as well as the folder, so a table whose named index file is not beside
    // it is still read-only.
    if (file.HeaderNamesIndexFile())
        return "Table '" + name + "' names a production index file in its header, so the table is read-only";
    if (file.Kind() == TDbfKind::dBase7)
        return "Level 7 table '" + name + "' is read-only";
    return {};
}

// Serves as both xCreate and xConnect: opens the table, decides whether it may be written, and
// declares its columns. `t` owns the table until the end, so a throw on the way closes it.
// Exceptions must not pass into SQLite's C code, so they become an error code and a message.
int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
    auto* md = static_cast<ModuleData*>(aux);
    auto t = std::make_unique<VTab>();
    t->api = md->api;
    t->md = md;
    try {
        // The table is chosen by its position in the listing, so no file
        // name is ever spliced into the module's arguments.
        if (argc < 4)
            throw EDbfError("No table given");
        // The first three arguments are the module, database and table names; the module's own
        // start at the fourth. For `tavix_dbf(3)` argv[3] is "3". Text that is no number makes
        // stoul throw, which the catch below reports.
        size_t index = std::stoul(argv[3]);
        if (index >= md->tables->size())
            throw EDbfError("No such table");
        t->fileName = (fs::path(md->folder) / (*md->tables)[index]).string();
        // ReadOnlyReason needs an open table to look at, so the first open is read-only; the table
        // is opened for writing only when no reason was found.
        t->OpenTable(true);
        t->readOnlyReason = ReadOnlyReason(*t);
        if (t->readOnlyReason.empty())
            t->OpenTable(false);
        std::string schema = "CREATE TABLE x(";
        bool first = true;
        for (const auto& f : t->fields) {
            // FieldOfColumn must leave out the same fields as this loop, or the SQL columns would
            // be matched to the wrong fields.
            if (f.Type == '0') continue;
            // Two fields give, for example, `CREATE TABLE x("NAME" TEXT, "QTY" INTEGER)`.
            schema += (first ? "" : ", ") + QuoteSqlName(f.Name) + " " + ColumnType(f);
            first = false;
        }
        schema += ")";
        if (int rc = md->api->sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK)
            throw EDbfError(md->api->sqlite3_errmsg(db));
    } catch (const std::exception& e) {
        std::string m = e.what();
        *err = static_cast<char*>(md->api->sqlite3_malloc(int(m.size() + 1)));
        if (*err) std::memcpy(*err, m.c_str(), m.size() + 1);
        return SQLITE_ERROR;
    }
    *out = &t.release()->base;
    return SQLITE_OK;
}

// Takes on no constraint and no ordering, so every query is a full scan. SQLite tests WHERE on
// each row itself and sorts for ORDER BY itself, and LiveShape relies on seeing that sort in the
// program.
int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    info->estimatedCost = 1e6;
    return SQLITE_OK;
}

// Also serves as xDestroy, so dropping a virtual table closes its handles but leaves the data
// files in place.
int Disconnect(sqlite3_vtab* v) {
    delete reinterpret_cast<VTab*>(v);
    return SQLITE_OK;
}

// SQLite fills in the cursor's `pVtab` after this returns; TableOf works only from then on.
int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new Cursor)->base;
    return SQLITE_OK;
}

VTab* TableOf(sqlite3_vtab_cursor* c) { return reinterpret_cast<VTab*>(c->pVtab); }

int CloseCursor(sqlite3_vtab_cursor* c) {
    // Run reads the record number through `current`, so the pointer must not outlive the cursor it
    // points to.
    if (TableOf(c)->md->current == reinterpret_cast<Cursor*>(c))
        TableOf(c)->md->current = nullptr;
    delete reinterpret_cast<Cursor*>(c);
    return SQLITE_OK;
}

// Moves forward to the next record that is not deleted, or to the record count, which Eof takes as
// the end. With records 1 and 2 of 5 deleted, Next goes from 0 to 1 and this carries it on to 3.
// An empty table is at its end at once.
void SkipDeleted(Cursor* c, VTab* t) {
    while (c->record < t->Count() && t->Deleted(c->record))
        ++c->record;
}

// Starts a scan. SQLite may call it again on the same cursor, as for the inner table of a join, so
// it goes back to record 0 each time.
int Filter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
    auto* c = reinterpret_cast<Cursor*>(cur);
    c->record = 0;
    TableOf(cur)->md->current = c;
    SkipDeleted(c, TableOf(cur));
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cur) {
    auto* c = reinterpret_cast<Cursor*>(cur);
    ++c->record;
    SkipDeleted(c, TableOf(cur));
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cur) {
    return reinterpret_cast<Cursor*>(cur)->record >= TableOf(cur)->Count();
}

// The codec's field index of SQL column i (the null-flags field is hidden).
int FieldOfColumn(const std::vector<TDbfField>& fields, int column) {
    // With field types C, 0, N, column 0 is field 0, column 1 is field 2, and column 2 gives -1.
    // Update uses that -1 to end its loop.
    int seen = -1;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Type != '0' && ++seen == column)
            return int(i);
    return -1;
}

// Turns the codec's text into an SQL value, with an empty optional becoming NULL. A date
// "20240131" becomes "2024-01-31", and a 14-digit date and time also gets a space and colons.
// SQLITE_TRANSIENT has SQLite copy the text, which is needed because the strings die when this
// returns.
int Column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int column) {
    VTab* t = TableOf(cur);
    const Api& a = *t->api;
    try {
        int fi = FieldOfColumn(t->fields, column);
        TDbfValue v = t->Get(reinterpret_cast<Cursor*>(cur)->record, fi);
        if (!v) {
            a.sqlite3_result_null(ctx);
            return SQLITE_OK;
        }
        const TDbfField& f = t->fields[size_t(fi)];
        std::string type = ColumnType(f);
        // This must come before the INTEGER test: ColumnType calls 'L' an INTEGER too, and stoll
        // would throw on "T".
        if (f.Type == 'L')
            a.sqlite3_result_int64(ctx, *v == "T" ? 1 : 0);
        else if (type == "INTEGER")
            a.sqlite3_result_int64(ctx, std::stoll(*v));
        else if (type == "REAL")
            a.sqlite3_result_double(ctx, std::stod(*v));
        else if (f.Type == 'D')
            a.sqlite3_result_text(ctx, (v->substr(0, 4) + "-" + v->substr(4, 2) + "-" + v->substr(6, 2)).c_str(), -1,
                                  SQLITE_TRANSIENT);
        else if (f.Type == 'T' && v->size() == 14)
            a.sqlite3_result_text(ctx, (v->substr(0, 4) + "-" + v->substr(4, 2) + "-" + v->substr(6, 2) + " " +
                                        v->substr(8, 2) + ":" + v->substr(10, 2) + ":" + v->substr(12, 2)).c_str(),
                                  -1, SQLITE_TRANSIENT);
        else
            a.sqlite3_result_text(ctx, v->data(), int(v->size()), SQLITE_TRANSIENT);
    } catch (const std::exception& e) {
        // Text that stoll or stod cannot read ends up here and fails the statement.
        SetError(t, e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* id) {
    *id = reinterpret_cast<Cursor*>(cur)->record;
    return SQLITE_OK;
}

// The reverse of Column: gives the codec the text it stores. "2024-01-31" for a date field becomes
// "20240131". Text of any other shape goes on unchanged, and the codec decides about it.
TDbfValue FromSql(const Api& a, const TDbfField& f, sqlite3_value* v) {
    if (a.sqlite3_value_type(v) == SQLITE_NULL)
        return std::nullopt;
    if (f.Type == 'L')
        return std::string(a.sqlite3_value_int64(v) ? "T" : "F");
    std::string s(reinterpret_cast<const char*>(a.sqlite3_value_text(v)), size_t(a.sqlite3_value_bytes(v)));
    if (f.Type == 'D' && s.size() == 10 && s[4] == '-' && s[7] == '-')
        return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
    if (f.Type == 'T' && s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':')
        return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2) + s.substr(11, 2) + s.substr(14, 2) + s.substr(17, 2);
    // A floating value is written with the field's own number of decimals: 12.5 for a field with 2
    // decimals becomes "12.50". Integers and text keep the form SQLite gives them.
    if ((f.Type == 'N' || f.Type == 'F') && a.sqlite3_value_type(v) == SQLITE_FLOAT) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", f.Decimals, std::strtod(s.c_str(), nullptr));
        return std::string(buf);
    }
    return s;
}

// Changes go through the codec, cell by cell; a rowid is a record number.
int Update(sqlite3_vtab* vt, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    // SQLite uses this one callback for all three changes. One argument means delete the row
    // argv[0]; a NULL argv[0] means insert; otherwise argv[0] is the old rowid and argv[1] the new
    // one. Column values start at argv[2].
    auto* t = reinterpret_cast<VTab*>(vt);
    const Api& a = *t->api;
    try {
        if (!t->readOnlyReason.empty())
            throw EDbfError(t->readOnlyReason);
        const std::vector<TDbfField>& fields = t->fields;
        if (argc == 1) {
            // A Paradox record goes at once and the ones after it move up,
            // under the statement that is still numbering them.
            if (t->paradox)
                throw EDbfError("Records of Paradox table '" + fs::path(t->fileName).filename().string() +
                                "' are not deleted through SQL here");
            // The record is only marked, so the numbers of the others stay as they are while the
            // statement is still scanning.
            t->file->SetDeleted(uint32_t(a.sqlite3_value_int64(argv[0])), true);
            return SQLITE_OK;
        }
        // Holds one value for each visible column, in SQL order; a null-flags field has no entry.
        // Indexes into it are therefore column numbers, and FieldOfColumn turns them into field
        // numbers.
        std::vector<TDbfValue> values;
        for (int c = 0; FieldOfColumn(fields, c) >= 0; ++c)
            values.push_back(FromSql(a, fields[size_t(FieldOfColumn(fields, c))], argv[2 + c]));
        // The new row's rowid must be reported back. For Paradox it is the last record counted
        // from zero: a table that grows from 10 to 11 records gives rowid 10.
        if (a.sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            if (t->paradox) {
                t->paradox->Append(values);
                *rowid = t->paradox->RecordCount() - 1;
            } else {
                *rowid = t->file->Append(values);
            }
            return SQLITE_OK;
        }
        auto record = uint32_t(a.sqlite3_value_int64(argv[0]));
        // Refuses a statement that assigns to the rowid, since the rowid is a position in the file
        // and not a stored value.
        if (a.sqlite3_value_int64(argv[1]) != sqlite3_int64(record))
            throw EDbfError("A record number cannot be changed");
        for (int c = 0; c < int(values.size()); ++c) {
            int fi = FieldOfColumn(fields, c);
            // SQLite passes every column, including those the UPDATE does not name. Skipping equal
            // values, two NULLs among them, means only the cells that differ are written.
            if (t->Get(record, fi) == values[size_t(c)])
                continue;
            if (t->paradox)
                t->paradox->Put(int(record), fi, values[size_t(c)]);
            else
                t->file->Put(record, fi, values[size_t(c)]);
        }
    } catch (const std::exception& e) {
        SetError(t, e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

// SQLite calls this before the table's first change in a transaction. It copies the table's files
// into memory whole, so a transaction costs memory in proportion to their size.
int Begin(sqlite3_vtab* vt) {
    auto* t = reinterpret_cast<VTab*>(vt);
    try {
        // A second call within the transaction must not take new copies, which would already
        // contain its changes.
        if (!t->inTransaction) {
            // A change starts from the table as it is now, not as it was
            // when the folder was listed: the grid or another program may
            // have changed it since, and a change on a stale copy is refused.
            if (t->file) {
                t->file.reset();
                t->OpenTable(!t->readOnlyReason.empty());
            }
            // Files takes the memo file's name from the open dBase table, so this comes after the
            // reopening above.
            for (const auto& name : t->Files())
                t->before.push_back(TakeImage(name));
            // Raised only when all the copies are held; without this flag Rollback leaves the
            // files alone.
            t->inTransaction = true;
        }
    } catch (const std::exception& e) {
        SetError(t, e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int Commit(sqlite3_vtab* vt) {
    auto* t = reinterpret_cast<VTab*>(vt);
    // Remembered before the flag is cleared below, so that a commit with no Begin before it does
    // not reopen the table.
    const bool wrote = t->inTransaction;
    t->before.clear();
    t->inTransaction = false;
    // The library keeps a changed block until its handle closes; the next
    // transaction's copy of the files, and other readers, must see it.
    if (wrote && t->paradox) {
        try {
            // The old handle must be gone before the new one opens: closing it is what writes its
            // changed block. OpenTable then recognises Paradox by the extension, since the pointer
            // is null.
            t->paradox.reset();
            t->OpenTable(!t->readOnlyReason.empty());
        } catch (const std::exception& e) {
            SetError(t, e.what());
            return SQLITE_ERROR;
        }
    }
    return SQLITE_OK;
}

// Restores the files from the copies Begin took, then opens the table again so that its fields and
// record count match the restored bytes.
int Rollback(sqlite3_vtab* vt) {
    auto* t = reinterpret_cast<VTab*>(vt);
    if (!t->inTransaction)
        return SQLITE_OK;
    try {
        // Both codecs let go of the files before any bytes are put back; a handle closed
        // afterwards could write its pending changes over them.
        if (t->file)
            t->file->Close();
        t->file.reset();
        t->paradox.reset();
        for (const auto& image : t->before)
            PutBack(image);
        t->before.clear();
        t->inTransaction = false;
        t->OpenTable(!t->readOnlyReason.empty());
    } catch (const std::exception& e) {
        SetError(t, e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

// Methods not named here stay null, which tells SQLite they are not offered. Version 1 has no
// savepoint methods, so files are restored for a transaction as a whole. As xCreate and xConnect
// are the same function, SQLite also accepts the module's name as a table; no argument comes then,
// and Connect refuses it.
sqlite3_module MakeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = Connect;
    m.xConnect = Connect;
    m.xBestIndex = BestIndex;
    m.xDisconnect = Disconnect;
    m.xDestroy = Disconnect;
    m.xOpen = Open;
    m.xClose = CloseCursor;
    m.xFilter = Filter;
    m.xNext = Next;
    m.xEof = Eof;
    m.xColumn = Column;
    m.xRowid = Rowid;
    m.xUpdate = Update;
    m.xBegin = Begin;
    m.xCommit = Commit;
    m.xRollback = Rollback;
    return m;
}

// SQLite keeps the pointer it is given, so the table of methods has to outlive every connection;
// static storage sees to that.
const sqlite3_module kModule = MakeModule();

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string QuoteSqlName(const std::string& name) {
    std::string out = "\"";
    // A file name may itself contain a quote, which would end the SQL name early. `A"B` comes out
    // as `"A""B"`.
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Returns a reference so the name can be set. TheApi reads it only while no library is loaded, so
// a change must come before the first successful load.
std::string& TLocalSql::LibraryName() {
    static std::string name = "libsqlite3.so.0";
    return name;
}

// SQLite holds the address of `data`, and `data` that of `files`. Impl lives on the heap behind a
// unique_ptr, so neither moves while the connection is open.
struct TLocalSql::Impl {
    Api* api = nullptr;
    sqlite3* db = nullptr;
    ModuleData data;
    std::vector<std::string> files;                     // the candidates; the module gets their positions
    std::map<std::string, std::string> unreadable;      // upper-case name -> why it is no table
    std::map<std::string, std::string> bareNames;       // upper-case "CUST" -> "CUST.DBF"
};

TLocalSql::TLocalSql(const std::string& folder, const std::string& defaultDriver) : impl_(std::make_unique<Impl>()) {
    Api& api = TheApi();
    impl_->api = &api;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened gives an empty listing and not
    // an exception.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() &&
            (Upper(e.path().extension().string()) == ".DBF" || Upper(e.path().extension().string()) == ".DB"))
            impl_->files.push_back(e.path().filename().string());
    // Fixes the order before any table is created, because positions in this list are what the
    // module receives. It also settles which of two files comes first for a bare name.
    std::sort(impl_->files.begin(), impl_->files.end());
    impl_->data = {&api, folder, &impl_->files};
    // The in-memory database holds only the table declarations; the rows stay in the folder's
    // files.
    if (api.sqlite3_open_v2(":memory:", &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw EDbfError("Local SQL cannot start");
    if (api.sqlite3_create_module_v2(impl_->db, "tavix_dbf", &kModule, &impl_->data, nullptr) != SQLITE_OK)
        throw EDbfError(api.sqlite3_errmsg(impl_->db));
    // A file that does not open as a table stays out of the listing; a
    // statement that names it gets the reason.
    for (size_t i = 0; i < impl_->files.size(); ++i) {
        // If CUST.DBF is at position 1, this gives `CREATE VIRTUAL TABLE temp."CUST.DBF" USING
        // tavix_dbf(1)`. Executing it runs Connect, so this is where the file is first opened.
        std::string sql = "CREATE VIRTUAL TABLE temp." + QuoteSqlName(impl_->files[i]) + " USING tavix_dbf(" +
                          std::to_string(i) + ")";
        char* err = nullptr;
        if (api.sqlite3_exec(impl_->db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            impl_->unreadable[UpperText(impl_->files[i])] =
                "Table " + impl_->files[i] + ": " + (err ? err : "unknown error");
            api.sqlite3_free(err);
            continue;
        }
        tables_.push_back(impl_->files[i]);
    }
    // Tables are named without their extension too ("CUST" for CUST.DBF);
    // where a Paradox and a dBase table share a name, the database's
    // default driver says which one the bare name is.
    const std::string preferred = UpperText(defaultDriver) == "PARADOX" ? ".DB" : ".DBF";
    std::map<std::string, size_t> bare;
    for (size_t i = 0; i < impl_->files.size(); ++i) {
        if (impl_->unreadable.count(UpperText(impl_->files[i])))
            continue;
        const fs::path p(impl_->files[i]);
        const std::string stem = UpperText(p.stem().string());
        if (stem.empty())
            continue;
        // The first file with a stem takes it, and a later one replaces it only with the preferred
        // extension. CUST.DB sorts before CUST.DBF, so with dBase preferred the second replaces
        // the first, and with Paradox preferred the first stays.
        if (!bare.count(stem) || UpperText(p.extension().string()) == preferred)
            bare[stem] = i;
    }
    // A bare name is a second virtual table with its own handles on the same file. `bareNames`
    // records which listed file it stands for, so LiveShape can report that name.
    for (const auto& [stem, i] : bare) {
        const std::string name = fs::path(impl_->files[i]).stem().string();
        const std::string sql = "CREATE VIRTUAL TABLE temp." + QuoteSqlName(name) + " USING tavix_dbf(" +
                                std::to_string(i) + ")";
        if (api.sqlite3_exec(impl_->db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            impl_->bareNames[stem] = impl_->files[i];
    }
    // If CUST.DBF is unreadable and no readable table has the stem, a statement naming CUST gets
    // the reason too. The entries are gathered apart because the loop is walking the map they go
    // into.
    std::map<std::string, std::string> unreadableBare;
    for (const auto& [name, why] : impl_->unreadable)
        if (const std::string stem = UpperText(fs::path(name).stem().string()); !bare.count(stem))
            unreadableBare[stem] = why;
    impl_->unreadable.insert(unreadableBare.begin(), unreadableBare.end());
}

// Compiles the first statement of the text without running it. The caller owns the result and must
// finalize it; on a throw there is nothing to release.
void TLocalSql::Prepare(const std::string& sql, void** statement, const char** tail) {
    const Api& a = *impl_->api;
    sqlite3_stmt* st = nullptr;
    if (a.sqlite3_prepare_v2(impl_->db, sql.c_str(), int(sql.size()), &st, tail) != SQLITE_OK) {
        std::string message = a.sqlite3_errmsg(impl_->db);
        const std::string missing = "no such table: ";
        // For "no such table: cust.dbf" the part after the prefix, in upper case, is the key into
        // `unreadable`. A name not found there keeps SQLite's own message.
        if (message.rfind(missing, 0) == 0)
            if (auto found = impl_->unreadable.find(UpperText(message.substr(missing.size())));
                found != impl_->unreadable.end())
                message = found->second;
        throw EDbfError(message);
    }
    // Text that is empty or only a comment compiles without error but yields a null statement.
    if (!st)
        throw EDbfError("The SQL text holds no statement");
    *statement = st;
}

// Closing the connection disconnects the virtual tables, whose callbacks may still use `data`.
// This body runs before `impl_` is destroyed, so `data` is still there.
TLocalSql::~TLocalSql() {
    if (impl_ && impl_->db)
        impl_->api->sqlite3_close_v2(impl_->db);
}

bool TLocalSql::ReturnsRows(const std::string& sql) {
    const Api& a = *impl_->api;
    void* statement = nullptr;
    Prepare(sql, &statement, nullptr);
    auto* st = static_cast<sqlite3_stmt*>(statement);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, a.sqlite3_finalize);
    return a.sqlite3_column_count(st) > 0;
}

// A result is live when the statement only reads, scans exactly one table
// and hands each row out as the scan reaches it: no sorting, grouping,
// aggregates, DISTINCT, compound or nested selects (each of these shows in
// the compiled program), and its columns come from that table.
std::string TLocalSql::LiveShape(void* statement, const std::string& sql, TLocalSqlResult& r) {
    const Api& a = *impl_->api;
    auto* st = static_cast<sqlite3_stmt*>(statement);
    if (!a.sqlite3_stmt_readonly(st))
        return "The statement changes data";
    sqlite3_stmt* plan = nullptr;
    // EXPLAIN returns the compiled program, one row for each instruction, with the opcode's name
    // in column 1. Stepping through it does not run the statement itself.
    const std::string explain = "EXPLAIN " + sql;
    if (a.sqlite3_prepare_v2(impl_->db, explain.c_str(), int(explain.size()), &plan, nullptr) != SQLITE_OK || !plan)
        return std::string("The statement's plan cannot be read: ") + a.sqlite3_errmsg(impl_->db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(plan, a.sqlite3_finalize);
    // OpenRead and OpenWrite stand for SQLite's own stored tables, whose rows are not records of
    // the folder's files.
    static const char* const kNotLive[] = {"SorterOpen", "OpenEphemeral", "OpenAutoindex", "OpenPseudo", "OpenDup",
                                           "AggStep", "AggStep1", "AggFinal", "AggValue", "AggInverse",
                                           "InitCoroutine", "Gosub", "OpenRead", "OpenWrite", "VUpdate"};
    // Each virtual table a statement scans has its own VOpen. A join of two gives 2 and `SELECT 1`
    // gives 0; only exactly 1 can be live.
    int scans = 0;
    while (a.sqlite3_step(plan) == SQLITE_ROW) {
        const auto* op = reinterpret_cast<const char*>(a.sqlite3_column_text(plan, 1));
        const std::string opcode = op ? op : "";
        if (opcode == "VOpen")
            ++scans;
        for (const char* bad : kNotLive)
            if (opcode == bad)
                return "The statement sorts, groups, combines or nests its rows";
    }
    if (scans != 1)
        return "The statement reads more than one table";
    const int columns = a.sqlite3_column_count(st);
    // `SELECT NAME, QTY * 2 FROM CUST` gives the fields "NAME" and "", because an expression has
    // no table or origin. An alias does not matter: the origin is the field's own name. What is
    // filled in before a refusal is cleared by Run.
    for (int c = 0; c < columns; ++c) {
        const char* table = a.sqlite3_column_table_name(st, c);
        const char* origin = a.sqlite3_column_origin_name(st, c);
        if (table && r.LiveTable.empty())
            r.LiveTable = table;
        else if (table && r.LiveTable != table)
            return "The statement's columns come from more than one table";
        r.ColumnFields.emplace_back(table && origin ? origin : "");
    }
    if (r.LiveTable.empty())
        return "No column of the result is a field of a table";
    if (auto bare = impl_->bareNames.find(UpperText(r.LiveTable)); bare != impl_->bareNames.end())
        r.LiveTable = bare->second;   // named bare in the statement: the file it stands for
    return {};
}

TLocalSqlResult TLocalSql::Run(const std::string& sql, bool live) {
    const Api& a = *impl_->api;
    void* statement = nullptr;
    const char* tail = nullptr;
    Prepare(sql, &statement, &tail);
    auto* st = static_cast<sqlite3_stmt*>(statement);
    // Finalizes the statement on every way out, including the throws below.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, a.sqlite3_finalize);
    TLocalSqlResult r;
    int columns = a.sqlite3_column_count(st);
    r.ReturnsRows = columns > 0;
    for (int c = 0; c < columns; ++c)
        r.Columns.emplace_back(a.sqlite3_column_name(st, c));
    if (live && r.ReturnsRows) {
        r.NotLiveReason = LiveShape(st, sql, r);
        if (!r.NotLiveReason.empty()) {
            r.LiveTable.clear();
            r.ColumnFields.clear();
        }
    }
    const bool tracking = !r.LiveTable.empty();
    // Starts clean, so that a record number can come only from a scan this statement begins.
    impl_->data.current = nullptr;
    for (;;) {
        int rc = a.sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw EDbfError(a.sqlite3_errmsg(impl_->db));
        if (!r.ReturnsRows)
            break;
        std::vector<TDbfValue> row;
        for (int c = 0; c < columns; ++c) {
            // The type is asked before the text, because fetching text may convert the value and
            // leave its type undefined.
            if (a.sqlite3_column_type(st, c) == SQLITE_NULL) {
                row.emplace_back(std::nullopt);
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(a.sqlite3_column_text(st, c));
            // Taking the length from SQLite keeps text with embedded zero bytes whole. Every value
            // that is not NULL reaches the caller as text, so the number 5 arrives as "5".
            row.emplace_back(std::string(text, size_t(a.sqlite3_column_bytes(st, c))));
        }
        r.Rows.push_back(std::move(row));
        // The one scan stands on the record this row was made from.
        if (tracking && impl_->data.current)
            r.Records.push_back(impl_->data.current->record);
        else if (tracking)
            r.NotLiveReason = "A row of the result has no record";
    }
    // A non-empty LiveTable thus promises one entry in Records for each row. The rows themselves
    // are kept when the result is not live.
    if (!r.NotLiveReason.empty()) {
        r.LiveTable.clear();
        r.ColumnFields.clear();
        r.Records.clear();
    }
    // SQLite counts each row it passed to Update, even one whose cells were all equal and where
    // nothing was written.
    if (!r.ReturnsRows)
        r.RowsAffected = a.sqlite3_changes(impl_->db);
    return r;
}

} // namespace tavix::access::bde
