// libmdb turns every value into text; the text is turned back into a value of
// the column's type here, with dates and booleans in formats set on the
// handle so they cannot depend on the locale. An empty value is Null, as in
// mdbtools' own readers. The libraries keep state per handle but are not
// known to be safe across threads, so every call runs under one lock.
#include "import/MdbDatabase.h"

#include "platform/sys/Automation.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/DynamicLibrary.h"

#include <mdbsql.h>
#include <mdbtools.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace tavix::importer {

namespace {

using sys::EOleError;
using sys::Variant;

// DateOf reads this shape back with sscanf, so the two must change together.
constexpr const char* DateFormat = "%Y-%m-%d %H:%M:%S";
// The largest value text kept of one column (memo texts are cut here).
constexpr size_t BindSize = 65536;

struct MdbApi {
    sys::DynamicLibrary lib{"libmdb.so.3"};
    sys::DynamicLibrary sql{"libmdbsql.so.3"};
// Each pointer takes its type from the mdbtools header and its address from the library under the
// same name. The two library members stand first because members are initialised in order and the
// pointers are looked up in them.
#define TAVIX_MDB_FN(from, name) decltype(&::name) name = from.Function<std::remove_pointer_t<decltype(&::name)>>(#name)
    TAVIX_MDB_FN(lib, mdb_open);
    TAVIX_MDB_FN(lib, mdb_close);
    TAVIX_MDB_FN(lib, mdb_clone_handle);
    TAVIX_MDB_FN(lib, mdb_read_catalog);
    TAVIX_MDB_FN(lib, mdb_read_table);
    TAVIX_MDB_FN(lib, mdb_read_columns);
    TAVIX_MDB_FN(lib, mdb_free_tabledef);
    TAVIX_MDB_FN(lib, mdb_rewind_table);
    TAVIX_MDB_FN(lib, mdb_fetch_row);
    TAVIX_MDB_FN(lib, mdb_bind_column);
    TAVIX_MDB_FN(lib, mdb_set_bind_size);
    TAVIX_MDB_FN(lib, mdb_set_date_fmt);
    TAVIX_MDB_FN(lib, mdb_set_shortdate_fmt);
    TAVIX_MDB_FN(lib, mdb_set_boolean_fmt_numbers);
    TAVIX_MDB_FN(lib, mdb_ole_read_full);
    TAVIX_MDB_FN(sql, mdb_sql_init);
    TAVIX_MDB_FN(sql, mdb_sql_open);
    TAVIX_MDB_FN(sql, mdb_sql_run_query);
    TAVIX_MDB_FN(sql, mdb_sql_bind_all);
    TAVIX_MDB_FN(sql, mdb_sql_fetch_row);
    TAVIX_MDB_FN(sql, mdb_sql_exit);
#undef TAVIX_MDB_FN
};

std::recursive_mutex& Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

MdbApi& Api()
{
    // Never destroyed, as the other client libraries: the libraries stay
    // loaded to the end of the process, so what they still hold at exit is
    // theirs, with their names on it, not blocks of an unloaded module.
    static MdbApi* api = nullptr;
    // The test has no synchronisation of its own, so call this with Lock() held. When loading
    // throws, api stays null and the next call tries again.
    if (!api) {
        try {
            api = new MdbApi();
        } catch (const std::exception& e) {
            throw EOleError(std::string("The Access database library cannot be loaded: ") + e.what());
        }
    }
    return *api;
}

// The SQL library sizes its own value buffers, so its handle keeps the
// library's bind size; only handles whose buffers are ours get BindSize.
void SetFormats(MdbApi& api, MdbHandle* mdb)
{
    // Both formats are the same so that DateOf meets one shape, whichever of them the library
    // picks for a column.
    api.mdb_set_date_fmt(mdb, DateFormat);
    api.mdb_set_shortdate_fmt(mdb, DateFormat);
    // Booleans then arrive as "1" or "0"; ValueOf compares with "1".
    api.mdb_set_boolean_fmt_numbers(mdb);
}

int DaoType(int columnType)
{
    switch (columnType) {
    case MDB_REPID:
        return 15;
    case MDB_NUMERIC:
        return 20;
    default:
        // From MDB_BOOL to MDB_MEMO the library's numbers agree with the DAO ones and pass
        // through; a type outside that range is reported as text, 10.
        return columnType >= MDB_BOOL && columnType <= MDB_MEMO ? columnType : 10;
    }
}

TMdbField FieldOf(const MdbHandle* mdb, const MdbColumn* column)
{
    TMdbField field;
    field.Name = column->name;
    field.Type = DaoType(column->col_type);
    switch (column->col_type) {
    case MDB_TEXT:
        // Jet 4 stores a text's length in bytes of UCS-2.
        field.Size = mdb->f->jet_version == MDB_VER_JET3 ? column->col_size : column->col_size / 2;
        break;
    case MDB_MEMO:
    case MDB_OLE:
        field.Size = 0;
        break;
    case MDB_BOOL:
    case MDB_BYTE:
        field.Size = 1;
        break;
    case MDB_INT:
        field.Size = 2;
        break;
    case MDB_LONGINT:
    case MDB_FLOAT:
        field.Size = 4;
        break;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        field.Size = 8;
        break;
    default:
        field.Size = column->col_size;
    }
    return field;
}

// "123.4500" as an exact currency amount.
Variant CurrencyOf(const std::string& text)
{
    const bool negative = !text.empty() && text[0] == '-';
    int64_t whole = 0, fraction = 0;
    int digits = 0;
    bool afterPoint = false;
    // Whole and fraction are gathered as integers, so no rounding through double takes place.
    // Decimals after the fourth are dropped, and a character other than a digit or a point makes
    // the result the unchanged text.
    for (char c : text.substr(negative ? 1 : 0)) {
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!afterPoint)
                whole = whole * 10 + (c - '0');
            else if (digits < 4)
                fraction = fraction * 10 + (c - '0'), ++digits;
        } else {
            return Variant(text);
        }
    }
    // Fills the fraction up to four digits: "-1.5" has fraction 5 after one digit, which becomes
    // 5000, and the raw amount is -(1 * Scale + 5000).
    while (digits++ < 4)
        fraction *= 10;
    const int64_t raw = whole * sys::Currency::Scale + fraction;
    return Variant(sys::Currency::FromRaw(negative ? -raw : raw));
}

Variant DateOf(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Three fields are enough: a date without a time leaves hour, minute and second at 0. Text
    // that does not scan, or that names no real date or time, is returned as it is.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 3)
        return Variant(text);
    sys::TDateTime date = 0, time = 0;
    if (!sys::TryEncodeDate(year, month, day, date) || !sys::TryEncodeTime(hour, minute, second, 0, time))
        return Variant(text);
    // In an OLE date the fraction counts away from zero even for days before 1899-12-30, so the
    // time is subtracted there: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    return Variant::FromDate(date < 0 ? date - time : date + time);
}

Variant ValueOf(int columnType, const char* text, int length)
{
    const std::string value(text, size_t(length < 0 ? 0 : length));
    // Booleans come before the empty test, so they are never Null: whatever is not "1" is false.
    if (columnType == MDB_BOOL)
        return Variant(value == "1");
    if (value.empty())
        return Variant::Null();
    switch (columnType) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return Variant(std::atoi(value.c_str()));
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return Variant(std::strtod(value.c_str(), nullptr));
    case MDB_MONEY:
        return CurrencyOf(value);
    case MDB_DATETIME:
        return DateOf(value);
    default:
        return Variant(value);
    }
}

MdbColumn* ColumnAt(MdbTableDef* table, unsigned i)
{
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

} // namespace

struct TMdbDatabase::Handle {
    MdbHandle* mdb = nullptr;
    ~Handle()
    {
        if (mdb)
            Api().mdb_close(mdb);
    }
};

TMdbDatabase::TMdbDatabase(const std::string& file) : file_(file), handle_(std::make_unique<Handle>())
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    MdbApi& api = Api();
    handle_->mdb = api.mdb_open(file.c_str(), MDB_NOFLAGS);
    if (!handle_->mdb)
        throw EOleError("Cannot open the Access database '" + file + "'.");
    // OpenTable clones this handle and sets neither formats nor bind size on the clone, so they
    // have to be in place here before a table is opened.
    SetFormats(api, handle_->mdb);
    // The library writes up to this many bytes into a bound buffer, so it must not exceed the size
    // OpenTable gives its buffers.
    api.mdb_set_bind_size(handle_->mdb, BindSize);
    if (!api.mdb_read_catalog(handle_->mdb, MDB_ANY))
        throw EOleError("Cannot read the Access database '" + file + "': its object catalog is unreadable.");
    GPtrArray* catalog = handle_->mdb->catalog;
    for (unsigned i = 0; i < catalog->len; ++i) {
        const auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        // The Id kept here is what QueryText compares with the ObjectId of the stored query rows.
        TMdbObject object{entry->object_name, uint32_t(entry->flags), uint32_t(entry->table_pg)};
        if (entry->object_type == MDB_TABLE)
            tables_.push_back(object);
        else if (entry->object_type == MDB_QUERY)
            queries_.push_back(object);
    }
}

TMdbDatabase::~TMdbDatabase()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Released in the body because members are destroyed after it, when the guard has already
    // given up the lock.
    handle_.reset();
}

// Only bits 4 to 7 are tested, so other flag bits do not disturb the result: 0x80000030 gives
// 0x30, an update, and false. A kind not listed counts as returning records.
bool TMdbDatabase::ReturnsRecords(const TMdbObject& query)
{
    // The catalog's query kind: 0 select, 16 crosstab, 112 pass-through and
    // 128 union give rows; 32 delete, 48 update, 64 append, 80 make-table and
    // 96 data definition do not.
    switch (query.Flags & 0xF0u) {
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x50:
    case 0x60:
        return false;
    default:
        return true;
    }
}

// What one cursor owns in the library. The library keeps the addresses of buffers and lengths from
// mdb_bind_column, so neither vector may be resized while the table is in use. Moving the
// unique_ptr that holds this struct leaves those addresses as they are.
struct TMdbTableCursor::State {
    MdbHandle* mdb = nullptr;
    MdbTableDef* table = nullptr;
    std::vector<std::vector<char>> buffers;
    std::vector<int> lengths;

    ~State()
    {
        if (table)
            Api().mdb_free_tabledef(table);
        if (mdb)
            Api().mdb_close(mdb);
    }
};

TMdbTableCursor::TMdbTableCursor(std::unique_ptr<State> state, std::vector<TMdbField> fields, int rowCount)
    : state_(std::move(state)), fields_(std::move(fields)), rowCount_(rowCount)
{
}

TMdbTableCursor::~TMdbTableCursor()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    state_.reset();
}

void TMdbTableCursor::Rewind()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Api().mdb_rewind_table(state_->table);
}

bool TMdbTableCursor::Fetch(std::vector<Variant>& row)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    MdbApi& api = Api();
    MdbTableDef* table = state_->table;
    // Fetching fills the bound buffers for this row. At the end of the table row is left
    // untouched, still holding the previous values.
    if (!api.mdb_fetch_row(table))
        return false;
    row.clear();
    for (unsigned i = 0; i < table->num_cols; ++i) {
        MdbColumn* column = ColumnAt(table, i);
        if (column->col_type != MDB_OLE) {
            row.push_back(ValueOf(column->col_type, state_->buffers[i].data(), state_->lengths[i]));
            continue;
        }
        // The bound buffer of an OLE column need not hold the whole value. The library reads it in
        // full from the column's current row, so this must come before the next fetch. A length of
        // 0 gives Null.
        size_t size = 0;
        void* data = state_->lengths[i] > 0 ? api.mdb_ole_read_full(state_->mdb, column, &size) : nullptr;
        if (!data) {
            row.push_back(Variant::Null());
            continue;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        row.push_back(Variant::FromBytes(sys::Bytes(bytes, bytes + size)));
        g_free(data);
    }
    return true;
}

std::unique_ptr<TMdbTableCursor> TMdbDatabase::OpenTable(const std::string& name)
{
    bool known = false;
    // Tests against the list read at opening, with exact case, so an unknown name fails before the
    // library is called. The list does not change after construction and needs no lock.
    for (const TMdbObject& table : tables_)
        known = known || table.Name == name;
    if (!known)
        throw EOleError("The Microsoft Jet database engine cannot find the input table or query '" + name + "'.");
    std::lock_guard<std::recursive_mutex> guard(Lock());
    MdbApi& api = Api();
    // State owns the handle and table from the start, so a throw below frees whatever was opened
    // so far. It is declared after guard and is therefore destroyed while the lock is still held.
    auto state = std::make_unique<TMdbTableCursor::State>();
    state->mdb = api.mdb_clone_handle(handle_->mdb);
    if (!state->mdb || (!state->mdb->catalog && !api.mdb_read_catalog(state->mdb, MDB_ANY)))
        throw EOleError("Cannot read the Access database '" + file_ + "'.");
    MdbCatalogEntry* entry = nullptr;
    GPtrArray* catalog = state->mdb->catalog;
    // The entry must come from the clone's own catalog, as the library reads the table through the
    // handle the entry belongs to; one from handle_ would tie the cursor to the database object.
    for (unsigned i = 0; i < catalog->len && !entry; ++i) {
        auto* candidate = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (candidate->object_type == MDB_TABLE && name == candidate->object_name)
            entry = candidate;
    }
    if (entry)
        state->table = api.mdb_read_table(entry);
    if (!state->table || !api.mdb_read_columns(state->table))
        throw EOleError("Cannot read the table '" + name + "' of the Access database.");
    MdbTableDef* table = state->table;
    std::vector<TMdbField> fields;
    for (unsigned i = 0; i < table->num_cols; ++i)
        fields.push_back(FieldOf(state->mdb, ColumnAt(table, i)));
    // Both vectors get their final length before the first binding, since growing them later would
    // leave the library with stale addresses.
    state->buffers.resize(table->num_cols);
    state->lengths.resize(table->num_cols);
    for (unsigned i = 0; i < table->num_cols; ++i) {
        state->buffers[i].assign(BindSize, '\0');
        // Column numbers start at 1 in the library. Each column costs a full BindSize buffer, so
        // 20 columns take 1,310,720 bytes per cursor.
        api.mdb_bind_column(table, int(i) + 1, state->buffers[i].data(), &state->lengths[i]);
    }
    api.mdb_rewind_table(table);
    const int rows = int(table->num_rows);
    return std::unique_ptr<TMdbTableCursor>(new TMdbTableCursor(std::move(state), std::move(fields), rows));
}

TMdbRows TMdbDatabase::ReadTable(const std::string& name)
{
    const auto cursor = OpenTable(name);
    TMdbRows result;
    result.Fields = cursor->Fields();
    std::vector<Variant> row;
    while (cursor->Fetch(row))
        result.Rows.push_back(row);
    return result;
}

std::string TMdbDatabase::QueryText(const std::string& name)
{
    const TMdbObject* query = nullptr;
    for (const TMdbObject& candidate : queries_)
        if (candidate.Name == name)
            query = &candidate;
    if (!query)
        throw EOleError("Item not found in this collection: " + name);
    // MSysQueries holds one row per piece of a query, with Attribute telling which clause the
    // piece belongs to. OpenTable finds it because tables_ includes the system tables.
    const TMdbRows definition = ReadTable("MSysQueries");
    auto column = [&](const char* wanted) {
        for (size_t i = 0; i < definition.Fields.size(); ++i)
            if (definition.Fields[i].Name == wanted)
                return int(i);
        throw EOleError("The Access database has no usable stored-query catalog.");
    };
    const int attribute = column("Attribute"), expression = column("Expression"), flag = column("Flag"),
              name1 = column("Name1"), name2 = column("Name2"), objectId = column("ObjectId");
    auto text = [](const Variant& value) { return value.IsNull() ? std::string() : value.AsString(); };
    std::string outputs, tables, where, groups, having, order;
    bool select = false, distinct = false, joined = false;
    auto append = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    // The pieces are gathered first and joined afterwards, so the SQL comes out in clause order
    // whatever the order of the rows.
    for (const auto& row : definition.Rows) {
        if (row[size_t(objectId)].IsNull() || uint32_t(row[size_t(objectId)].AsInteger()) != query->Id)
            continue;
        const int kind = row[size_t(attribute)].IsNull() ? -1 : row[size_t(attribute)].AsInteger();
        const std::string expr = text(row[size_t(expression)]), first = text(row[size_t(name1)]),
                          second = text(row[size_t(name2)]);
        const int flags = row[size_t(flag)].IsNull() ? 0 : row[size_t(flag)].AsInteger();
        switch (kind) {
        case 0:
            select = flags == 1;
            break;
        case 3:
            distinct = (flags & 2) != 0;
            break;
        case 5:
            // Name1 is the table and Name2 its alias: "Orders" and "o" give [Orders] AS [o]. The
            // brackets allow names with blanks.
            append(tables, "[" + first + "]" + (second.empty() ? "" : " AS [" + second + "]"));
            break;
        case 6:
            append(outputs, expr + (first.empty() ? "" : " AS [" + first + "]"));
            break;
        case 7:
            // Join conditions are not rebuilt. The query is refused further down, because listing
            // its tables with commas alone would return every combination of their rows.
            joined = true;
            break;
        case 8:
            where = expr;
            break;
        case 9:
            append(groups, expr);
            break;
        case 10:
            having = expr;
            break;
        case 11:
            append(order, expr + (first == "D" ? " DESC" : ""));
            break;
        default:
            break;
        }
    }
    if (!select || joined || tables.empty())
        throw EOleError("The stored query '" + name + "' is not a simple selection and cannot be run here.");
    std::string sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + (outputs.empty() ? "*" : outputs) +
                      " FROM " + tables;
    if (!where.empty())
        sql += " WHERE " + where;
    if (!groups.empty())
        sql += " GROUP BY " + groups;
    if (!having.empty())
        sql += " HAVING " + having;
    if (!order.empty())
        sql += " ORDER BY " + order;
    return sql;
}

TMdbRows TMdbDatabase::RunQuery(const std::string& name)
{
    // Outside the try, so that errors about the stored query itself keep their own message; only
    // failures of RunSql get the name and SQL text added.
    const std::string text = QueryText(name);
    try {
        return RunSql(text);
    } catch (const EOleError& e) {
        throw EOleError("The stored query '" + name + "' cannot be run: " + e.what() + " (" + text + ")");
    }
}

TMdbRows TMdbDatabase::RunSql(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    MdbApi& api = Api();
    // The SQL library opens the file again on a handle of its own; handle_ is not used.
    MdbSQL* sql = api.mdb_sql_init();
    if (!sql)
        throw EOleError("The Access SQL library cannot start.");
    // Ends the SQL session on every way out, and before guard releases the lock, being declared
    // after it.
    std::unique_ptr<MdbSQL, void (*)(MdbSQL*)> owner(sql, [](MdbSQL* s) { Api().mdb_sql_exit(s); });
    std::vector<char> path(file_.begin(), file_.end());
    path.push_back('\0');
    if (!api.mdb_sql_open(sql, path.data()))
        throw EOleError("Cannot open the Access database '" + file_ + "'.");
    SetFormats(api, sql->mdb);
    // The library's message is copied into a std::string before owner ends the session that holds
    // it.
    if (!api.mdb_sql_run_query(sql, text.c_str()) || mdb_sql_has_error(sql) || !sql->cur_table)
        throw EOleError(mdb_sql_has_error(sql) ? std::string(mdb_sql_last_error(sql)) : "the SQL library refused it");
    TMdbRows result;
    std::vector<int> types;
    for (unsigned i = 0; i < sql->num_columns; ++i) {
        const auto* out = static_cast<MdbSQLColumn*>(g_ptr_array_index(sql->columns, i));
        // An output that matches no table column, such as a count, stays text with size 0.
        TMdbField field{out->name, 10, 0};
        int type = MDB_TEXT;
        for (unsigned c = 0; c < sql->cur_table->num_cols; ++c) {
            MdbColumn* column = ColumnAt(sql->cur_table, c);
            if (g_ascii_strcasecmp(column->name, out->name) == 0) {
                field = FieldOf(sql->mdb, column);
                field.Name = out->name;
                type = column->col_type;
            }
        }
        result.Fields.push_back(field);
        types.push_back(type);
    }
    // The query run may already have bound its value buffers; binding again
    // would move the values to a second set.
    if (!sql->bound_values || sql->bound_values->len < sql->num_columns)
        api.mdb_sql_bind_all(sql);
    while (api.mdb_sql_fetch_row(sql, sql->cur_table)) {
        std::vector<Variant> row;
        for (unsigned i = 0; i < sql->num_columns; ++i) {
            const auto* value = static_cast<const char*>(g_ptr_array_index(sql->bound_values, i));
            // The bound values come without lengths here, so each ends at its first zero byte,
            // unlike in Fetch.
            row.push_back(ValueOf(types[i], value, int(std::strlen(value))));
        }
        result.Rows.push_back(std::move(row));
    }
    return result;
}

} // namespace tavix::importer
