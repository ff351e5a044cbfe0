// DAO objects over libmdb: an engine opens an Access database file, whose
// tables (with the catalog's system flags as Attributes), stored queries and
// rows it reads, a table row by row. Fields carry the DAO type numbers. A
// stored query runs through the Access SQL library where that library can
// run it; otherwise opening it raises the library's cause. The database password is not needed
// to read the file and is not kept.
#include "import/DaoServer.h"

#include "import/MdbDatabase.h"
#include "platform/access/ado/ConnectionString.h"

#include <functional>

namespace tavix::importer {

namespace {

using sys::EOleError;
using sys::TNamedArg;
using sys::Variant;

// Serves a small read-only part of the DAO object model by matching member names at run time. The
// engine opens a database object, which lists tables and queries as collections and opens
// recordsets on tables, while a query definition opens one on its own result. Query definitions
// share ownership of the database with the object that listed them. Unknown members and property
// writes raise EOleError, and databases and recordsets refuse further reads once closed.
bool Is(const std::string& name, const char* member)
{
    return access::ado::SameKey(name, member);
}

// Being noreturn, it lets the value-returning methods below end in this call without a return
// statement.
[[noreturn]] void NoMember(const char* object, const std::string& name)
{
    throw EOleError(std::string(object) + " has no member '" + name + "'");
}

// A read-only object answering a fixed set of properties.
class DaoItem : public sys::AutomationObject {
public:
    // The values are fixed here, so an item is a snapshot that does not follow later changes in
    // its source. The kind and key pointers are not copied; the callers pass string literals.
    DaoItem(const char* kind, std::vector<std::pair<const char*, Variant>> properties)
        : kind_(kind), properties_(std::move(properties)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        for (const auto& [key, value] : properties_)
            if (Is(name, key))
                return value;
        NoMember(kind_, name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember(kind_, name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        NoMember(kind_, name);
    }

private:
    const char* kind_;
    std::vector<std::pair<const char*, Variant>> properties_;
};

// Count and Item(i) (Item also by name) over a list of objects.
class DaoCollection : public sys::AutomationObject {
public:
    // items and names run in parallel: names[i] belongs to items[i], and the lookup by name relies
    // on both having the same length.
    DaoCollection(const char* kind, std::vector<Variant> items, std::vector<std::string> names)
        : kind_(kind), items_(std::move(items)), names_(std::move(names)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "Count"))
            return Variant(int(items_.size()));
        if (!Is(name, "Item") || index.empty())
            NoMember(kind_, name);
        // A string is a name even if it looks like a number: "2" searches for an item called 2,
        // not the third item. Among equal names the first wins.
        if (index[0].VarType() == sys::TVarType::varString) {
            const std::string wanted = index[0].AsString();
            for (size_t i = 0; i < names_.size(); ++i)
                if (access::ado::SameKey(names_[i], wanted))
                    return items_[i];
            throw EOleError("Item not found in this collection: " + wanted);
        }
        // Positions count from zero, so a Count of 3 accepts 0 to 2.
        const int i = index[0].AsInteger();
        if (i < 0 || i >= int(items_.size()))
            throw EOleError("Item not found in this collection.");
        return items_[size_t(i)];
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember(kind_, name);
    }
    // Lets a client that invokes Item(i) as a method get the same answer as one that reads it as
    // an indexed property.
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>&) override
    {
        return GetProperty(name, positional);
    }

private:
    const char* kind_;
    std::vector<Variant> items_;
    std::vector<std::string> names_;
};

// A recordset walks a table through its own cursor, holding only the
// current row; a stored query's result is held whole.
class DaoRecordset : public sys::AutomationObject {
public:
    // count_ is taken here, before the body moves the rows away.
    explicit DaoRecordset(TMdbRows rows) : fields_(std::move(rows.Fields)), count_(int(rows.Rows.size()))
    {
        // The rows and the position are shared pointers because std::function copies its target:
        // fetch_ and rewind_ must move the same index, and the rows must live as long as fetch_
        // does.
        auto held = std::make_shared<std::vector<std::vector<Variant>>>(std::move(rows.Rows));
        auto next = std::make_shared<size_t>(0);
        fetch_ = [held, next](std::vector<Variant>& row) {
            if (*next >= held->size())
                return false;
            row = (*held)[(*next)++];
            return true;
        };
        rewind_ = [next] { *next = 0; };
        Start();
    }
    // Both lambdas capture the cursor, which keeps it alive until Close drops them.
    explicit DaoRecordset(std::shared_ptr<TMdbTableCursor> cursor)
        : fields_(cursor->Fields()), count_(cursor->RowCount())
    {
        fetch_ = [cursor](std::vector<Variant>& row) { return cursor->Fetch(row); };
        rewind_ = [cursor] { cursor->Rewind(); };
        // Start fetches the first row, so it has to come after fetch_ is set.
        Start();
    }
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "EOF"))
            return Variant(!Open().current_);
        // True on the first row too, as position_ counts the moves made since the start. With no
        // rows at all, BOF and EOF are both true.
        if (Is(name, "BOF"))
            return Variant(Open().position_ == 0);
        // The full number of rows, whatever the current position.
        if (Is(name, "RecordCount"))
            return Variant(Open().count_);
        if (Is(name, "Fields")) {
            // The fields are described also without a current record; their
            // values are Null then.
            Open();
            std::vector<Variant> fields;
            std::vector<std::string> names;
            for (size_t i = 0; i < fields_.size(); ++i) {
                // A row shorter than the field list also yields Null for the fields it lacks.
                const Variant value = current_ && i < row_.size() ? row_[i] : Variant::Null();
                names.push_back(fields_[i].Name);
                fields.push_back(Variant::FromDispatch(std::make_shared<DaoItem>(
                    "Field", std::vector<std::pair<const char*, Variant>>{
                                 {"Name", Variant(fields_[i].Name)}, {"Value", value},
                                 {"Type", Variant(fields_[i].Type)}, {"Size", Variant(fields_[i].Size)}})));
            }
            // Built anew on each request with copies of the current values; after a move, a
            // collection obtained earlier still shows the old row, so Fields must be read again.
            auto collection = std::make_shared<DaoCollection>("Fields", std::move(fields), std::move(names));
            // Fields(i) or Fields("name") goes straight to the item, with the collection's own
            // rules for names and range.
            if (!index.empty())
                return collection->GetProperty("Item", index);
            return Variant::FromDispatch(collection);
        }
        NoMember("Recordset", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Recordset", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        if (Is(name, "MoveFirst")) {
            // Checked first because Close clears rewind_, and calling an empty std::function would
            // throw a different error.
            Open();
            rewind_();
            Start();
        } else if (Is(name, "MoveNext")) {
            // Stepping off the last row is allowed, stepping further is not. With two rows the
            // first MoveNext reaches row two, the second sets EOF, and the third raises.
            if (!Open().current_)
                throw EOleError("No current record.");
            current_ = fetch_(row_);
            ++position_;
        } else if (Is(name, "Close")) {
            // Open() makes a second Close raise. Dropping both functions releases the held rows or
            // this recordset's share of the cursor.
            Open().open_ = false;
            fetch_ = nullptr;
            rewind_ = nullptr;
        } else {
            NoMember("Recordset", name);
        }
        return Variant();
    }

private:
    // Returns the object itself so that a check and a member access fit in one expression.
    DaoRecordset& Open()
    {
        if (!open_)
            throw EOleError("Object invalid or no longer set.");
        return *this;
    }
    // Reading one row ahead is what makes EOF known before any move; an empty source leaves
    // current_ false.
    void Start()
    {
        position_ = 0;
        current_ = fetch_(row_);
    }

    std::vector<TMdbField> fields_;
    int count_ = 0;
    std::function<bool(std::vector<Variant>&)> fetch_;
    std::function<void()> rewind_;
    std::vector<Variant> row_;
    // Whether row_ holds a record; what row_ contains after a failed fetch is not used.
    bool current_ = false;
    size_t position_ = 0;
    bool open_ = true;
};

Variant RecordsetOf(TMdbRows rows)
{
    return Variant::FromDispatch(std::make_shared<DaoRecordset>(std::move(rows)));
}

class DaoQueryDef : public sys::AutomationObject {
public:
    // Holding the database by shared pointer lets the query still be run after the DaoDatabase
    // that listed it is closed or destroyed.
    DaoQueryDef(std::shared_ptr<TMdbDatabase> database, TMdbObject query)
        : database_(std::move(database)), query_(std::move(query)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Name"))
            return Variant(query_.Name);
        if (Is(name, "ReturnsRecords"))
            return Variant(TMdbDatabase::ReturnsRecords(query_));
        // The text is requested from the database at each read, while the name and ReturnsRecords
        // come from the held catalog entry.
        if (Is(name, "SQL"))
            return Variant(database_->QueryText(query_.Name));
        NoMember("QueryDef", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("QueryDef", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        if (!Is(name, "OpenRecordset"))
            NoMember("QueryDef", name);
        // Tested before RunQuery, so an action query is refused without being run.
        if (!TMdbDatabase::ReturnsRecords(query_))
            throw EOleError("Cannot open an action query: '" + query_.Name + "' returns no records.");
        return RecordsetOf(database_->RunQuery(query_.Name));
    }

private:
    std::shared_ptr<TMdbDatabase> database_;
    TMdbObject query_;
};

class DaoDatabase : public sys::AutomationObject {
public:
    explicit DaoDatabase(const std::string& file) : file_(file), database_(std::make_shared<TMdbDatabase>(file)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        // Comes before the name is looked at, so after Close even an unknown property reports the
        // closed object.
        Open();
        if (Is(name, "Name"))
            return Variant(file_);
        if (Is(name, "TableDefs")) {
            std::vector<Variant> items;
            std::vector<std::string> names;
            for (const TMdbObject& table : database_->Tables()) {
                names.push_back(table.Name);
                // Flags is passed as a signed 32-bit value, so a flag in the top bit makes
                // Attributes negative; clients should test bits rather than compare sizes.
                items.push_back(Variant::FromDispatch(std::make_shared<DaoItem>(
                    "TableDef", std::vector<std::pair<const char*, Variant>>{
                                    {"Name", Variant(table.Name)}, {"Attributes", Variant(int32_t(table.Flags))}})));
            }
            return Variant::FromDispatch(std::make_shared<DaoCollection>("TableDefs", std::move(items), std::move(names)));
        }
        if (Is(name, "QueryDefs")) {
            std::vector<Variant> items;
            std::vector<std::string> names;
            for (const TMdbObject& query : database_->Queries()) {
                names.push_back(query.Name);
                // Each definition gets its own copy of the catalog entry and a share of the
                // database.
                items.push_back(Variant::FromDispatch(std::make_shared<DaoQueryDef>(database_, query)));
            }
            return Variant::FromDispatch(std::make_shared<DaoCollection>("QueryDefs", std::move(items), std::move(names)));
        }
        NoMember("Database", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Database", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>&) override
    {
        if (Is(name, "OpenRecordset")) {
            Open();
            if (positional.empty())
                throw EOleError("Database.OpenRecordset needs a table name");
            // The first argument goes to OpenTable as a table name and further arguments are
            // ignored; stored queries are opened through their QueryDef instead.
            return Variant::FromDispatch(std::make_shared<DaoRecordset>(
                std::shared_ptr<TMdbTableCursor>(database_->OpenTable(positional[0].AsString()))));
        }
        // Only marks this object closed, and may be repeated without an error. Recordsets and
        // query definitions already handed out keep working, since they do not check this flag.
        if (Is(name, "Close")) {
            open_ = false;
            return Variant();
        }
        NoMember("Database", name);
    }

private:
    void Open() const
    {
        if (!open_)
            throw EOleError("Object invalid or no longer set.");
    }

    std::string file_;
    std::shared_ptr<TMdbDatabase> database_;
    bool open_ = true;
};

class DaoEngine : public sys::AutomationObject {
public:
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override { NoMember("DBEngine", name); }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("DBEngine", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>& named) override
    {
        if (!Is(name, "OpenDatabase"))
            NoMember("DBEngine", name);
        // The file may come as the first positional argument or as the named argument Name; if
        // both are given, the named one wins.
        std::string file = positional.empty() ? std::string() : positional[0].AsString();
        for (const TNamedArg& argument : named)
            if (Is(argument.Name, "Name"))
                file = argument.Value.AsString();
        // Connect (";PWD=...") is accepted and dropped: reading needs no password.
        if (file.empty())
            throw EOleError("DBEngine.OpenDatabase needs a file name");
        return Variant::FromDispatch(std::make_shared<DaoDatabase>(file));
    }
};

} // namespace

std::shared_ptr<sys::AutomationHost> CreateDaoServer()
{
    // The factory builds a new engine at each call, so clients do not share one. This is the one
    // class name registered.
    return std::make_shared<sys::FactoryAutomationHost>(sys::FactoryAutomationHost::Factories{
            {"DAO.DBEngine.36", [] { return std::make_shared<DaoEngine>(); }}});
}

} // namespace tavix::importer
