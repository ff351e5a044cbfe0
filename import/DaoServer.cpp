// DAO objects over mdbtools. Each reader runs as its own process with the
// file name and the table name as separate arguments, never through a shell,
// so no name can change what runs. A table's rows come from mdb-export's
// CSV: an unquoted empty value is Null, every value is text (dbText). The
// database password is not needed by the readers and never goes to them.
#include "import/DaoServer.h"

#include "platform/access/ado/ConnectionString.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <mutex>

namespace tavix::importer {

namespace {

using sys::EOleError;
using sys::TNamedArg;
using sys::Variant;

constexpr int dbText = 10;
constexpr int ReaderTimeoutMs = 120000;

std::mutex folderLock;
std::string toolsFolder = "/usr/bin";

bool Is(const std::string& name, const char* member)
{
    return access::ado::SameKey(name, member);
}

[[noreturn]] void NoMember(const char* object, const std::string& name)
{
    throw EOleError(std::string(object) + " has no member '" + name + "'");
}

// The reader's standard output; its failure (not started, killed, a
// non-zero exit) raises with what it wrote to its error output.
std::string RunReader(const char* tool, const QStringList& arguments)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(folderLock);
        folder = toolsFolder;
    }
    QProcess process;
    process.setProgram(QString::fromStdString(folder + "/" + tool));
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted())
        throw EOleError(std::string("Cannot run ") + tool + ": " + process.errorString().toStdString());
    if (!process.waitForFinished(ReaderTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw EOleError(std::string(tool) + " did not finish reading the database");
    }
    const std::string output = process.readAllStandardOutput().toStdString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::string cause = process.readAllStandardError().trimmed().toStdString();
        if (cause.empty())
            cause = "exit code " + std::to_string(process.exitCode());
        throw EOleError("Cannot read the Access database: " + cause);
    }
    return output;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// mdb-export's CSV: quoted values double their quotes and may hold line
// breaks; an unquoted empty value is Null.
std::vector<std::vector<Variant>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<Variant>> rows;
    std::vector<Variant> row;
    std::string value;
    bool quoted = false, inQuotes = false, any = false;
    auto endValue = [&] {
        row.push_back(!quoted && value.empty() ? Variant::Null() : Variant(value));
        value.clear();
        quoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (inQuotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                value += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                value += c;
            }
        } else if (c == '"') {
            inQuotes = quoted = true;
        } else if (c == ',') {
            endValue();
        } else if (c == '\n') {
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            endValue();
            rows.push_back(std::move(row));
            row.clear();
            any = false;
        } else {
            value += c;
        }
    }
    if (inQuotes)
        throw EOleError("Cannot read the Access database: a value ends inside its quotes");
    if (any) {
        endValue();
        rows.push_back(std::move(row));
    }
    return rows;
}

// A read-only object answering a fixed set of properties.
class DaoItem : public sys::AutomationObject {
public:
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
    DaoCollection(const char* kind, std::vector<Variant> items, std::vector<std::string> names)
        : kind_(kind), items_(std::move(items)), names_(std::move(names)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "Count"))
            return Variant(int(items_.size()));
        if (!Is(name, "Item") || index.empty())
            NoMember(kind_, name);
        if (index[0].VarType() == sys::TVarType::varString) {
            const std::string wanted = index[0].AsString();
            for (size_t i = 0; i < names_.size(); ++i)
                if (access::ado::SameKey(names_[i], wanted))
                    return items_[i];
            throw EOleError("Item not found in this collection: " + wanted);
        }
        const int i = index[0].AsInteger();
        if (i < 0 || i >= int(items_.size()))
            throw EOleError("Item not found in this collection.");
        return items_[size_t(i)];
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember(kind_, name);
    }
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

class DaoRecordset : public sys::AutomationObject {
public:
    DaoRecordset(std::vector<std::string> names, std::vector<std::vector<Variant>> rows)
        : names_(std::move(names)), rows_(std::move(rows)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "EOF"))
            return Variant(Open().position_ >= rows_.size());
        if (Is(name, "BOF"))
            return Variant(Open().position_ == 0);
        if (Is(name, "RecordCount"))
            return Variant(int(Open().rows_.size()));
        if (Is(name, "Fields")) {
            // The fields are described also without a current record; their
            // values are Null then.
            Open();
            std::vector<Variant> fields;
            for (size_t i = 0; i < names_.size(); ++i) {
                const bool current = position_ < rows_.size() && i < rows_[position_].size();
                const Variant value = current ? rows_[position_][i] : Variant::Null();
                fields.push_back(Variant::FromDispatch(std::make_shared<DaoItem>(
                    "Field", std::vector<std::pair<const char*, Variant>>{
                                 {"Name", Variant(names_[i])}, {"Value", value},
                                 {"Type", Variant(dbText)}, {"Size", Variant(255)}})));
            }
            auto collection = std::make_shared<DaoCollection>("Fields", std::move(fields), names_);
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
            Open().position_ = 0;
        } else if (Is(name, "MoveNext")) {
            if (Open().position_ >= rows_.size())
                throw EOleError("No current record.");
            ++position_;
        } else if (Is(name, "Close")) {
            Open().open_ = false;
        } else {
            NoMember("Recordset", name);
        }
        return Variant();
    }

private:
    DaoRecordset& Open()
    {
        if (!open_)
            throw EOleError("Object invalid or no longer set.");
        return *this;
    }

    std::vector<std::string> names_;
    std::vector<std::vector<Variant>> rows_;
    size_t position_ = 0;
    bool open_ = true;
};

Variant ExportTable(const std::string& file, const std::string& table)
{
    // "--" ends the options, so a name beginning with "-" stays a name.
    auto rows = ParseCsv(RunReader("mdb-export", {"-D", "%Y-%m-%d", "-T", "%Y-%m-%d %H:%M:%S", "--",
                                                  QString::fromStdString(file), QString::fromStdString(table)}));
    std::vector<std::string> names;
    if (!rows.empty()) {
        for (const Variant& title : rows.front())
            names.push_back(title.IsNull() ? std::string() : title.AsString());
        rows.erase(rows.begin());
    }
    return Variant::FromDispatch(std::make_shared<DaoRecordset>(std::move(names), std::move(rows)));
}

class DaoQueryDef : public sys::AutomationObject {
public:
    explicit DaoQueryDef(std::string name) : name_(std::move(name)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Name"))
            return Variant(name_);
        if (Is(name, "ReturnsRecords"))
            return Variant(true);
        NoMember("QueryDef", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("QueryDef", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        if (Is(name, "OpenRecordset"))
            throw EOleError("The stored query '" + name_ + "' cannot be run: mdbtools does not run Access queries");
        NoMember("QueryDef", name);
    }

private:
    std::string name_;
};

class DaoDatabase : public sys::AutomationObject {
public:
    explicit DaoDatabase(std::string file) : file_(std::move(file))
    {
        const QString path = QString::fromStdString(file_);
        tables_ = Lines(RunReader("mdb-tables", {"-1", "--", path}));
        queries_ = Lines(RunReader("mdb-queries", {"-L", "-1", "--", path}));
    }
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        Open();
        if (Is(name, "Name"))
            return Variant(file_);
        if (Is(name, "TableDefs")) {
            std::vector<Variant> items;
            for (const std::string& table : tables_)
                items.push_back(Variant::FromDispatch(std::make_shared<DaoItem>(
                    "TableDef",
                    std::vector<std::pair<const char*, Variant>>{{"Name", Variant(table)}, {"Attributes", Variant(0)}})));
            return Variant::FromDispatch(std::make_shared<DaoCollection>("TableDefs", std::move(items), tables_));
        }
        if (Is(name, "QueryDefs")) {
            std::vector<Variant> items;
            for (const std::string& query : queries_)
                items.push_back(Variant::FromDispatch(std::make_shared<DaoQueryDef>(query)));
            return Variant::FromDispatch(std::make_shared<DaoCollection>("QueryDefs", std::move(items), queries_));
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
            const std::string table = positional[0].AsString();
            bool known = false;
            for (const std::string& t : tables_)
                known = known || t == table;
            if (!known)
                throw EOleError("The Microsoft Jet database engine cannot find the input table or query '" + table + "'.");
            return ExportTable(file_, table);
        }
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
    std::vector<std::string> tables_, queries_;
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
        std::string file = positional.empty() ? std::string() : positional[0].AsString();
        for (const TNamedArg& argument : named)
            if (Is(argument.Name, "Name"))
                file = argument.Value.AsString();
        // Connect (";PWD=...") is accepted: the readers need no password.
        if (file.empty())
            throw EOleError("DBEngine.OpenDatabase needs a file name");
        return Variant::FromDispatch(std::make_shared<DaoDatabase>(file));
    }
};

} // namespace

std::shared_ptr<sys::AutomationHost> CreateDaoServer()
{
    return std::make_shared<sys::FactoryAutomationHost>(sys::FactoryAutomationHost::Factories{
            {"DAO.DBEngine.36", [] { return std::make_shared<DaoEngine>(); }}});
}

std::shared_ptr<void> OverrideMdbToolsFolder(const std::string& folder)
{
    std::string previous;
    {
        std::lock_guard<std::mutex> guard(folderLock);
        previous = toolsFolder;
        toolsFolder = folder;
    }
    return std::shared_ptr<void>(nullptr, [previous](void*) {
        std::lock_guard<std::mutex> guard(folderLock);
        toolsFolder = previous;
    });
}

} // namespace tavix::importer
