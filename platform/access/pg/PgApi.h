// The libpq functions the binding calls, looked up in the loaded library.
#pragma once

#include "platform/sys/DynamicLibrary.h"

#include <libpq-fe.h>

namespace tavix::access::pg {

// Holds one pointer for each libpq function the binding uses, so calls go through this table and
// not through symbols linked at build time. The pointers are good only while the library stays
// loaded, which is why PgConnection shares ownership of the loaded library.
struct PgApi {
    explicit PgApi(const tavix::sys::DynamicLibrary& library);

    // decltype takes just the type from the libpq header and does not use the function itself; the
    // leading :: names the global function, not the member.
    decltype(&::PQconnectdbParams) PQconnectdbParams;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQprepare) PQprepare;
    decltype(&::PQdescribePrepared) PQdescribePrepared;
    decltype(&::PQexecPrepared) PQexecPrepared;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQexec) PQexec;
    decltype(&::PQsendQuery) PQsendQuery;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQresultErrorField) PQresultErrorField;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQclear) PQclear;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQnfields) PQnfields;
    decltype(&::PQnparams) PQnparams;
    decltype(&::PQfname) PQfname;
    decltype(&::PQftype) PQftype;
    decltype(&::PQfmod) PQfmod;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQcmdTuples) PQcmdTuples;
    decltype(&::PQtransactionStatus) PQtransactionStatus;
    decltype(&::PQsetClientEncoding) PQsetClientEncoding;
    decltype(&::PQunescapeBytea) PQunescapeBytea;
    // Frees the buffer PQunescapeBytea returns; results go to PQclear instead.
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQgetCancel) PQgetCancel;
    decltype(&::PQcancel) PQcancel;
    decltype(&::PQfreeCancel) PQfreeCancel;
};

} // namespace tavix::access::pg
