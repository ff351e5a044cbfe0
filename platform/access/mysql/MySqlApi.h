// The client-library functions the MySQL-protocol binding calls.
#pragma once

#include "platform/sys/DynamicLibrary.h"

#include <mysql.h>

namespace tavix::access::mysql {

// Holds a pointer for each client-library function the binding calls, so that connections and
// statements reach the library through this table and not through linked symbols. The constructor
// looks the functions up in a library loaded at run time. Each pointer takes its type from the
// declaration in mysql.h, so calls are checked like direct ones.
struct MySqlApi {
    // The pointers are addresses inside `library`, so the table can be used only while that stays
    // loaded.
    explicit MySqlApi(const tavix::sys::DynamicLibrary& library);

    decltype(&::mysql_init) mysql_init;
    decltype(&::mysql_options) mysql_options;
    decltype(&::mysql_real_connect) mysql_real_connect;
    decltype(&::mysql_error) mysql_error;
    decltype(&::mysql_errno) mysql_errno;
    decltype(&::mysql_sqlstate) mysql_sqlstate;
    decltype(&::mysql_close) mysql_close;
    decltype(&::mysql_query) mysql_query;
    decltype(&::mysql_thread_id) mysql_thread_id;
    // Particular to the MariaDB client; MyStatement reads the server status through it before a
    // ROLLBACK.
    decltype(&::mariadb_get_infov) mariadb_get_infov;
    decltype(&::mysql_stmt_init) mysql_stmt_init;
    decltype(&::mysql_stmt_prepare) mysql_stmt_prepare;
    decltype(&::mysql_stmt_error) mysql_stmt_error;
    decltype(&::mysql_stmt_errno) mysql_stmt_errno;
    decltype(&::mysql_stmt_sqlstate) mysql_stmt_sqlstate;
    decltype(&::mysql_stmt_result_metadata) mysql_stmt_result_metadata;
    decltype(&::mysql_num_fields) mysql_num_fields;
    decltype(&::mysql_fetch_fields) mysql_fetch_fields;
    decltype(&::mysql_free_result) mysql_free_result;
    decltype(&::mysql_stmt_bind_param) mysql_stmt_bind_param;
    decltype(&::mysql_stmt_bind_result) mysql_stmt_bind_result;
    decltype(&::mysql_stmt_execute) mysql_stmt_execute;
    decltype(&::mysql_stmt_fetch) mysql_stmt_fetch;
    decltype(&::mysql_stmt_fetch_column) mysql_stmt_fetch_column;
    decltype(&::mysql_stmt_affected_rows) mysql_stmt_affected_rows;
    decltype(&::mysql_stmt_free_result) mysql_stmt_free_result;
    decltype(&::mysql_stmt_close) mysql_stmt_close;
};

} // namespace tavix::access::mysql
