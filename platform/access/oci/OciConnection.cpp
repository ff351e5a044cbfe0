// The Oracle binding over OCI: statements are prepared with their ":name"
// variables kept (a "?" becomes ":1", ":2", ...), described before they run,
// bound by name with a type code each, and read through defines of a block
// of rows at a time, every value but binary ones fetched as UTF-8 text in
// the formats the session is set to on logon.
#include "platform/access/oci/OciClient.h"

#include "platform/access/core/SqlError.h"
#include "platform/access/core/ValueText.h"
#include "platform/access/oci/OciApi.h"
#include "platform/db/DBError.h"
#include "platform/sys/DateTime.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace tavix::access::oci {

namespace {

// Pairs the function table with the library its pointers lead into. Each connection holds one
// through a shared pointer, so the code behind those pointers stays mapped while a connection can
// still call it.
struct Loaded {
    std::shared_ptr<tavix::sys::DynamicLibrary> Library;
    OciApi Functions;
};

// The process-wide choice of client library. Mutex guards both Sonames and Current; Current is
// null until a load succeeds and again after the list is replaced.
struct ClientState {
    std::mutex Mutex;
    std::vector<std::string> Sonames = DefaultClientLibraries();
    std::shared_ptr<const Loaded> Current;
};

ClientState& Client()
{
    // Never destroyed: a loaded client library stays until the process ends.
    static ClientState* state = new ClientState;
    return *state;
}

// The lock is held during the load itself, so two threads making the first connection load the
// library once. A failure is not remembered: the next connect walks the whole list again.
std::shared_ptr<const Loaded> LoadClient()
{
    ClientState& state = Client();
    std::lock_guard lock(state.Mutex);
    if (state.Current)
        return state.Current;
    std::string tried;
    for (const std::string& soname : state.Sonames) {
        // The name is noted before the attempt, so that a soname that fails is already in the
        // final message.
        tried += (tried.empty() ? "" : ", ") + soname;
        try {
            auto library = std::make_shared<tavix::sys::DynamicLibrary>(soname);
            // Current is set only after both the library and its function table were built; an
            // exception from either leaves it null and the loop goes on.
            state.Current = std::make_shared<const Loaded>(Loaded{library, OciApi(*library)});
            return state.Current;
        } catch (const tavix::sys::Exception&) {
            // The next soname may be there.
        }
    }
    throw EClientLibraryError("The Oracle client library is not available (tried " + tried +
                              "). Install an Oracle client and make its folder known to the dynamic linker.");
}

// Makes the keys under which SetParamType stores a code and DoExecute looks it up, so "dept" finds
// the variable written ":Dept". The cast is needed because toupper is undefined for negative char
// values, which UTF-8 bytes can be.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Copies nothing: the pointer is good only while the string lives and stays unchanged, so keep the
// string in a variable that outlasts the OCI call.
const OraText* Text(const std::string& text)
{
    return reinterpret_cast<const OraText*>(text.c_str());
}

// Reads the first record of the error handle, so it must run before that handle is freed or used
// by another call. The secret is masked out of the message text; only the logon passes one.
[[noreturn]] void RaiseOci(const OciApi& api, OCIError* error, sword status, const std::string& secret = {})
{
    std::string message;
    sb4 code = 0;
    if (status == OCI_INVALID_HANDLE || !error) {
        message = "The Oracle client was given an invalid handle";
    } else {
        OraText buffer[3072] = {};
        if (api.OCIErrorGet(error, 1, nullptr, &code, buffer, sizeof buffer, OCI_HTYPE_ERROR) == OCI_SUCCESS)
            message = reinterpret_cast<const char*>(buffer);
        else
            message = "The Oracle client failed with status " + std::to_string(status);
    }
    // Stays empty when the client gave no code; otherwise five digits, so code 942 becomes
    // "ORA-00942".
    char state[16] = {};
    if (code != 0)
        std::snprintf(state, sizeof state, "ORA-%05d", int(code));
    throw ESqlError(MaskSecret(TrimmedMessage(message), secret), state, int(code));
}

// Lets success and success with a warning pass and raises on every other status, OCI_NO_DATA
// included. A caller for whom the end of data is normal must test for it first, as FetchBlock
// does.
void Check(const OciApi& api, OCIError* error, sword status)
{
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO)
        RaiseOci(api, error, status);
}

class OciDialect : public TSqlDialect {
public:
    OciDialect() : TSqlDialect('"', '"', TIdentifierCase::icUpper, TQuoteRules{}) {}
    std::string TablesSql(bool includeSystem) const override
    {
        // The all_ view takes in tables of other schemas that the login may access, the user_ view
        // only the login's own.
        return includeSystem ? "SELECT table_name AS name FROM all_tables ORDER BY 1"
                             : "SELECT table_name AS name FROM user_tables ORDER BY 1";
    }
    std::string ViewsSql() const override { return "SELECT view_name AS name FROM user_views ORDER BY 1"; }
    std::string ProceduresSql() const override
    {
        // A routine inside a package has its own name in procedure_name, so the null test keeps
        // the row of the object itself and drops those of its packaged routines.
        return "SELECT object_name AS name FROM user_procedures WHERE procedure_name IS NULL ORDER BY 1";
    }
    std::string RowIdColumn() const override { return "ROWID"; }
    bool CanReturnInsertedRow() const override { return false; }
};

// Owns the session and its two handles from construction on. Statements keep a plain reference to
// it and call through its function table even in their destructors, so it must outlive them.
class OciConnection : public TOciConnection {
public:
    OciConnection(std::shared_ptr<const Loaded> library, OCIEnv* env, OCIError* error, OCISvcCtx* service,
                  std::string description)
        : TOciConnection(std::move(description)), library_(std::move(library)), env_(env), error_(error),
          service_(service)
    {
    }
    ~OciConnection() override
    {
        // The order matters: the logoff still reports through the error handle, and that handle
        // was allocated from the environment, which therefore goes last. library_ is destroyed
        // only after this body, so the function pointers still hold.
        Api().OCILogoff(service_, error_);
        Api().OCIHandleFree(error_, OCI_HTYPE_ERROR);
        Api().OCIHandleFree(env_, OCI_HTYPE_ENV);
    }

    const TSqlDialect& Dialect() const override { return dialect_; }
    const OciApi& Api() const { return library_->Functions; }
    OCIError* Error() const { return error_; }
    OCISvcCtx* Service() const { return service_; }

    void Commit() override
    {
        DetachActive();
        Check(Api(), error_, Api().OCITransCommit(service_, error_, OCI_DEFAULT));
    }
    void Rollback() override
    {
        DetachActive();
        Check(Api(), error_, Api().OCITransRollback(service_, error_, OCI_DEFAULT));
    }

protected:
    std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) override;

private:
    std::shared_ptr<const Loaded> library_;
    OCIEnv* env_;
    OCIError* error_;
    OCISvcCtx* service_;
    OciDialect dialect_;
};

// Turns the described Oracle type into the field type shown to the program. It has to agree with
// FetchFormOf: a column given a text type here must not be fetched as raw bytes there, since RowAt
// chooses the conversion by the define type.
TSqlColumn DescribeColumn(ub2 type, const std::string& name, ub2 size, ub2 charSize, sb2 precision, sb1 scale,
                          bool nullable)
{
    using T = TFieldType;
    TSqlColumn column;
    column.Name = name;
    column.Required = !nullable;
    switch (type) {
    case SQLT_CHR:
        column.DataType = T::ftString;
        // size counts bytes and charSize characters. A VARCHAR2(20 CHAR) column in a UTF-8
        // database reports 80 and 20, and the field gets 20.
        column.Size = charSize ? charSize : size;
        break;
    case SQLT_AFC:
        column.DataType = T::ftFixedChar;
        column.Size = charSize ? charSize : size;
        break;
    case SQLT_NUM:
        // Nine digits end at 999,999,999, which fits 32 bits, and eighteen digits fit 64 bits.
        // NUMBER(9) thus becomes ftInteger, NUMBER(12) ftLargeint, and NUMBER(10,2) goes on to
        // ftBCD with Precision 10 and Size 2.
        if (scale == 0 && precision > 0 && precision <= 9) {
            column.DataType = T::ftInteger;
        } else if (scale == 0 && precision > 9 && precision <= 18) {
            column.DataType = T::ftLargeint;
        } else if (precision > 0 && scale > 0) {
            column.DataType = T::ftBCD;
            column.Precision = precision;
            column.Size = scale;
        } else {
            // NUMBER without precision, FLOAT: any magnitude.
            column.DataType = T::ftFloat;
        }
        break;
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE: column.DataType = T::ftFloat; break;
    case SQLT_DAT:
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: column.DataType = T::ftDateTime; break;
    case SQLT_RID:
    case SQLT_RDD:
    case SQLT_ROWID_INTERNAL:
    case SQLT_UROWID:
        column.DataType = T::ftString;
        // An extended ROWID is written as 18 characters.
        column.Size = 18;
        break;
    case SQLT_BIN:
    case SQLT_LBI:
    case SQLT_BLOB: column.DataType = T::ftBlob; break;
    default: column.DataType = T::ftMemo; break; // LONG, CLOB and every other type, as text
    }
    return column;
}

// How one column is fetched: its define type and the width of one value in
// the define buffer.
struct FetchForm {
    ub2 Type = SQLT_STR;
    sb4 Width = 64;
};

// Decides how many bytes Define sets aside for one value. A VARCHAR2 of 20 characters gets 20 * 4
// + 1 = 81 bytes, the last for the terminating zero; numbers, dates and row ids arrive as short
// text in 64. The 65000 for long values must stay below 65536, because DefineBuffer keeps the
// fetched lengths in ub2.
FetchForm FetchFormOf(ub2 type, ub2 size, ub2 charSize)
{
    switch (type) {
    case SQLT_CHR:
    case SQLT_AFC: return {SQLT_STR, sb4(charSize ? charSize : size) * 4 + 1}; // UTF-8: up to four bytes each
    // At least one byte, so that a column described with size 0 still has a buffer to define.
    case SQLT_BIN: return {SQLT_BIN, std::max<sb4>(size, 1)};
    case SQLT_LBI:
    case SQLT_BLOB: return {SQLT_LBI, 65000}; // as much of a long value as one element holds
    case SQLT_NUM:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE:
    case SQLT_DAT:
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
    case SQLT_RID:
    case SQLT_RDD:
    case SQLT_ROWID_INTERNAL:
    case SQLT_UROWID: return {SQLT_STR, 64};
    default: return {SQLT_STR, 65000}; // LONG, CLOB and the rest, as text
    }
}


// One column's share of a fetched block: Data holds blockSize_ values of Form.Width bytes end to
// end, with one indicator and one length per row. OCI writes into these vectors at every fetch, so
// they may not be resized between Define and the last FetchBlock.
struct DefineBuffer {
    FetchForm Form;
    std::vector<unsigned char> Data;
    std::vector<sb2> Indicators;
    std::vector<ub2> Lengths;
};

// One bound variable. OCI is given the addresses of Data and Indicator at bind time and reads them
// at execute time, so the object must stay where it is in between.
struct BindBuffer {
    std::string Name;
    std::vector<unsigned char> Data;
    sb2 Indicator = 0;
};

// A prepared statement handle with its buffers. The constructor prepares and describes; DoExecute
// binds, runs and, for a query, defines the columns; DoFetch then hands out rows from the block
// that FetchBlock last filled. Each new execute replaces the binds and defines of the one before.
class OciStatement : public TOciStatement {
public:
    OciStatement(OciConnection& connection, const std::string& sql)
        : TOciStatement(connection, sql), oci_(connection)
    {
        // The first scan only collects the marker names, because the second needs them while it
        // writes the new text. A nameless marker takes its place among all markers: "a = ? AND b =
        // :x AND c = ?" becomes "a = :1 AND b = :x AND c = :3".
        TScannedSql found = ScanParameters(sql, [](int) { return std::string(); });
        TScannedSql scanned = ScanParameters(sql, [&found](int index) {
            const std::string& name = found.Markers[size_t(index)];
            return ":" + (name.empty() ? std::to_string(index + 1) : name);
        });
        text_ = scanned.Text;
        // Built by the same numbering as the text above, so that bindNames_[i] is the name
        // standing at marker i; the two must change together.
        for (size_t i = 0; i < scanned.Markers.size(); ++i)
            bindNames_.push_back(scanned.Markers[i].empty() ? std::to_string(i + 1) : scanned.Markers[i]);
        const OciApi& api = oci_.Api();
        Check(api, oci_.Error(),
              api.OCIStmtPrepare2(oci_.Service(), &statement_, oci_.Error(), Text(text_), ub4(text_.size()),
                                  nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
        ub2 type = 0;
        Check(api, oci_.Error(), api.OCIAttrGet(statement_, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE,
                                                oci_.Error()));
        select_ = type == OCI_STMT_SELECT;
        std::vector<TSqlColumn> columns;
        if (select_) {
            try {
                columns = DescribeSelect();
            } catch (...) {
                // A constructor that throws never gets its destructor run, so the handle has to be
                // given back here.
                Release();
                throw;
            }
        }
        // Anything but a query is described with no columns.
        Describe(std::move(columns), scanned.Markers);
    }
    ~OciStatement() override
    {
        // Closed here and not left to the base destructor, where virtual calls no longer reach
        // this class. An exception leaving a destructor would end the process, so it is swallowed.
        try {
            CloseResult();
        } catch (...) {
            // A broken session cannot take the rest; the statement goes anyway.
        }
        Release();
    }

    // Only stores the code; it takes effect at the next execute, when Fill looks it up. A name
    // that matches no variable is never looked up, and code 0 counts as no code.
    void SetParamType(const std::string& name, int typeCode) override
    {
        std::string key = Upper(name);
        if (!key.empty() && key.front() == ':')
            key.erase(0, 1);
        types_[key] = typeCode;
    }

protected:
    // Expects no more values than there are markers, in marker order, since bindNames_ is indexed
    // by the value's position.
    void DoExecute(const std::vector<Variant>& values) override
    {
        const OciApi& api = oci_.Api();
        binds_.clear();
        // Keeps the elements from moving as the vector grows: OCI already holds the address of
        // each earlier Indicator when the next one is added.
        binds_.reserve(values.size());
        std::map<std::string, bool> bound;
        for (size_t i = 0; i < values.size(); ++i) {
            // Names are compared in upper case, so ":id" and ":ID" are one variable. The first
            // value counts; with values 5 and 7 for the two, 5 is bound at both places.
            const std::string key = Upper(bindNames_[i]);
            // A name used twice is one variable: OCI binds every place it stands.
            if (bound[key])
                continue;
            bound[key] = true;
            binds_.push_back(BindBuffer{":" + bindNames_[i], {}, 0});
            BindBuffer& buffer = binds_.back();
            const ub2 dty = Fill(buffer, key, values[i]);
            OCIBind* bind = nullptr;
            Check(api, oci_.Error(),
                  api.OCIBindByName(statement_, &bind, oci_.Error(), Text(buffer.Name), sb4(buffer.Name.size()),
                                    buffer.Data.empty() ? nullptr : buffer.Data.data(), sb4(buffer.Data.size()), dty,
                                    &buffer.Indicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
        }
        // The iteration count is 0 for a query, so that executing fetches nothing before Define
        // has supplied buffers; any other statement has to run once.
        Check(api, oci_.Error(), api.OCIStmtExecute(oci_.Service(), statement_, oci_.Error(), select_ ? 0 : 1, 0,
                                                    nullptr, nullptr, OCI_DEFAULT));
        if (select_) {
            Define();
            finished_ = false;
            // An empty block makes the first DoFetch call FetchBlock.
            blockRow_ = blockCount_ = 0;
            return;
        }
        ub4 count = 0;
        Check(api, oci_.Error(),
              api.OCIAttrGet(statement_, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, oci_.Error()));
        SetRowsAffected(int64_t(count));
    }

    // Serves rows from the current block and refills it when used up. With blocks of 100 and
    // maxRows 150 it takes a whole block and 50 rows of the next, leaving blockRow_ at 50 for the
    // following call. Fewer rows than asked for means the result has ended.
    int DoFetch(int maxRows, std::vector<TSqlRow>& rows) override
    {
        int count = 0;
        while (count < maxRows) {
            // The block is tested before finished_, because the last rows arrive together with the
            // end of data and still have to be handed out.
            if (blockRow_ >= blockCount_) {
                if (finished_ || !FetchBlock())
                    break;
            }
            rows.push_back(RowAt(blockRow_++));
            ++count;
        }
        return count;
    }

    // Makes no call to the server: with the block emptied and finished_ set, DoFetch answers 0
    // until the next execute.
    void DoCloseResult() override
    {
        finished_ = true;
        blockRow_ = blockCount_ = 0;
    }

private:
    // Asks the server for the select list without running the query, so the columns are known
    // before any value is bound. It fills forms_ in step with the returned columns; Define relies
    // on forms_[c] belonging to column c.
    std::vector<TSqlColumn> DescribeSelect()
    {
        const OciApi& api = oci_.Api();
        OCIError* error = oci_.Error();
        Check(api, error, api.OCIStmtExecute(oci_.Service(), statement_, error, 0, 0, nullptr, nullptr,
                                             OCI_DESCRIBE_ONLY));
        ub4 count = 0;
        Check(api, error, api.OCIAttrGet(statement_, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, error));
        std::vector<TSqlColumn> columns;
        for (ub4 position = 1; position <= count; ++position) {
            void* param = nullptr;
            Check(api, error, api.OCIParamGet(statement_, OCI_HTYPE_STMT, error, &param, position));
            // OCIAttrGet writes through an untyped pointer, so each variable must have the exact
            // width of its attribute: precision is two bytes here, scale one.
            ub2 type = 0, size = 0, charSize = 0;
            sb2 precision = 0;
            sb1 scale = 0;
            ub1 nullable = 1;
            OraText* name = nullptr;
            ub4 nameLength = 0;
            try {
                Check(api, error, api.OCIAttrGet(param, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, error));
                Check(api, error, api.OCIAttrGet(param, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, error));
                Check(api, error, api.OCIAttrGet(param, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, error));
                Check(api, error,
                      api.OCIAttrGet(param, OCI_DTYPE_PARAM, &charSize, nullptr, OCI_ATTR_CHAR_SIZE, error));
                Check(api, error,
                      api.OCIAttrGet(param, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, error));
                Check(api, error, api.OCIAttrGet(param, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, error));
                Check(api, error, api.OCIAttrGet(param, OCI_DTYPE_PARAM, &nullable, nullptr, OCI_ATTR_IS_NULL, error));
            } catch (...) {
                // The parameter descriptor belongs to the caller, so it is freed on the failing
                // path as well.
                api.OCIDescriptorFree(param, OCI_DTYPE_PARAM);
                throw;
            }
            api.OCIDescriptorFree(param, OCI_DTYPE_PARAM);
            columns.push_back(DescribeColumn(type, std::string(reinterpret_cast<const char*>(name), nameLength), size,
                                             charSize, precision, scale, nullable != 0));
            forms_.push_back(FetchFormOf(type, size, charSize));
        }
        return columns;
    }

    // The value in the form of its type code; answers the code bound.
    ub2 Fill(BindBuffer& buffer, const std::string& key, const Variant& value)
    {
        // A code set by SetParamType wins; otherwise the value's own type picks one. An integer
        // goes as SQLT_INT, a string as SQLT_STR.
        auto found = types_.find(key);
        int code = found != types_.end() ? found->second : 0;
        if (code == 0) {
            using V = tavix::sys::TVarType;
            switch (value.VarType()) {
            case V::varSmallint: case V::varInteger: case V::varShortInt: case V::varByte: case V::varWord:
            case V::varLongWord: case V::varInt64: case V::varBoolean: code = SQLT_INT; break;
            case V::varSingle: case V::varDouble: code = SQLT_FLT; break;
            case V::varDate: code = SQLT_DAT; break;
            case V::varBytes: code = SQLT_LBI; break;
            default: code = SQLT_STR; break;
            }
        }
        // Stands before the null test so that these types are turned down even when the value is
        // null.
        switch (code) {
        case SQLT_RSET: case SQLT_BFILE: case SQLT_REF: case SQLT_NTY:
            tavix::db::DatabaseError("The variable " + buffer.Name + " has a type (" + std::to_string(code) +
                                     ") that takes no value from the program");
        default: break;
        }
        // The indicator -1 is what marks the null. The LOB codes are exchanged as in the branches
        // below, so a CLOB variable is bound as SQLT_LNG with or without a value.
        if (value.IsNull() || value.IsEmpty()) {
            buffer.Indicator = -1;
            // A null still needs room of its type for an output value.
            buffer.Data.assign(code == SQLT_INT || code == SQLT_FLT ? 8 : code == SQLT_DAT ? 7 : 1, 0);
            return ub2(code == SQLT_CLOB ? SQLT_LNG : code == SQLT_BLOB ? SQLT_LBI : code);
        }
        switch (code) {
        case SQLT_INT: {
            int64_t number = value.AsInt64();
            buffer.Data.resize(sizeof number);
            std::memcpy(buffer.Data.data(), &number, sizeof number);
            return SQLT_INT;
        }
        case SQLT_FLT: {
            double number = value.AsDouble();
            buffer.Data.resize(sizeof number);
            std::memcpy(buffer.Data.data(), &number, sizeof number);
            return SQLT_FLT;
        }
        case SQLT_DAT: {
            int year, month, day, hour, minute, second, msec;
            tavix::sys::DecodeDateTime(DateOf(value), year, month, day, hour, minute, second, msec);
            // Oracle's seven-byte DATE: century and year each plus 100, then month and day as they
            // are, then hour, minute and second each plus 1. 2024-03-05 13:05:00 gives 120, 124,
            // 3, 5, 14, 6, 1. The type has no room for milliseconds, so msec is dropped.
            buffer.Data = {ub1(year / 100 + 100), ub1(year % 100 + 100), ub1(month), ub1(day),
                           ub1(hour + 1), ub1(minute + 1), ub1(second + 1)};
            return SQLT_DAT;
        }
        case SQLT_LBI:
        case SQLT_BIN:
        case SQLT_BLOB: {
            tavix::sys::Bytes bytes = value.AsBytes();
            buffer.Data.assign(bytes.begin(), bytes.end());
            // A LOB variable takes its bytes as a long raw; OCI converts.
            return code == SQLT_BIN ? SQLT_BIN : SQLT_LBI;
        }
        case SQLT_LNG:
        case SQLT_CLOB: {
            // Long text takes its length from the buffer size, so no zero is added: "abc" is three
            // bytes here and four in the default branch.
            const std::string text = ValueText(value);
            buffer.Data.assign(text.begin(), text.end());
            return SQLT_LNG;
        }
        default: {
            // Any remaining code ends here too and is bound as SQLT_STR rather than as itself; the
            // terminating zero is part of the size passed to the bind.
            const std::string text = ValueText(value);
            buffer.Data.assign(text.begin(), text.end());
            buffer.Data.push_back(0);
            return SQLT_STR;
        }
        }
    }

    // A typed-in date may be written the ISO way whatever the user's format.
    static tavix::sys::TDateTime DateOf(const Variant& value)
    {
        tavix::sys::TDateTime date = 0;
        if (value.VarType() == tavix::sys::TVarType::varString) {
            const std::string text = value.AsString();
            // The longer form is tried first; a string in neither form is left to the variant's
            // own conversion.
            if (ParseIsoDateTime(text, date) || ParseIsoDate(text, date))
                return date;
        }
        return value.AsDateTime();
    }

    // A string goes out unchanged; only other types are formatted.
    static std::string ValueText(const Variant& value)
    {
        return value.VarType() == tavix::sys::TVarType::varString ? value.AsString() : ValueToText(value);
    }

    // Needs forms_ from DescribeSelect, and runs after each execute and before the first fetch. It
    // sizes the block, then gives OCI one buffer per column.
    void Define()
    {
        const OciApi& api = oci_.Api();
        const auto& columns = Columns();
        defines_.assign(columns.size(), DefineBuffer{});
        size_t rowWidth = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            defines_[c].Form = forms_[c];
            rowWidth += size_t(forms_[c].Width);
        }
        // A block of rows in about a megabyte, never fewer than one.
        blockSize_ = ub4(std::clamp<size_t>((1u << 20) / std::max<size_t>(rowWidth, 1), 1, 100));
        for (size_t c = 0; c < columns.size(); ++c) {
            DefineBuffer& buffer = defines_[c];
            buffer.Data.assign(size_t(buffer.Form.Width) * blockSize_, 0);
            buffer.Indicators.assign(blockSize_, 0);
            buffer.Lengths.assign(blockSize_, 0);
            OCIDefine* define = nullptr;
            Check(api, oci_.Error(),
                  api.OCIDefineByPos(statement_, &define, oci_.Error(), ub4(c + 1), buffer.Data.data(),
                                     buffer.Form.Width, buffer.Form.Type, buffer.Indicators.data(),
                                     buffer.Lengths.data(), nullptr, OCI_DEFAULT));
        }
    }

    // Answers whether the block holds a row. For 250 rows and blocks of 100 the third call gets 50
    // rows along with OCI_NO_DATA; for 200 rows it gets none and answers false.
    bool FetchBlock()
    {
        const OciApi& api = oci_.Api();
        sword status = api.OCIStmtFetch2(statement_, oci_.Error(), blockSize_, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
        if (status == OCI_NO_DATA)
            finished_ = true;
        else
            Check(api, oci_.Error(), status);
        // The count is read even after OCI_NO_DATA, since a last block that is only partly filled
        // comes with that status.
        ub4 fetched = 0;
        Check(api, oci_.Error(),
              api.OCIAttrGet(statement_, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, oci_.Error()));
        blockCount_ = std::min(fetched, blockSize_);
        blockRow_ = 0;
        return blockCount_ > 0;
    }

    // Builds one row from the column buffers; the value for this row starts at Width * row in
    // each.
    TSqlRow RowAt(ub4 row) const
    {
        const auto& columns = Columns();
        TSqlRow values;
        values.reserve(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            const DefineBuffer& buffer = defines_[c];
            if (buffer.Indicators[row] == -1) {
                values.push_back(Variant::Null());
                continue;
            }
            const char* start = reinterpret_cast<const char*>(buffer.Data.data()) + size_t(buffer.Form.Width) * row;
            // Raw bytes may contain zeros, so their end comes from the length OCI stored and not
            // from a search for a terminator.
            if (buffer.Form.Type != SQLT_STR) {
                const size_t length = std::min<size_t>(buffer.Lengths[row], size_t(buffer.Form.Width));
                values.push_back(Variant::FromBytes(tavix::sys::Bytes(start, start + length)));
                continue;
            }
            // A null-terminated text; a long value cut to the buffer still ends inside it.
            const size_t length = strnlen(start, size_t(buffer.Form.Width));
            values.push_back(TextToValue(columns[c].DataType, std::string_view(start, length), columns[c].Name));
        }
        return values;
    }

    // Called by the destructor and by a failing constructor. The handle is cleared afterwards, so
    // a second call does nothing, and the status is ignored because neither caller could act on
    // it.
    void Release() noexcept
    {
        if (statement_)
            oci_.Api().OCIStmtRelease(statement_, oci_.Error(), nullptr, 0, OCI_DEFAULT);
        statement_ = nullptr;
    }

    OciConnection& oci_;
    OCIStmt* statement_ = nullptr;
    std::string text_;
    std::vector<std::string> bindNames_;
    std::vector<FetchForm> forms_;
    std::map<std::string, int> types_;
    bool select_ = false;
    std::vector<BindBuffer> binds_;
    std::vector<DefineBuffer> defines_;
    ub4 blockSize_ = 1;
    ub4 blockRow_ = 0;
    ub4 blockCount_ = 0;
    bool finished_ = true;
};

std::unique_ptr<TSqlStatement> OciConnection::DoPrepare(const std::string& sql)
{
    return std::make_unique<OciStatement>(*this, sql);
}

// Dates, times and numbers come back in the forms the text readers know.
constexpr const char* SessionFormats =
    "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
    "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF3' NLS_NUMERIC_CHARACTERS = '.,'";

} // namespace

const std::vector<std::string>& DefaultClientLibraries()
{
    static const std::vector<std::string> sonames = {"libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
                                                     "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};
    return sonames;
}

void SetClientLibraries(std::vector<std::string> sonames)
{
    ClientState& state = Client();
    std::lock_guard lock(state.Mutex);
    // List and cached library change under one lock, so a connect on another thread never pairs
    // the new list with the old library.
    state.Sonames = std::move(sonames);
    state.Current.reset();
}

std::vector<std::string> ClientLibraries()
{
    ClientState& state = Client();
    std::lock_guard lock(state.Mutex);
    return state.Sonames;
}

// Until the OciConnection exists, each failing step has to free by hand what the earlier ones
// allocated; from then on its destructor does it.
std::shared_ptr<TOciConnection> Connect(const TConnectionParams& params)
{
    auto library = LoadClient();
    const OciApi& api = library->Functions;
    OCIEnv* env = nullptr;
    // Both character sets are fixed to UTF-8 here, so the text exchanged does not depend on the
    // user's NLS_LANG. The threaded mode lets OCI guard the environment when several threads use
    // it.
    if (api.OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                            OCI_CHARSET_AL32UTF8, OCI_CHARSET_AL32UTF8) != OCI_SUCCESS || !env)
        throw ESqlError("The Oracle client could not set up its environment", "");
    OCIError* error = nullptr;
    if (api.OCIHandleAlloc(env, reinterpret_cast<void**>(&error), OCI_HTYPE_ERROR, 0, nullptr) != OCI_SUCCESS) {
        api.OCIHandleFree(env, OCI_HTYPE_ENV);
        throw ESqlError("The Oracle client could not set up its environment", "");
    }
    OCISvcCtx* service = nullptr;
    const sword status = api.OCILogon2(env, error, &service, Text(params.User), ub4(params.User.size()),
                                       Text(params.Password), ub4(params.Password.size()), Text(params.Database),
                                       ub4(params.Database.size()), OCI_DEFAULT);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
        try {
            // The message lives in the error handle, so the exception is built first and the
            // handles are freed while it passes through.
            RaiseOci(api, error, status, params.Password);
        } catch (...) {
            api.OCIHandleFree(error, OCI_HTYPE_ERROR);
            api.OCIHandleFree(env, OCI_HTYPE_ENV);
            throw;
        }
    }
    const std::string description = params.User + "@" + params.Database;
    auto connection = std::make_shared<OciConnection>(library, env, error, service, description);
    // Done before the caller gets the connection, because RowAt reads dates and numbers as text
    // and counts on these formats. Should it fail, the shared pointer's release logs off and frees
    // the handles.
    connection->ExecSQL(SessionFormats);
    return connection;
}

} // namespace tavix::access::oci
