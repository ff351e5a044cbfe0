// The datasets take their database's connection as they open.
#include "platform/access/odbc/DataSets.h"

namespace tavix::access::odbc {

void TmTable::InternalOpen()
{
    UseConnection(link_.Connect());
    TSqlTable::InternalOpen();
}

void TmQuery::InternalOpen()
{
    UseConnection(link_.Connect());
    TSqlQuery::InternalOpen();
}

void TmQuery::ExecSQL()
{
    UseConnection(link_.Connect());
    TSqlQuery::ExecSQL();
}

} // namespace tavix::access::odbc
