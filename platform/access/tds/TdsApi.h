// The db-library functions the MS SQL and Sybase binding calls.
#pragma once

#include "platform/sys/DynamicLibrary.h"

#include <sybdb.h>

namespace tavix::access::tds {

// One pointer per db-library function, typed by decltype from sybdb.h, so a call is checked
// against the real signature while the code needs no link-time reference to the library. The
// pointers hold only while the library is loaded.
struct TdsApi {
    explicit TdsApi(const tavix::sys::DynamicLibrary& library);

    decltype(&::dbinit) dbinit;
    decltype(&::dberrhandle) dberrhandle;
    decltype(&::dbmsghandle) dbmsghandle;
    decltype(&::dblogin) dblogin;
    decltype(&::dbsetlname) dbsetlname;
    decltype(&::dbsetlversion) dbsetlversion;
    decltype(&::dbsetlogintime) dbsetlogintime;
    decltype(&::dbloginfree) dbloginfree;
    // In sybdb.h dbopen is a macro over this function, so the lookup needs this name.
    decltype(&::tdsdbopen) tdsdbopen;
    decltype(&::dbclose) dbclose;
    decltype(&::dbsetuserdata) dbsetuserdata;
    // Initialise also copies this pointer to userDataOf, where the message handlers reach it
    // without a TdsApi.
    decltype(&::dbgetuserdata) dbgetuserdata;
    decltype(&::dbcmd) dbcmd;
    decltype(&::dbsqlexec) dbsqlexec;
    decltype(&::dbrpcinit) dbrpcinit;
    decltype(&::dbrpcparam) dbrpcparam;
    decltype(&::dbrpcsend) dbrpcsend;
    decltype(&::dbsqlok) dbsqlok;
    decltype(&::dbresults) dbresults;
    decltype(&::dbnumcols) dbnumcols;
    decltype(&::dbcolname) dbcolname;
    decltype(&::dbcoltype) dbcoltype;
    decltype(&::dbcollen) dbcollen;
    decltype(&::dbcolinfo) dbcolinfo;
    decltype(&::dbnextrow) dbnextrow;
    decltype(&::dbdata) dbdata;
    decltype(&::dbdatlen) dbdatlen;
    decltype(&::dbconvert) dbconvert;
    decltype(&::dbcount) dbcount;
    // Drops the current result's rows only, so dbresults can go on; dbcancel gives up the whole
    // batch.
    decltype(&::dbcanquery) dbcanquery;
    decltype(&::dbcancel) dbcancel;
};

} // namespace tavix::access::tds
