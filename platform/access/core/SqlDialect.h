// What differs in the SQL of one kind of server: how a name is quoted and
// how an unquoted one folds, and the catalog statements that list tables,
// views, procedures, columns, indexes and keys. Catalog statements take the
// table's name as the bound parameter ":table", never spliced.
#pragma once

#include "platform/access/core/SqlParamScanner.h"

#include <string>

namespace tavix::access {

enum class TIdentifierCase { icLower, icUpper, icAsIs };

class TSqlDialect {
public:
    TSqlDialect(char openQuote, char closeQuote, TIdentifierCase folding, TQuoteRules rules)
        : openQuote_(openQuote), closeQuote_(closeQuote), folding_(folding), rules_(rules)
    {
    }
    virtual ~TSqlDialect() = default;

    // The name as a quoted identifier; a closing quote inside is doubled, so
    // any text (blanks, quotes, "'; DROP") stays one name.
    std::string QuoteIdentifier(const std::string& name) const;
    // How the server stores a name written without quotes.
    std::string FoldIdentifier(const std::string& name) const;
    const TQuoteRules& QuoteRules() const { return rules_; }

    // One column "name" each, sorted by name.
    virtual std::string TablesSql(bool includeSystem) const = 0;
    virtual std::string ViewsSql() const = 0;
    virtual std::string ProceduresSql() const = 0;
    // Columns of :table in their order: "name", "type", "size", "scale",
    // "nullable" ('YES'/'NO').
    virtual std::string ColumnsSql() const = 0;
    // Index columns of :table: "index_name", "column_name", "is_unique",
    // "is_primary" (1/0 or true/false), ordered by index, then position.
    virtual std::string IndexesSql() const = 0;
    // The primary key's columns of :table in key order: "column_name".
    virtual std::string PrimaryKeySql() const = 0;
    // An INSERT that hands the stored row back (keys and defaults the
    // server chose); columns and markers are empty for a row of defaults.
    virtual std::string InsertReturningSql(const std::string& quotedTable, const std::string& columns,
                                           const std::string& markers) const;

private:
    char openQuote_;
    char closeQuote_;
    TIdentifierCase folding_;
    TQuoteRules rules_;
};

} // namespace tavix::access
