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
    // A dialect without quoted names writes them its own way (or refuses).
    virtual std::string QuoteIdentifier(const std::string& name) const;
    // How the server stores a name written without quotes.
    std::string FoldIdentifier(const std::string& name) const;
    const TQuoteRules& QuoteRules() const { return rules_; }

    // The catalog statements. A dialect whose connection reads its catalog
    // through library calls has none: the base raises EDatabaseError.
    // One column "name" each, sorted by name.
    virtual std::string TablesSql(bool includeSystem) const;
    virtual std::string ViewsSql() const;
    virtual std::string ProceduresSql() const;
    // Columns of :table in their order: "name", "type", "size", "scale",
    // "nullable" ('YES'/'NO').
    virtual std::string ColumnsSql() const;
    // Index columns of :table: "index_name", "column_name", "is_unique",
    // "is_primary" (1/0 or true/false), ordered by index, then position.
    virtual std::string IndexesSql() const;
    // The primary key's columns of :table in key order: "column_name".
    virtual std::string PrimaryKeySql() const;
    // An INSERT that hands the stored row back (keys and defaults the
    // server chose); columns and markers are empty for a row of defaults.
    virtual std::string InsertReturningSql(const std::string& quotedTable, const std::string& columns,
                                           const std::string& markers) const;
    // A column every row of a table has that tells it apart, as written in
    // a SELECT list and a WHERE clause; a table without a primary key is
    // edited by it. Empty where the server has none.
    virtual std::string RowIdColumn() const { return {}; }
    // Whether INSERT ... RETURNING hands the stored row back; where it does
    // not, a plain INSERT runs and the row is read again by its key.
    virtual bool CanReturnInsertedRow() const { return true; }

private:
    char openQuote_;
    char closeQuote_;
    TIdentifierCase folding_;
    TQuoteRules rules_;
};

} // namespace tavix::access
