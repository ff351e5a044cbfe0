// Identifier quoting and folding shared by the dialects.
#include "platform/access/core/SqlDialect.h"

#include "platform/db/DBError.h"

#include <cctype>

namespace tavix::access {

namespace {

// Supplies the base behaviour a dialect falls back on: names are quoted and folded here, and an
// INSERT is built that hands back its row. The catalog texts have no base form, so asking for one
// raises a database error instead of giving an empty statement to prepare.
[[noreturn]] void NoCatalogStatement()
{
    tavix::db::DatabaseError("This connection reads its catalog through its library's calls, not by statements");
}

} // namespace

std::string TSqlDialect::TablesSql(bool) const { NoCatalogStatement(); }
std::string TSqlDialect::ViewsSql() const { NoCatalogStatement(); }
std::string TSqlDialect::ProceduresSql() const { NoCatalogStatement(); }
std::string TSqlDialect::ColumnsSql() const { NoCatalogStatement(); }
std::string TSqlDialect::IndexesSql() const { NoCatalogStatement(); }
std::string TSqlDialect::PrimaryKeySql() const { NoCatalogStatement(); }

std::string TSqlDialect::QuoteIdentifier(const std::string& name) const
{
    std::string quoted(1, openQuote_);
    for (char c : name) {
        quoted += c;
        // Only the closing quote ends the name early, so it alone is doubled: with [ and ] as
        // quotes, a]b becomes [a]]b].
        if (c == closeQuote_)
            quoted += c;
    }
    quoted += closeQuote_;
    return quoted;
}

std::string TSqlDialect::FoldIdentifier(const std::string& name) const
{
    std::string folded = name;
    for (char& c : folded) {
        // Any other folding setting leaves the name as it came. The cast matters because tolower
        // and toupper are undefined for negative char values.
        if (folding_ == TIdentifierCase::icLower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        else if (folding_ == TIdentifierCase::icUpper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return folded;
}

std::string TSqlDialect::InsertReturningSql(const std::string& quotedTable, const std::string& columns,
                                            const std::string& markers) const
{
    // With no columns the markers are ignored, since an empty column list is not valid SQL. The
    // table name goes in as given, so the caller quotes it first.
    if (columns.empty())
        return "INSERT INTO " + quotedTable + " DEFAULT VALUES RETURNING *";
    return "INSERT INTO " + quotedTable + " (" + columns + ") VALUES (" + markers + ") RETURNING *";
}

} // namespace tavix::access
