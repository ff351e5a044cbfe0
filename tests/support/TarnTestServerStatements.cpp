// The test server's statement requests: a statement per handle on the
// session's directory, prepared and run by the local engine, answered with
// the kind, flags, time and row count the client reads.
#include "support/TarnTestServerStatements.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ExpStream.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/FieldDescriptor.h"
#include "isam/engine/FieldExpressions.h"
#include "isam/sql/DataQuery.h"
#include "support/TarnTestServerCursors.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace tavix::test {

namespace {

TarnServerStatement& Find(TarnServerStatements& statements, int32_t handle)
{
    const auto found = statements.Items.find(handle);
    if (found == statements.Items.end())
        tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
    return found->second;
}

std::vector<tarn::TStatementParameter> ReadParameters(TarnItemReader& in)
{
    const int16_t count = in.Value<int16_t>();
    if (count < 0 || count > 1024)
        throw std::runtime_error("parameter count out of range");
    std::vector<tarn::TFieldDescriptor> descriptors;
    for (int16_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> bytes = in.Next();
        if (bytes.size() != tarn::FieldDescriptorSize)
            throw std::runtime_error("descriptor of another width");
        descriptors.push_back(tarn::TFieldDescriptor::FromBytes(bytes.data()));
    }
    std::vector<tarn::TStatementParameter> parameters(descriptors.size());
    for (size_t i = 0; i < descriptors.size(); ++i) {
        const tarn::TFieldDescriptor& descriptor = descriptors[i];
        tarn::TStatementParameter& parameter = parameters[i];
        const std::vector<uint8_t> value = in.Next();
        if (value.size() != size_t(descriptor.StoredSize) + 1)
            throw std::runtime_error("parameter value of another width");
        parameter.DataType = descriptor.DataType;
        parameter.SubType = descriptor.SubType;
        parameter.IsNull = value[0] != 1;
        if (descriptor.DataType == tarn::TEngineDataType::edtBlob) {
            const std::vector<uint8_t> data = in.Next();
            int32_t length = 0;
            std::memcpy(&length, value.data() + 1, 4);
            if (length < 0 || size_t(length) != data.size())
                throw std::runtime_error("parameter data of another length");
            parameter.Value = data;
            continue;
        }
        parameter.Size = descriptor.StoredSize;
        parameter.Scale = descriptor.StoredScale;
        parameter.Value.assign(value.begin() + 1, value.end());
    }
    return parameters;
}

using TCursors = std::map<int32_t, std::unique_ptr<tarn::TDataCursor>>;

// Whether the client already has a cursor of its own on the result's table,
// and with it the table's description (it keeps one shared table).
bool ClientHasTable(const TCursors& cursors, const tarn::TDataCursor& result)
{
    for (const auto& [handle, cursor] : cursors)
        if (cursor && cursor->Opened && cursor->Table == result.Table && cursor->QuerySource == cursor->ResultCursor)
            return true;
    return false;
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the client reads the result's description, by the rule it opens
// results with. From 30600 a live result stands in its table's own database
// beside the client's cursors there, any other result alone. Servers 30500 to
// 30599 send it only when the client's table has just been opened: all their
// results stand in the client's placeholder database of results, a table of
// the same name there being held by a result of another statement.
bool SendsResultDescription(const TarnServerStatements& statements, const TarnServerStatement& entry,
                            const TCursors& cursors, const tarn::TDataCursor& served, bool named, int64_t version)
{
    if (version >= 30600)
        return !named || !ClientHasTable(cursors, served);
    if (version < 30500)
        return true;
    for (const auto& [handle, other] : statements.Items) {
        if (&other == &entry || other.ResultHandle == 0)
            continue;
        const auto held = cursors.find(other.ResultHandle);
        if (held != cursors.end() && held->second && SameName(held->second->TableName, served.TableName))
            return false;
    }
    return true;
}

void FieldDescriptorItems(const tarn::TDataCursor& cursor, TarnFrameItems& out, int64_t version)
{
    out.Value<int16_t>(static_cast<int16_t>(cursor.Descriptors.size()));
    for (tarn::TFieldDescriptor field : cursor.Descriptors) {
        const tarn::TExpressionHandle tree = field.Expression;
        field.Expression = 0;
        out.Add(&field, sizeof field);
        if (!field.Computed || version < 30800)
            continue;
        std::vector<uint8_t> stream;
        const int32_t size = tarn::SerializeExpressionTree(tarn::FieldExpression(tree), stream);
        out.Value<int32_t>(size);
        out.Add(stream.data(), static_cast<size_t>(size));
    }
}

// The statement's result as the client opens it: a clone kept under a new
// handle (replacing the statement's last one), its database for a live
// result, its handle, name and flags, its description, position and index,
// and the field list of a live result that has one of its own.
void ResultItems(const TarnServerStatements& statements, TarnServerStatement& entry, tarn::TDataCursor& result,
                 TCursors& cursors, int32_t& nextHandle, TarnFrameItems& out, int64_t version)
{
    const tarn::TLocalQueryStatement& statement = *entry.Statement;
    const bool named = statement.LiveResult && version >= 30600;
    cursors.erase(entry.ResultHandle);
    entry.ResultHandle = 0;
    std::unique_ptr<tarn::TDataCursor> served = result.CloneCursor();
    served->SetToBegin();
    const bool description = SendsResultDescription(statements, entry, cursors, *served, named, version);
    if (named)
        out.Text(result.Directory.GetDatabaseName());
    entry.ResultHandle = nextHandle++;
    out.Value<int32_t>(entry.ResultHandle);
    out.Text(served->TableName);
    out.Value<uint8_t>(served->Exclusive ? 1 : 0);
    out.Value<uint8_t>(served->InMemory ? 1 : 0);
    out.Value<uint8_t>(served->TemporaryResult ? 1 : 0);
    out.Value<uint8_t>(1);
    out.Value<uint8_t>(served->QuerySource ? 1 : 0);
    OpenedReplyItems(*served, out, version, description);
    if (statement.LiveResult && !(named && statement.SelectAll))
        FieldDescriptorItems(*served, out, version);
    cursors[entry.ResultHandle] = std::move(served);
}

} // namespace

bool ServeStatementRequest(const std::map<int32_t, tarn::TDataDirectory*>& directories,
                           std::map<int32_t, std::unique_ptr<tarn::TDataCursor>>& cursors,
                           TarnServerStatements& statements, int32_t& nextHandle, int16_t code, TarnItemReader& in,
                           TarnFrameItems& out, int64_t version, const TarnAnnounce& announce)
{
    switch (code) {
    case 76: {
        const auto found = directories.find(in.Value<int32_t>());
        if (found == directories.end())
            tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
        const int32_t handle = nextHandle++;
        statements.Items[handle].Statement = std::make_unique<tarn::TLocalQueryStatement>(*found->second);
        out.Value<int32_t>(handle);
        return true;
    }
    case 77: {
        TarnServerStatement& entry = Find(statements, in.Value<int32_t>());
        tarn::TLocalQueryStatement& statement = *entry.Statement;
        const int32_t length = in.Value<int32_t>();
        const std::string text = in.Text();
        if (length < 0 || size_t(length) != text.size())
            throw std::runtime_error("statement text of another length");
        statement.RequestLive = in.Value<uint8_t>() != 0;
        statement.SetMaxRowCount(in.Value<int32_t>());
        statement.Prepare(text);
        out.Value<uint8_t>(static_cast<uint8_t>(statement.StatementKind));
        out.Value<uint8_t>(statement.LiveResult ? 1 : 0);
        out.Value<uint8_t>(statement.SourceResult ? 1 : 0);
        if (version >= 30600)
            out.Value<uint8_t>(statement.SelectAll ? 1 : 0);
        if (version >= 30900 && statement.StatementKind == tarn::TStatementKind::skSelect)
            ResultItems(statements, entry, *statement.MasterQuery()->ResultTable, cursors, nextHandle, out, version);
        return true;
    }
    case 78: {
        TarnServerStatement& entry = Find(statements, in.Value<int32_t>());
        entry.Parameters = ReadParameters(in);
        return true;
    }
    case 79: {
        TarnServerStatement& entry = Find(statements, in.Value<int32_t>());
        if (version >= 30900)
            entry.Parameters = ReadParameters(in);
        in.Value<uint8_t>();
        tarn::TLocalQueryStatement& statement = *entry.Statement;
        // No clone stays open on a result table while the run fills and
        // sorts it; the client's handle of a result sent ahead is kept.
        cursors.erase(entry.ResultHandle);
        if (version < 30900)
            entry.ResultHandle = 0;
        // Each statement of the text after the first is announced as it is
        // prepared, a SELECT's result with it for servers that send results
        // ahead of the execute reply.
        statement.PreparedHandler = [&] {
            if (statement.StatementNumber <= 1)
                return;
            TarnFrameItems items;
            items.Value<int16_t>(13);
            items.Value<uint8_t>(static_cast<uint8_t>(statement.StatementKind));
            items.Value<uint8_t>(statement.LiveResult ? 1 : 0);
            items.Value<uint8_t>(statement.SourceResult ? 1 : 0);
            if (version >= 30600)
                items.Value<uint8_t>(statement.SelectAll ? 1 : 0);
            if (version >= 30900 && statement.StatementKind == tarn::TStatementKind::skSelect) {
                ResultItems(statements, entry, *statement.MasterQuery()->ResultTable, cursors, nextHandle, items,
                            version);
                cursors.erase(entry.ResultHandle);
            }
            announce(items.Bytes());
        };
        tarn::TDataCursor* result = nullptr;
        try {
            result = statement.Execute(entry.Parameters);
        } catch (...) {
            statement.PreparedHandler = nullptr;
            throw;
        }
        statement.PreparedHandler = nullptr;
        out.Value<double>(statement.ExecutionTime);
        out.Value<int32_t>(statement.RowsAffected);
        if (!result) {
            // A result sent ahead went with the query of its SELECT.
            entry.ResultHandle = 0;
        } else if (version < 30900) {
            ResultItems(statements, entry, *result, cursors, nextHandle, out, version);
        } else {
            // The result the client opened ahead stands on the rows now.
            std::unique_ptr<tarn::TDataCursor> served = result->CloneCursor();
            served->SetToBegin();
            PositionItemsOf(*served, out);
            cursors[entry.ResultHandle] = std::move(served);
        }
        return true;
    }
    case 80: {
        const auto found = statements.Items.find(in.Value<int32_t>());
        if (found != statements.Items.end()) {
            cursors.erase(found->second.ResultHandle);
            statements.Items.erase(found);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace tavix::test
