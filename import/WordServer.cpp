// Word's object model over one document's first table, read by DocxReader.
#include "import/WordServer.h"

#include "import/DocxReader.h"
#include "platform/access/ado/ConnectionString.h"

#include <memory>
#include <optional>

namespace tavix::importer {

namespace {

using sys::EOleError;
using sys::TNamedArg;
using sys::Variant;

// All objects here match member names through this one function, so they share one rule for what
// counts as the same name.
bool Is(const std::string& name, const char* member)
{
    return access::ado::SameKey(name, member);
}

// Being noreturn lets each GetProperty end with this call and no return value.
[[noreturn]] void NoMember(const char* object, const std::string& name)
{
    throw EOleError(std::string(object) + " has no member '" + name + "'");
}

// An object whose members are all read-only properties or calls answered
// alike (Word's collections take their index either way).
class ReadOnlyObject : public sys::AutomationObject {
public:
    // Refuses every assignment, so setting a member that can be read gives the same error as an
    // unknown one.
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember(Kind(), name);
    }
    // Named arguments are dropped: an index passed by name does not reach GetProperty, which then
    // sees too few arguments.
    Variant Call(const std::string& name, const std::vector<Variant>& positional, const std::vector<TNamedArg>&) override
    {
        return GetProperty(name, positional);
    }

protected:
    virtual const char* Kind() const = 0;
};

using SharedTable = std::shared_ptr<const TDocxTable>;

// position counts argument slots from 0. The value returned is the caller's 1-based index, still
// unchecked, so each user must test its range before subtracting 1.
int Index(const std::vector<Variant>& arguments, size_t position)
{
    if (arguments.size() <= position)
        throw EOleError("Argument not optional");
    return arguments[position].AsInteger();
}

[[noreturn]] void NoSuchMember()
{
    throw EOleError("The requested member of the collection does not exist.");
}

// Holds its own copy of the cell's text. FormattedText answers with the same plain string as Text,
// without formatting.
class WordRange : public ReadOnlyObject {
public:
    explicit WordRange(std::string text) : text_(std::move(text)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Text") || Is(name, "FormattedText"))
            return Variant(text_);
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return "Range"; }
    std::string text_;
};

class WordCell : public ReadOnlyObject {
public:
    explicit WordCell(std::string text) : text_(std::move(text)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Range"))
            return Variant::FromDispatch(std::make_shared<WordRange>(text_));
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return "Cell"; }
    std::string text_;
};

class WordColumn : public ReadOnlyObject {
public:
    explicit WordColumn(double width) : width_(width) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Width"))
            return Variant(width_);
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return "Column"; }
    double width_;
};

// The widest of the width list and all rows, since either may be longer: two widths and rows of 2
// and 3 cells give 3 columns.
int ColumnCount(const TDocxTable& table)
{
    size_t count = table.ColumnWidths.size();
    for (const auto& row : table.Rows)
        count = std::max(count, row.size());
    return int(count);
}

// Rows or Columns of a table.
class WordLines : public ReadOnlyObject {
public:
    WordLines(SharedTable table, bool columns) : table_(std::move(table)), columns_(columns) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "Count"))
            return Variant(columns_ ? ColumnCount(*table_) : int(table_->Rows.size()));
        // Only Columns has Item. Asked of Rows, it falls through to the missing-member error.
        if (Is(name, "Item") && columns_) {
            const int k = Index(index, 0);
            if (k < 1 || k > ColumnCount(*table_))
                NoSuchMember();
            // ColumnCount may exceed the number of widths, so a column that exists only through a
            // long row reports width 0 instead of reading past the vector.
            const double width = size_t(k) <= table_->ColumnWidths.size() ? table_->ColumnWidths[size_t(k) - 1] : 0;
            return Variant::FromDispatch(std::make_shared<WordColumn>(width));
        }
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return columns_ ? "Columns" : "Rows"; }
    SharedTable table_;
    bool columns_;
};

class WordTable : public ReadOnlyObject {
public:
    explicit WordTable(SharedTable table) : table_(std::move(table)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        // One class serves both collections, and the second comparison picks which of them it acts
        // as.
        if (Is(name, "Rows") || Is(name, "Columns"))
            return Variant::FromDispatch(std::make_shared<WordLines>(table_, Is(name, "Columns")));
        if (Is(name, "Cell")) {
            const int row = Index(index, 0), column = Index(index, 1);
            // The order matters: row must be proved valid before it indexes Rows. The column is
            // tested against that row's own length, so in a table of 3 columns a row of 2 cells
            // has no Cell(r, 3).
            if (row < 1 || size_t(row) > table_->Rows.size() || column < 1
                || size_t(column) > table_->Rows[size_t(row) - 1].size())
                NoSuchMember();
            return Variant::FromDispatch(std::make_shared<WordCell>(table_->Rows[size_t(row) - 1][size_t(column) - 1]));
        }
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return "Table"; }
    SharedTable table_;
};

// A null table stands for a document without one: Count is then 0 and Item always fails. Otherwise
// the collection holds exactly one table, at index 1.
class WordTables : public ReadOnlyObject {
public:
    explicit WordTables(SharedTable table) : table_(std::move(table)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "Count"))
            return Variant(table_ ? 1 : 0);
        if (Is(name, "Item")) {
            // The null test comes first, so without a table even a call lacking its index reports
            // a missing collection member, not a missing argument.
            if (!table_ || Index(index, 0) != 1)
                NoSuchMember();
            return Variant::FromDispatch(std::make_shared<WordTable>(table_));
        }
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return "Tables"; }
    SharedTable table_;
};

class WordDocument : public ReadOnlyObject {
public:
    explicit WordDocument(SharedTable table) : table_(std::move(table)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Tables"))
            return Variant::FromDispatch(std::make_shared<WordTables>(table_));
        // Answered with an empty value and no change of state: the application goes on holding the
        // document as its active one.
        if (Is(name, "Close"))
            return Variant();
        NoMember(Kind(), name);
    }

private:
    const char* Kind() const override { return "Document"; }
    SharedTable table_;
};

// The two classes need each other: the application holds WordDocuments by value, which holds a
// reference back. Hence this declaration, and the GetProperty of WordDocuments defined after both.
class WordApplication;

class WordDocuments : public ReadOnlyObject {
public:
    explicit WordDocuments(WordApplication& application) : application_(application) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& arguments) override;

private:
    const char* Kind() const override { return "Documents"; }
    // A plain reference, since a shared pointer here would make the application own itself and
    // never be freed. It stays valid because this object is a member of that application.
    WordApplication& application_;
};

// Must be created through a shared_ptr, as the factory in CreateWordServer does, or
// shared_from_this throws when Documents is asked for.
class WordApplication : public ReadOnlyObject, public std::enable_shared_from_this<WordApplication> {
public:
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        // The aliasing constructor points at the member but shares ownership of the whole
        // application, so a caller that keeps only Documents still keeps the application alive.
        if (Is(name, "Documents"))
            return Variant::FromDispatch(std::shared_ptr<WordDocuments>(shared_from_this(), &documents_));
        if (Is(name, "ActiveDocument")) {
            // Null before the first Open and again after Quit.
            if (!active_)
                throw EOleError("This command is not available because no document is open.");
            return Variant::FromDispatch(active_);
        }
        if (Is(name, "Quit")) {
            // Drops only the application's own hold: a document that a caller still keeps goes on
            // working, and a later Open sets a new active one.
            active_.reset();
            return Variant();
        }
        NoMember(Kind(), name);
    }
    void Opened(std::shared_ptr<WordDocument> document) { active_ = std::move(document); }

private:
    const char* Kind() const override { return "Application"; }
    WordDocuments documents_{*this};
    std::shared_ptr<WordDocument> active_;
};

// Only the first argument, the file name, is used. The file is read before Opened is called, so a
// read that throws leaves the earlier active document in place.
Variant WordDocuments::GetProperty(const std::string& name, const std::vector<Variant>& arguments)
{
    if (!Is(name, "Open"))
        NoMember(Kind(), name);
    if (arguments.empty())
        throw EOleError("Argument not optional");
    // No table in the file is not an error: the document gets a null SharedTable, and its
    // Tables.Count is 0.
    std::optional<TDocxTable> table = ReadFirstDocxTable(arguments[0].AsString());
    auto document = std::make_shared<WordDocument>(table ? std::make_shared<const TDocxTable>(std::move(*table))
                                                         : SharedTable());
    // The application and the caller share this one object, so ActiveDocument and the result of
    // Open are the same document.
    application_.Opened(document);
    return Variant::FromDispatch(document);
}

} // namespace

// Each call of the factory makes a separate application with its own active document.
std::shared_ptr<sys::AutomationHost> CreateWordServer()
{
    return std::make_shared<sys::FactoryAutomationHost>(sys::FactoryAutomationHost::Factories{
            {"Word.Application", [] { return std::make_shared<WordApplication>(); }}});
}

} // namespace tavix::importer
