// Schema rowsets as ADO hands them out: ADO's column names, DATA_TYPE as ADO
// type codes, restrictions by ADO's positions. They are built from the
// catalog calls of the binding under the connection; a rowset the route
// cannot build fails with ADO's "Object or provider is not capable ...".
#pragma once

#include "platform/access/ado/Providers.h"
#include "platform/access/core/SqlConnection.h"

#include <string>
#include <vector>

namespace tavix::access::ado {

// ADO's schema ids (SchemaEnum) of the rowsets served here.
enum class TSchemaInfo {
    siAsserts = 0,
    siCatalogs = 1,
    siCharacterSets = 2,
    siColumns = 4,
    siCheckConstraints = 5,
    siIndexes = 12,
    siTablePrivileges = 14,
};

struct TSchemaColumn {
    std::string Name;
    tavix::db::TFieldType DataType; // ftString (sized to the longest value), ftInteger, ftLargeint, ftBoolean
};

struct TSchemaRowset {
    std::vector<TSchemaColumn> Columns;
    std::vector<std::vector<Variant>> Rows;
};

// Restrictions: one per position, an empty one (or a missing one) restricts
// nothing; text compared exactly. A non-empty restriction past the
// rowset's own restrictions fails as not capable.
TSchemaRowset BuildSchemaRowset(TSqlConnection& connection, const TAdoRoute& route, TSchemaInfo schema,
                                const std::vector<Variant>& restrictions);

// ADO's type code (DataTypeEnum) of an ODBC SQL type; a type without an ADO
// counterpart (the intervals, a driver's own types) keeps its ODBC code.
int AdoTypeOfOdbc(int sqlType);
// ADO's type code of a type name as the native catalogs report it
// ("integer", "character varying", "int(11)", ...); -1, which no ADO type
// has, when unknown.
int AdoTypeOfName(const std::string& typeName);

} // namespace tavix::access::ado
