// Our own declarations of the documented OCI entry points the Oracle binding
// calls (no client header exists on the build machine), and the table of
// those functions looked up in the loaded client library.
#pragma once

#include "platform/sys/DynamicLibrary.h"

#include <cstddef>
#include <cstdint>

namespace tavix::access::oci {

using ub1 = std::uint8_t;
using sb1 = std::int8_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using sword = int;
using OraText = unsigned char;

// Handles are opaque to the caller.
struct OCIEnv;
// Declared and not defined: code can hold and pass pointers to these types but not look inside
// them, while the compiler still refuses an OCIStmt where an OCIError is expected. Functions that
// take void* give up that check, so the handle type constant passed along must match the handle.
struct OCIError;
// The logged-on session, made by OCILogon2; preparing, executing, committing and rolling back all
// take it.
struct OCISvcCtx;
struct OCIStmt;
// Handed back by OCIBindByName for one placeholder, as OCIDefine is by OCIDefineByPos for one
// result column.
struct OCIBind;
struct OCIDefine;
// A column description from OCIParamGet. It is a descriptor and not a handle, so it is released
// with OCIDescriptorFree and OCI_DTYPE_PARAM.
struct OCIParam;
struct OCISnapshot;

// Return codes.
inline constexpr sword OCI_SUCCESS = 0, OCI_SUCCESS_WITH_INFO = 1, OCI_NO_DATA = 100, OCI_ERROR = -1,
                       OCI_INVALID_HANDLE = -2;
// Modes.
inline constexpr ub4 OCI_DEFAULT = 0, OCI_THREADED = 1, OCI_NTV_SYNTAX = 1, OCI_DESCRIBE_ONLY = 0x10;
// Typed ub2 to match the orientation argument of OCIStmtFetch2.
inline constexpr ub2 OCI_FETCH_NEXT = 2;
// Handle and descriptor types.
inline constexpr ub4 OCI_HTYPE_ENV = 1, OCI_HTYPE_ERROR = 2, OCI_HTYPE_SVCCTX = 3, OCI_HTYPE_STMT = 4,
                     OCI_DTYPE_PARAM = 53;
// Attributes.
inline constexpr ub4 OCI_ATTR_DATA_SIZE = 1, OCI_ATTR_DATA_TYPE = 2, OCI_ATTR_NAME = 4, OCI_ATTR_PRECISION = 5,
                     OCI_ATTR_SCALE = 6, OCI_ATTR_IS_NULL = 7, OCI_ATTR_ROW_COUNT = 9, OCI_ATTR_PARAM_COUNT = 18,
                     OCI_ATTR_STMT_TYPE = 24, OCI_ATTR_ROWS_FETCHED = 197, OCI_ATTR_CHAR_SIZE = 286;
// Statement types.
inline constexpr ub2 OCI_STMT_SELECT = 1;
// The character set id of UTF-8, so every text in and out is UTF-8.
inline constexpr ub2 OCI_CHARSET_AL32UTF8 = 873;

// External data types of binds and defines (the same codes as the query
// variables' type list) and the internal column types a describe answers.
inline constexpr ub2 SQLT_CHR = 1, SQLT_NUM = 2, SQLT_INT = 3, SQLT_FLT = 4, SQLT_STR = 5, SQLT_LNG = 8,
                     SQLT_RID = 11, SQLT_DAT = 12, SQLT_BIN = 23, SQLT_LBI = 24, SQLT_AFC = 96,
                     SQLT_IBFLOAT = 100, SQLT_IBDOUBLE = 101, SQLT_RDD = 104, SQLT_NTY = 108, SQLT_REF = 110,
                     SQLT_CLOB = 112, SQLT_BLOB = 113, SQLT_BFILE = 114, SQLT_RSET = 116, SQLT_TIMESTAMP = 187,
                     SQLT_TIMESTAMP_TZ = 188, SQLT_TIMESTAMP_LTZ = 232, SQLT_ROWID_INTERNAL = 69,
                     SQLT_UROWID = 208;

using OCIEnvNlsCreate_t = sword(OCIEnv** envhpp, ub4 mode, void* ctxp, void* (*malocfp)(void*, size_t),
                                void* (*ralocfp)(void*, void*, size_t), void (*mfreefp)(void*, void*),
                                size_t xtramemSize, void** usrmempp, ub2 charset, ub2 ncharset);
using OCIHandleAlloc_t = sword(const void* parenth, void** hndlpp, ub4 type, size_t xtramemSize, void** usrmempp);
using OCIHandleFree_t = sword(void* hndlp, ub4 type);
using OCIDescriptorFree_t = sword(void* descp, ub4 type);
using OCILogon2_t = sword(OCIEnv* envhp, OCIError* errhp, OCISvcCtx** svchp, const OraText* username,
                          ub4 unameLen, const OraText* password, ub4 passwdLen, const OraText* dbname,
                          ub4 dbnameLen, ub4 mode);
using OCILogoff_t = sword(OCISvcCtx* svchp, OCIError* errhp);
using OCIErrorGet_t = sword(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp, ub4 bufsiz,
                            ub4 type);
using OCIStmtPrepare2_t = sword(OCISvcCtx* svchp, OCIStmt** stmtp, OCIError* errhp, const OraText* stmt,
                                ub4 stmtLen, const OraText* key, ub4 keyLen, ub4 language, ub4 mode);
using OCIStmtRelease_t = sword(OCIStmt* stmtp, OCIError* errhp, const OraText* key, ub4 keyLen, ub4 mode);
using OCIBindByName_t = sword(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, const OraText* placeholder,
                              sb4 placehLen, void* valuep, sb4 valueSize, ub2 dty, void* indp, ub2* alenp,
                              ub2* rcodep, ub4 maxarrLen, ub4* curelep, ub4 mode);
using OCIStmtExecute_t = sword(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                               const OCISnapshot* snapIn, OCISnapshot* snapOut, ub4 mode);
using OCIAttrGet_t = sword(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                           OCIError* errhp);
using OCIParamGet_t = sword(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos);
using OCIDefineByPos_t = sword(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, void* valuep,
                               sb4 valueSize, ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode);
using OCIStmtFetch2_t = sword(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, sb4 fetchOffset,
                              ub4 mode);
using OCITransCommit_t = sword(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
using OCITransRollback_t = sword(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);

// The entry points in their order of use: environment and handles, logon, then statements that are
// prepared, bound, executed, described, defined and fetched. Each returns a sword code, and
// OCIErrorGet supplies the text behind a failure.
struct OciApi {
    explicit OciApi(const tavix::sys::DynamicLibrary& library);

    OCIEnvNlsCreate_t* OCIEnvNlsCreate;
    OCIHandleAlloc_t* OCIHandleAlloc;
    OCIHandleFree_t* OCIHandleFree;
    OCIDescriptorFree_t* OCIDescriptorFree;
    OCILogon2_t* OCILogon2;
    OCILogoff_t* OCILogoff;
    // Records are numbered from 1. The last argument says whether the handle is an error handle or
    // an environment handle.
    OCIErrorGet_t* OCIErrorGet;
    // A statement obtained here goes back through OCIStmtRelease, not OCIHandleFree.
    OCIStmtPrepare2_t* OCIStmtPrepare2;
    OCIStmtRelease_t* OCIStmtRelease;
    // Keeps the addresses of the value, indicator and length, so these must stay in place until
    // the statement has executed.
    OCIBindByName_t* OCIBindByName;
    OCIStmtExecute_t* OCIStmtExecute;
    // Writes through an untyped pointer, so the variable must have the attribute's own width: ub2
    // for OCI_ATTR_DATA_TYPE, ub4 for OCI_ATTR_PARAM_COUNT. A narrower one would have its
    // neighbours overwritten.
    OCIAttrGet_t* OCIAttrGet;
    OCIParamGet_t* OCIParamGet;
    // Positions start at 1. Each fetch writes to the addresses given here, so the buffers must
    // outlive the last fetch.
    OCIDefineByPos_t* OCIDefineByPos;
    // OCI_NO_DATA can come together with a last, partly filled batch; OCI_ATTR_ROWS_FETCHED tells
    // how many rows it holds. With batches of 100 and 250 rows, the third fetch brings 50.
    OCIStmtFetch2_t* OCIStmtFetch2;
    OCITransCommit_t* OCITransCommit;
    OCITransRollback_t* OCITransRollback;
};

} // namespace tavix::access::oci
