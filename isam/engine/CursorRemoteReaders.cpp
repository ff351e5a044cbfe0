// Readers of the statement replies that describe a remote result cursor: its
// handle, name and flags, and its field descriptors with the expression trees
// of computed fields, each tree read through the checked stream reader.
#include "isam/base/EngineErrors.h"
#include "isam/base/ExpStream.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/FieldExpressions.h"

namespace tarn {

// Takes over what the server says about a statement's result, as values read in a fixed order.
// ReadFieldDescriptorsReply rebuilds the trees of computed fields, registers them in this process
// and puts the new handles into the descriptors. RemoteExpressions keeps the same handles until
// ReleaseRemoteExpressions gives them back.
void TDataCursor::ReadResultCursorReply()
{
    TDataSession& session = Directory.Session();
    RemoteHandle = session.ReadReplyValue<int32_t>();
    TableName = session.ReadReplyText();
    Exclusive = session.ReadReplyValue<uint8_t>() != 0;
    InMemory = session.ReadReplyValue<uint8_t>() != 0;
    TemporaryResult = session.ReadReplyValue<uint8_t>() != 0;
    ResultCursor = session.ReadReplyValue<uint8_t>() != 0;
    QuerySource = session.ReadReplyValue<uint8_t>() != 0;
}

void TDataCursor::ReadFieldDescriptorsReply()
{
    TDataSession& session = Directory.Session();
    const int16_t count = session.ReadReplyValue<int16_t>();
    if (count < 0 || count > static_cast<int16_t>(MaxCursorFields))
        session.RaiseDamagedReply();
    std::vector<TFieldDescriptor> fields(static_cast<size_t>(count));
    std::vector<TExpressionHandle> trees;
    try {
        for (TFieldDescriptor& field : fields) {
            if (session.ReadReplyItem(&field, FieldDescriptorSize) != static_cast<int32_t>(FieldDescriptorSize))
                session.RaiseDamagedReply();
            // The received handle has no meaning in this process, so it stays 0 unless a tree
            // follows.
            field.Expression = 0;
            // Older servers are taken to send no stream; reading one would eat into the next
            // descriptor.
            if (!field.Computed || session.ServerVersion() < 30800)
                continue;
            const int32_t size = session.ReadReplyValue<int32_t>();
            // The stream is an item of this reply: it cannot be longer.
            if (size < 0 || size > session.ReplyLength())
                session.RaiseDamagedReply();
            std::vector<uint8_t> stream(static_cast<size_t>(size));
            if (session.ReadReplyItem(stream.data(), size) != size)
                session.RaiseDamagedReply();
            TExpToken* tree = nullptr;
            const int32_t used = DeserializeExpressionTree(stream.data(), stream.size(), tree);
            // Owned before the length check, so the tree is freed if that check raises. A stream
            // of 40 bytes of which 36 were used counts as damaged.
            TExpTreePtr owned(tree);
            if (used != size)
                session.RaiseDamagedReply();
            field.Expression = RegisterFieldExpression(owned.release());
            trees.push_back(field.Expression);
        }
        SetFieldDescriptors(fields);
    } catch (...) {
        // These handles have not reached RemoteExpressions yet, so nothing else would release
        // them.
        for (TExpressionHandle& handle : trees)
            ReleaseFieldExpression(handle);
        throw;
    }
    // The earlier trees go only after SetFieldDescriptors has succeeded, so a failed reply leaves
    // them registered.
    ReleaseRemoteExpressions();
    RemoteExpressions = std::move(trees);
}

void TDataCursor::ReleaseRemoteExpressions()
{
    for (TExpressionHandle& handle : RemoteExpressions)
        ReleaseFieldExpression(handle);
    // Emptied so that a second call releases nothing twice.
    RemoteExpressions.clear();
}

} // namespace tarn
