// Opening a desktop table with its lock, finding the index files beside it,
// and the table-level operations (empty, delete, rename, pack).

#include "platform/access/bde/TableFile.h"

#include "platform/access/bde/IndexFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace tavix::access::bde {
namespace {

namespace fs = std::filesystem;

// Opens a dBase or Paradox table, picked by extension, and sends each record operation to file_ or
// to paradox_ with its records_. Open lists the index files beside the table before it takes the
// lock and starts the codec, because what it finds decides whether the codec is opened read-only.
// Edits pass CheckCanModify first, and Paradox edits then run inside ParadoxChange, which puts the
// lock back when they end. Order sorts record numbers in memory by fields or by a listed index's
// key. Pack, and a Paradox change that replaces the file, move the lock to the new file through
// Relock.
std::string Upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A function-local static is built on first use, so tables made during static initialisation find
// it ready. It guards the set below.
std::mutex& OpenLock() { static std::mutex m; return m; }
std::set<const TTableFile*>& OpenTables() { static std::set<const TTableFile*> s; return s; }

// Order compares fields of these types as numbers, so 9 comes before 10; as text "10" would come
// first.
bool IsNumericType(char t) { return t == 'N' || t == 'F' || t == 'I' || t == 'O' || t == 'B' || t == '+'; }

} // namespace

TTableFile::~TTableFile() { Close(); }

// A table is counted from the moment its lock is held in Open until Close, including while its
// codec is still being opened.
int TTableFile::OpenCount() {
    std::lock_guard<std::mutex> lock(OpenLock());
    return int(OpenTables().size());
}

// Adds up the dBase files only. The null check passes over Paradox tables and a table that Open
// has registered but whose codec is not there yet.
long long TTableFile::BufferedBytes() {
    std::lock_guard<std::mutex> lock(OpenLock());
    long long total = 0;
    for (const TTableFile* t : OpenTables())
        if (t->file_)
            total += (long long)t->file_->BufferedBytes();
    return total;
}

// An absolute TableName is used as it stands; any other is taken relative to the database's
// directory, so "CUST.DBF" in /data gives /data/CUST.DBF.
std::string TTableFile::FileName() const {
    fs::path p(TableName);
    if (p.is_absolute())
        return p.string();
    return (fs::path(database_.Directory()) / p).string();
}

// No extension is filtered out, so delete and rename act on whatever this returns; Open picks the
// index files out itself.
std::vector<std::string> TTableFile::Companions() const {
    // Files beside the table with its stem, whatever the case: memo and index files.
    std::vector<std::string> out;
    fs::path p(FileName());
    std::string stem = Upper(p.stem().string());
    std::error_code ec;
    // With the error code passed, a directory that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& e : fs::directory_iterator(p.parent_path(), ec))
        if (Upper(e.path().stem().string()) == stem && e.path() != p)
            out.push_back(e.path().string());
    return out;
}

// The steps run in a fixed order: index list, lock, registration, codec. Calling it on an open
// table does nothing, and a failure once the lock is held is undone through Close.
void TTableFile::Open() {
    if (Active())
        return;
    if (!database_.Connected())
        database_.Open();
    std::string ext = Upper(fs::path(TableName).extension().string());
    if (ext.empty())
        ext = database_.DefaultDriver() == "PARADOX" ? ".DB" : ".DBF";
    if (ext != ".DBF" && ext != ".DB")
        throw EDbfError("'" + TableName + "' is not a table this layer opens (extension " + ext + ")");
    const std::string name = FileName();
    // What an earlier opening found is dropped, since the files beside the table may have changed
    // since then.
    indexDefs_.clear();
    readOnlyReason_.clear();
    onlyKeyKeepsReadOnly_ = false;
    std::vector<std::string> companions = Companions();
    // Directory order is unspecified; sorting keeps the index list, and the file named in the
    // read-only reason, the same from one opening to the next.
    std::sort(companions.begin(), companions.end());
    std::set<std::string> secondaryKeys;   // upper-case "NN" of the .Xnn files
    for (const auto& c : companions) {
        std::string x = Upper(fs::path(c).extension().string());
        // The extension keeps its dot, so for ".X02" character 1 is the X and substr(2) gives
        // "02". Gathering these first lets the next loop recognise a .Y02 as half of a pair.
        if (ext == ".DB" && x.size() == 4 && x[1] == 'X')
            secondaryKeys.insert(x.substr(2));
    }
    for (const auto& c : companions) {
        std::string x = Upper(fs::path(c).extension().string());
        const std::string file = fs::path(c).filename().string();
        // Paradox secondary indexes are an .Xnn file and its .Ynn, listed once.
        if (ext == ".DB" && x.size() == 4 && x[1] == 'Y' && secondaryKeys.count(x.substr(2)))
            continue;
        if (ext == ".DB" && x.size() == 4 && x[1] == 'X') {
            // The key is read from the index file now; a .PX gets its key further down, once the
            // table itself has been read.
            indexDefs_.push_back({file, SecondaryIndexKey(c), file});
        } else if (ext == ".DB" && ((x.size() == 4 && x[1] == 'Y') || x == ".PX")) {
            indexDefs_.push_back({file, {}, file});
        } else if (x == ".MDX" || x == ".CDX" || x == ".NDX" || x == ".IDX") {
            // A file with three tags gives three entries that share one File. A file whose tags
            // cannot be listed still gets one entry, because its mere presence must make the table
            // read-only.
            auto tags = ReadIndexTags(c);
            for (const auto& tag : tags)
                indexDefs_.push_back({tag.Name, tag.Key, file});
            if (tags.empty())
                indexDefs_.push_back({file, {}, file});
        }
    }
    // One index file is enough to refuse edits: a changed record would leave the index pointing by
    // old values. The reason is set before the codec opens because it decides the mode.
    if (!indexDefs_.empty()) {
        // A secondary index is the one to name: a primary one is named again below.
        auto named = std::find_if(indexDefs_.begin(), indexDefs_.end(), [](const TIndexDef& d) {
            return Upper(fs::path(d.File).extension().string()) != ".PX";
        });
        readOnlyReason_ = "Table '" + TableName + "' has the index file '" +
                          (named != indexDefs_.end() ? named : indexDefs_.begin())->File +
                          "', which is not kept up to date here, so the table is read-only";
    }
    // flock works on a read-only descriptor, so a file without write permission can be locked too.
    // O_CLOEXEC keeps a started program from inheriting the descriptor and holding the lock after
    // Close.
    lockFd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd_ < 0)
        throw EDbfError("Cannot open table '" + name + "'");
    // LOCK_NB refuses at once instead of waiting for the other holder. Shared locks coexist with
    // each other; an exclusive one needs the table to be open nowhere else.
    if (::flock(lockFd_, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        throw EDbfError("Table '" + TableName + "' is in use");
    }
    {
        std::lock_guard<std::mutex> lock(OpenLock());
        OpenTables().insert(this);
    }
    try {
        bool ro = ReadOnly || !readOnlyReason_.empty();
        if (ext == ".DB") {
            paradox_ = TParadoxFile::Open(name, ro);
            // The codec works with the same descriptor, but Close here is what closes it. Whenever
            // lockFd_ changes, the codec has to be told again.
            paradox_->UseLock(lockFd_);
            // The records are built on *paradox_, so wherever both are dropped, records_ goes
            // first.
            records_ = std::make_unique<TParadoxRecords>(*paradox_, TableName, !ro);
            std::string keys;
            for (const auto& k : paradox_->KeyFields())
                keys += (keys.empty() ? "" : ";") + k;
            // Key fields ID and LINE give "ID;LINE", the form OrderFieldNames can split, so the
            // primary index can be chosen as an order.
            for (auto& d : indexDefs_)
                if (Upper(fs::path(d.Name).extension().string()) == ".PX")
                    d.Fields = keys;
            // The primary index alone keeps edits out, not a pack: a pack
            // writes the .PX anew.
            onlyKeyKeepsReadOnly_ = !paradox_->KeyFields().empty() && !ReadOnly &&
                                    (readOnlyReason_.empty() || (indexDefs_.size() == 1 &&
                                     Upper(fs::path(indexDefs_[0].File).extension().string()) == ".PX"));
            // Catches a keyed table with no index file beside it. The key is known only after the
            // codec has read the table, so this reason comes later than the one for index files,
            // and CheckCanModify acts on it.
            if (!paradox_->KeyFields().empty() && readOnlyReason_.empty())
                readOnlyReason_ = "Table '" + TableName +
                                  "' has a primary key, which is not kept here, so the table is read-only";
            // Set last, so that a more specific reason found earlier is the one shown.
            if (ReadOnly && readOnlyReason_.empty())
                readOnlyReason_ = "Table '" + TableName + "' is open read-only";
            return;
        }
        file_ = TDbfFile::Open(name, ro);
        // Reached with an empty reason when the header names an index that was not found beside
        // the table. The file was opened for writing by then, so it is opened again read-only.
        if (file_->HeaderNamesIndexFile() && readOnlyReason_.empty()) {
            readOnlyReason_ = "Table '" + TableName +
                              "' names a production index file in its header, so the table is read-only";
            file_ = TDbfFile::Open(name, true);
        }
        if (ReadOnly && readOnlyReason_.empty())
            readOnlyReason_ = "Table '" + TableName + "' is open read-only";
        if (file_->Kind() == TDbfKind::dBase7 && readOnlyReason_.empty())
            readOnlyReason_ = "Level 7 table '" + TableName + "' is read-only";
    } catch (...) {
        // Close gives back the lock and the registration, so a table that failed to open does not
        // keep others out.
        Close();
        throw;
    }
}

// Each step copes with something that was never opened, so this serves the destructor, a half-done
// Open and repeated calls alike. The lock goes after the codecs, so whatever they still do on
// closing happens under it.
void TTableFile::Close() {
    records_.reset();
    paradox_.reset();
    if (file_) {
        file_->Close();
        file_.reset();
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    std::lock_guard<std::mutex> lock(OpenLock());
    OpenTables().erase(this);
}

// Raises for an open Paradox table as well, which has no file_.
TDbfFile& TTableFile::File() {
    if (!file_)
        throw EDbfError("Table '" + TableName + "' is not open");
    return *file_;
}

const TParadoxFile& TTableFile::Paradox() const {
    if (!paradox_)
        throw EDbfError("Table '" + TableName + "' is not an open Paradox table");
    return *paradox_;
}

// Needs an open table: nothing is checked here, and Order checks Active before it calls this.
uint32_t TTableFile::RecordCount() const {
    return paradox_ ? records_->Count() : file_->RecordCount();
}

// A Paradox record number stays the same when other records go, so it is turned into the record's
// last known position before the read. dBase numbers are used directly.
TDbfValue TTableFile::Cell(uint32_t record, int field) const {
    return paradox_ ? paradox_->Get(records_->LastPosition(record), field) : file_->Get(record, field);
}

// Raises instead of returning -1, so callers can use the result as an index without a check.
int TTableFile::FieldOf(const std::string& name) const {
    int i = paradox_ ? paradox_->FieldIndex(name) : file_->FieldIndex(name);
    if (i < 0)
        throw EDbfError("Field '" + name + "' not found in table '" + TableName + "'");
    return i;
}

// The common gate for edits. The text Open stored in readOnlyReason_ becomes the message, so the
// user sees the cause and not just a refusal.
void TTableFile::CheckCanModify() const {
    if (!Active())
        throw EDbfError("Table '" + TableName + "' is not open");
    if (!readOnlyReason_.empty())
        throw EDbfError(readOnlyReason_);
}

// The fields an order sorts by, "A;B". An index key orders only when it is
// made of field names joined by "+" or ";"; the expressions the index files
// may hold otherwise (functions, conversions) are refused, never guessed at.
std::string TTableFile::OrderFieldNames() const {
    // With neither property set this returns an empty string, which Order takes as the table's own
    // order.
    if (!IndexFieldNames.empty() || IndexName.empty())
        return IndexFieldNames;
    for (const auto& d : indexDefs_) {
        if (Upper(d.Name) != Upper(IndexName))
            continue;
        std::string names;
        size_t start = 0;
        // Traced for "NAME+CITY": the first pass finds the "+" at 4 and takes "NAME", the second
        // starts at 5, finds no separator and takes "CITY", giving "NAME;CITY". The <= lets an
        // empty key, or one ending in a separator, reach the check below with an empty part and be
        // refused.
        while (start <= d.Fields.size()) {
            size_t end = d.Fields.find_first_of("+;", start);
            std::string part = d.Fields.substr(start, end == std::string::npos ? std::string::npos : end - start);
            while (!part.empty() && part.front() == ' ') part.erase(part.begin());
            while (!part.empty() && part.back() == ' ') part.pop_back();
            // A key such as "UPPER(NAME)" is no field's name and ends here.
            if (part.empty() || (paradox_ ? paradox_->FieldIndex(part) : file_->FieldIndex(part)) < 0)
                throw EDbfError("The key '" + d.Fields + "' of index '" + d.Name + "' of table '" + TableName +
                                "' is not a list of its fields, so records cannot be ordered by it here");
            names += (names.empty() ? "" : ";") + part;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return names;
    }
    throw EDbfError("Table '" + TableName + "' has no index '" + IndexName + "'");
}

// Returns record numbers, not records: with three records and no order chosen, 0, 1, 2. Deleted
// dBase records keep their place in the list.
std::vector<uint32_t> TTableFile::Order() const {
    if (!Active())
        throw EDbfError("Table '" + TableName + "' is not open");
    std::vector<uint32_t> order(RecordCount());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::string names = OrderFieldNames();
    if (names.empty())
        return order;
    std::vector<int> keys;
    std::vector<bool> numeric;
    size_t start = 0;
    while (start <= names.size()) {
        size_t semi = names.find(';', start);
        int i = FieldOf(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        keys.push_back(i);
        // Decided once per key field, so the comparison below only looks up a flag.
        numeric.push_back(paradox_ ? !paradox_->Fields()[size_t(i)].IsText()
                                   : IsNumericType(file_->Fields()[size_t(i)].Type));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    // The key list is built once; sorting compares the prepared keys.
    std::vector<std::vector<TDbfValue>> cells(order.size());
    // Cells are filed under the record number, which stays valid while the sort moves the numbers
    // about.
    for (uint32_t r = 0; r < order.size(); ++r)
        for (int k : keys) cells[r].push_back(Cell(r, k));
    // Being stable, the sort leaves records with equal keys in table order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const TDbfValue& x = cells[a][k];
            const TDbfValue& y = cells[b][k];
            // A null comes before any value. Two nulls count as equal, and the next key field
            // decides.
            if (!x || !y) {
                if (x.has_value() != y.has_value()) return !x.has_value();
                continue;
            }
            if (numeric[k]) {
                // Cells hold text, so "9" and "10" are converted here to compare as 9 < 10. Text
                // with no number in it reads as 0.
                double dx = std::strtod(x->c_str(), nullptr), dy = std::strtod(y->c_str(), nullptr);
                if (dx != dy) return dx < dy;
            } else if (*x != *y) {
                // Text is compared byte by byte, so "Z" comes before "a".
                return *x < *y;
            }
        }
        return false;
    });
    return order;
}

TDbfValue TTableFile::Value(uint32_t record, const std::string& field) const {
    if (!Active())
        throw EDbfError("Table '" + TableName + "' is not open");
    return Cell(record, FieldOf(field));
}

// A single Paradox cell takes the same path as a whole record, so refresh, flush and lock handling
// live in one place.
void TTableFile::SetValue(uint32_t record, const std::string& field, const TDbfValue& value) {
    CheckCanModify();
    if (paradox_)
        SetValues(record, {{field, value}});
    else
        file_->Put(record, FieldOf(field), value);
}

void TTableFile::SetValues(uint32_t record, const std::vector<std::pair<std::string, TDbfValue>>& cells) {
    CheckCanModify();
    if (paradox_) {
        std::vector<std::pair<int, TDbfValue>> indexed;
        // Names are resolved before anything is written, so an unknown field raises with the
        // record untouched.
        for (const auto& [name, value] : cells)
            indexed.emplace_back(FieldOf(name), value);
        // records_ turns the record number into the position it has on disk and hands that to the
        // callback; ParadoxChange then wraps the write itself.
        records_->Change(record, [&](int position) {
            ParadoxChange([&] { paradox_->PutRecord(position, indexed); });
        });
        return;
    }
    std::vector<std::pair<int, TDbfValue>> indexed;
    for (const auto& [name, value] : cells)
        indexed.emplace_back(FieldOf(name), value);
    file_->PutRecord(record, indexed);
}

void TTableFile::LockRecord(uint32_t record) {
    CheckCanModify();
    if (file_)
        file_->LockRecord(record);
    else
        records_->Lock(record);
}

// Unlike LockRecord this checks nothing and does nothing on a closed table, so a cancelled edit
// can call it at any time.
void TTableFile::UnlockRecord(uint32_t record) {
    if (file_)
        file_->UnlockRecord(record);
    else if (records_)
        records_->Unlock(record);
}

// Returns the new record's number. For Paradox, records_ assigns it around the change, so it fits
// the numbers already given out.
uint32_t TTableFile::AppendRecord(const std::vector<TDbfValue>& values) {
    CheckCanModify();
    if (paradox_)
        return records_->Append([&] { ParadoxChange([&] { paradox_->Append(values); }); });
    return file_->Append(values);
}

// A Paradox change starts from the table as it is on disk (the library's
// count and block list in memory may be older than other programs'
// changes) and may put new files in the table's place (or make the lock
// exclusive for a while to do so): the lock then goes back to how this
// table holds it, on the file that now has the table's name.
void TTableFile::ParadoxChange(const std::function<void()>& change) {
    // Runs after success and after failure alike, since the change may have replaced the files or
    // altered the lock before it raised.
    auto restore = [&] {
        if (paradox_->TakeReplaced()) {
            // The descriptor still refers to the old file, so the lock moves first and the records
            // are told afterwards.
            Relock();
            records_->FileReplaced();
        } else
            ::flock(lockFd_, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
        paradox_->UseLock(lockFd_);
    };
    try {
        // Refresh has to come before the change and Flush before the lock is restored; otherwise
        // the change would build on old counts, or reach the disk under the wrong lock.
        paradox_->Refresh();
        change();
        paradox_->Flush();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TTableFile::DeleteRecord(uint32_t record) {
    CheckCanModify();
    if (paradox_) {
        records_->Delete(record, [&](int position) { ParadoxChange([&] { paradox_->Delete(position); }); });
        return;
    }
    file_->SetDeleted(record, true);
}

void TTableFile::EmptyTable() {
    CheckCanModify();
    if (paradox_)
        throw EDbfError("Paradox table '" + TableName + "' cannot be emptied here");
    // An exclusive lock means no other program has the table open and could still be reading
    // records that vanish.
    if (!Exclusive)
        throw EDbfError("Table '" + TableName + "' must be opened exclusively to be emptied");
    file_->Empty();
}

void TTableFile::Pack() {
    // A Paradox table that only its primary key keeps from being edited may still be packed; any
    // other read-only reason stops it here.
    if (!(paradox_ && onlyKeyKeepsReadOnly_))
        CheckCanModify();
    if (!Exclusive)
        throw EDbfError("Table '" + TableName + "' must be opened exclusively to be packed");
    const std::string name = FileName();
    if (paradox_) {
        // The codec is dropped before the files are replaced by name, because its view of the old
        // file would be out of date. The lock on the old file stays held meanwhile.
        records_.reset();
        paradox_.reset();
        // Used after success and after failure. A keyed table comes back read-only, as it was
        // before.
        auto reopen = [&] {
            paradox_ = TParadoxFile::Open(name, onlyKeyKeepsReadOnly_);
            paradox_->UseLock(lockFd_);
            records_ = std::make_unique<TParadoxRecords>(*paradox_, TableName, !onlyKeyKeepsReadOnly_);
        };
        try {
            TParadoxFile::Pack(name);
        } catch (...) {
            // A failed pack leaves the object open on the table, still under its earlier lock,
            // before the error goes on.
            reopen();
            throw;
        }
        // Comes before the reopening, so that UseLock is handed the new descriptor.
        Relock();
        reopen();
        return;
    }
    // Closed first, so nothing buffered for the old file is left when PackDbf works on it by name.
    // Reopening for writing is right because CheckCanModify has passed.
    file_->Close();
    file_.reset();
    try {
        PackDbf(name);
    } catch (...) {
        file_ = TDbfFile::Open(name, false);
        throw;
    }
    Relock();
    file_ = TDbfFile::Open(name, false);
}

// A pack puts a new file in the table's place; the lock held on the old
// one would no longer keep anyone out, so it moves to the new file.
void TTableFile::Relock() {
    const int fd = ::open(FileName().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EDbfError("Cannot open table '" + FileName() + "'");
    // The new file is locked before the old descriptor is closed, so a failure here leaves lockFd_
    // as it was.
    if (::flock(fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        throw EDbfError("Table '" + TableName + "' is in use");
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = fd;
}

// The fields a Paradox secondary index file orders by: its own fields
// without the record hint it ends in and the table's primary key fields
// it carries after the indexed ones. Empty when the file cannot be read.
std::string TTableFile::SecondaryIndexKey(const std::string& indexFile) const {
    std::vector<std::string> fields;
    try {
        fields = TParadoxFile::IndexFileFields(indexFile);
    } catch (const EDbfError&) {
        return {};
    }
    // Traced for index fields CITY, ID, HINT on a table keyed by ID: HINT goes here, the trailing
    // ID below, and "CITY" is left.
    if (!fields.empty() && Upper(fields.back()) == "HINT")
        fields.pop_back();
    std::vector<std::string> key;
    try {
        // Open calls this before paradox_ exists, so the table is opened separately, read-only,
        // just to learn its key.
        for (const auto& k : TParadoxFile::Open(FileName(), true)->KeyFields())
            key.push_back(k);
    } catch (const EDbfError&) {
        // The table itself fails to open just after, with its own message.
    }
    // The strict > keeps an index made of nothing but the key fields from ending up with an empty
    // key.
    if (!key.empty() && fields.size() > key.size() &&
        std::equal(key.begin(), key.end(), fields.end() - std::ptrdiff_t(key.size()),
                   [](const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }))
        fields.resize(fields.size() - key.size());
    std::string out;
    for (const auto& f : fields)
        out += (out.empty() ? "" : ";") + f;
    return out;
}

void TTableFile::DeleteTable() {
    if (file_)
        throw EDbfError("Table '" + TableName + "' must be closed to be deleted");
    std::string name = FileName();
    if (!fs::exists(name))
        throw EDbfError("Table '" + name + "' does not exist");
    // Companions go first: fs::remove raises on failure, so an index file that cannot be removed
    // leaves the table itself in place.
    for (const auto& c : Companions())
        fs::remove(c);
    fs::remove(name);
}

void TTableFile::RenameTable(const std::string& newName) {
    if (file_)
        throw EDbfError("Table '" + TableName + "' must be closed to be renamed");
    fs::path from(FileName());
    // The new name brings its own extension and stays in the same folder: "CLIENTS.DBF" for
    // CUST.DBF also turns CUST.MDX into CLIENTS.MDX.
    fs::path to = from.parent_path() / newName;
    if (fs::exists(to))
        throw EDbfError("Table '" + newName + "' already exists");
    std::string newStem = to.stem().string();
    // Companions follow the table, keeping their own extensions.
    std::vector<std::pair<fs::path, fs::path>> moves;
    // All targets are checked before the first rename, so a name already taken stops the operation
    // with nothing moved.
    for (const auto& c : Companions()) {
        fs::path cp(c);
        fs::path target = cp.parent_path() / (newStem + cp.extension().string());
        if (fs::exists(target))
            throw EDbfError("'" + target.filename().string() + "' already exists");
        moves.emplace_back(cp, target);
    }
    for (const auto& [a, b] : moves) fs::rename(a, b);
    fs::rename(from, to);
    // Changed only once the renames have succeeded, since FileName builds the path from it.
    TableName = newName;
}

} // namespace tavix::access::bde
