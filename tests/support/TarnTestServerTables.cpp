// The test server's table requests: create, empty, delete, rename, the data
// header, optimise and restructure on a closed cursor; secondary indexes,
// flushes, refresh, the auto-increment switch and the text index's rules on
// an open one. Handlers installed for the engine's run forward its progress
// and its data losses to the client, and the client's answer decides.
#include "support/TarnTestServerTables.h"

#include "support/TarnTestServerCursors.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/WordSplitter.h"
#include "isam/engine/DataCursor.h"

#include <cstring>

namespace tavix::test {

namespace {

using tarn::TDataCursor;

// Each request is offered first to the switch for closed cursors, which returns false for a
// foreign code without reading an item, so the switch for open cursors then starts on an untouched
// reader. Items carry no names: the order of the reads is the request's format and the order of
// the writes is the reply's. Long engine runs report through a forwarder on the stack of
// ServeTableRequest, which the cursor knows only while WithHandlers runs. Errors raised by the
// engine or by unreadable items pass out to the caller.
constexpr int16_t CallbackOptimizePercent = 6;
constexpr int16_t CallbackRestructurePercent = 7;
constexpr int16_t CallbackDataLost = 8;

// Takes one item as the raw bytes of T, so T must be trivially copyable and laid out alike at both
// ends.
template <typename T> T FixedItem(TarnItemReader& in)
{
    const std::vector<uint8_t> item = in.Next();
    // The width is checked before the copy, which would otherwise read past a short item or drop
    // the end of a long one.
    if (item.size() != sizeof(T))
        throw std::runtime_error("request item of another width");
    T value;
    std::memcpy(&value, item.data(), sizeof value);
    return value;
}

// Reads only the part that create and restructure share. Each caller goes on with its own trailing
// items: the overwrite flag for 48, the last auto-increment value and three flags for 49.
tarn::TTableDefinition DefinitionItems(TarnItemReader& in, int64_t version)
{
    tarn::TTableDefinition definition;
    definition.LanguageId = in.Value<uint16_t>();
    definition.SortId = in.Value<uint16_t>();
    definition.UserMajorVersion = in.Value<uint16_t>();
    definition.UserMinorVersion = in.Value<uint16_t>();
    definition.Encrypted = in.Value<uint8_t>() != 0;
    definition.Password = in.Text();
    definition.Description = in.Text();
    definition.BlobBlockSize = in.Value<uint16_t>();
    const uint16_t fieldCount = in.Value<uint16_t>();
    for (uint16_t i = 0; i < fieldCount; ++i)
        definition.Fields.push_back(FixedItem<tarn::TFieldDescriptor>(in));
    definition.IndexCount = in.Value<uint8_t>();
    // Checked before the loop below, which also fills the slot numbered IndexCount: a count equal
    // to TextIndexSlot would write over the text index's own slot.
    if (definition.IndexCount >= tarn::TextIndexSlot)
        throw std::runtime_error("too many indexes");
    // The upper bound is inclusive because slot 0 is sent besides the counted ones: a count of 2
    // reads three descriptors, into slots 0, 1 and 2.
    for (int slot = 0; slot <= definition.IndexCount; ++slot)
        definition.Indexes[slot] = FixedItem<tarn::TIndexDescriptor>(in);
    // A client below 30400 sends none of these items. Reading them regardless would swallow the
    // AllowNoPrimaryKey flag and whatever follows it.
    if (version >= 30400) {
        definition.Indexes[tarn::TextIndexSlot] = FixedItem<tarn::TIndexDescriptor>(in);
        const int32_t count = in.Value<int32_t>();
        // A negative count leaves StopWords as the definition was constructed, while 0 assigns an
        // empty list.
        if (count >= 0) {
            std::vector<std::string> words;
            for (int32_t i = 0; i < count; ++i)
                words.push_back(in.Text());
            definition.StopWords = std::move(words);
        }
        definition.SpaceChars = tarn::TextToCharSet(in.Text());
        definition.IncludeChars = tarn::TextToCharSet(in.Text());
    }
    definition.AllowNoPrimaryKey = in.Value<uint8_t>() != 0;
    return definition;
}

// Every closed-cursor request begins with these two items. They must be taken first, as they tell
// the cursor which table the following call works on.
void ClosedTableItems(TDataCursor& cursor, TarnItemReader& in)
{
    cursor.SetTableName(in.Text());
    cursor.SetInMemory(in.Value<uint8_t>() != 0);
}

// The handlers' owner: forwards to the client through the link.
struct TForwarder {
    // Borrowed, so the callback must outlive the forwarder.
    const TarnCallBack* CallBack = nullptr;

    // The handlers carry a plain pointer, which must be the TForwarder they were installed with.
    // The percentage travels as 16 bits and no answer is asked for, so the run does not wait for a
    // reply.
    static void Percent(void* owner, int16_t kind, int32_t percent)
    {
        TarnFrameItems items;
        items.Value<int16_t>(static_cast<int16_t>(percent));
        (*static_cast<TForwarder*>(owner)->CallBack)(kind, items.Bytes(), false);
    }
    static void Optimize(void* owner, int32_t percent) { Percent(owner, CallbackOptimizePercent, percent); }
    static void Restructure(void* owner, int32_t percent) { Percent(owner, CallbackRestructurePercent, percent); }
    static void DataLost(void* owner, tarn::TDataLossKind kind, const std::string& text, bool& continueRun,
                         bool& stopAsking)
    {
        // The current flags go out as the proposal and the client's two bytes replace them,
        // continue first and then stop asking. The engine's run stands still until the answer is
        // there.
        TarnFrameItems items;
        items.Value<int32_t>(static_cast<int32_t>(kind));
        items.Text(text);
        items.Value<uint8_t>(continueRun ? 1 : 0);
        items.Value<uint8_t>(stopAsking ? 1 : 0);
        const std::vector<uint8_t> answer =
            (*static_cast<TForwarder*>(owner)->CallBack)(CallbackDataLost, items.Bytes(), true);
        TarnItemReader reader(answer);
        continueRun = reader.Value<uint8_t>() != 0;
        stopAsking = reader.Value<uint8_t>() != 0;
    }
};

// The run's handlers go with the run: the forwarder lives on its stack.
template <typename Run> void WithHandlers(TDataCursor& cursor, Run run)
{
    // Unlike the progress handlers, which are simply emptied afterwards, the cursor's earlier loss
    // handler is kept and put back, whether the run ends normally or by an exception.
    const tarn::TDataLostHandler lost = cursor.DataLostHandler;
    try {
        run();
    } catch (...) {
        cursor.SetOptimizeProgressHandler({});
        cursor.SetRestructureProgressHandler({});
        cursor.SetDataLostHandler(lost);
        throw;
    }
    cursor.SetOptimizeProgressHandler({});
    cursor.SetRestructureProgressHandler({});
    cursor.SetDataLostHandler(lost);
}

bool ServeClosedTableRequest(TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out,
                             int64_t version, TForwarder& forwarder)
{
    switch (code) {
    case 45: {
        ClosedTableItems(cursor, in);
        const tarn::TDataFileHeader header = cursor.GetDataHeader();
        // The header is sent as one item holding its memory image, so the client must use the same
        // layout.
        out.Add(&header, sizeof header);
        return true;
    }
    case 48: {
        ClosedTableItems(cursor, in);
        // The temporary flag lies between the table items and the definition, so it has to be read
        // here.
        cursor.SetTemporary(in.Value<uint8_t>() != 0);
        tarn::TTableDefinition definition = DefinitionItems(in, version);
        definition.Overwrite = in.Value<uint8_t>() != 0;
        cursor.SetExclusive(true);
        cursor.CreateTable(definition);
        return true;
    }
    case 49: {
        ClosedTableItems(cursor, in);
        tarn::TTableDefinition definition = DefinitionItems(in, version);
        // All remaining items are read before the handlers are installed and the engine starts, so
        // a request that breaks off here leaves the table unrestructured.
        definition.LastAutoInc = in.Value<int32_t>();
        const bool noBackup = in.Value<uint8_t>() != 0;
        const bool offerLosses = in.Value<uint8_t>() != 0;
        const bool progress = in.Value<uint8_t>() != 0;
        cursor.SetExclusive(true);
        WithHandlers(cursor, [&] {
            // When the client does not ask for losses, the handler the cursor already had stays in
            // force during the run.
            if (offerLosses)
                cursor.SetDataLostHandler({&forwarder, &TForwarder::DataLost});
            if (progress)
                cursor.SetRestructureProgressHandler({&forwarder, &TForwarder::Restructure});
            cursor.RestructureTable(definition, noBackup);
        });
        return true;
    }
    case 53:
        ClosedTableItems(cursor, in);
        cursor.DeleteTable();
        return true;
    case 54: {
        ClosedTableItems(cursor, in);
        cursor.RenameTable(in.Text());
        return true;
    }
    case 55: {
        ClosedTableItems(cursor, in);
        const std::string index = in.Text();
        const bool noBackup = in.Value<uint8_t>() != 0;
        const bool progress = in.Value<uint8_t>() != 0;
        cursor.SetExclusive(true);
        WithHandlers(cursor, [&] {
            if (progress)
                cursor.SetOptimizeProgressHandler({&forwarder, &TForwarder::Optimize});
            // The progress flag is passed to the engine as well as deciding whether a handler is
            // installed.
            cursor.OptimizeTable(index, noBackup, progress);
        });
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool ServeTableRequest(TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out, int64_t version,
                       const TarnCallBack& callBack)
{
    TForwarder forwarder{&callBack};
    // Tried before the check for an open cursor below, since these requests name their table
    // themselves and work without one.
    if (ServeClosedTableRequest(cursor, code, in, out, version, forwarder))
        return true;
    // This list must match the cases of the switch below. A code missing here is reported as not
    // served, and one listed here without a case would return true with nothing done. Testing it
    // before the open check lets a foreign code return false instead of raising an error.
    const bool ours = code == 31 || code == 33 || code == 52 || code == 58 || code == 59 || code == 61 || code == 120;
    if (!ours)
        return false;
    // Request 61 is exempt because it only sets a switch on the cursor.
    if (code != 61 && !cursor.Opened)
        tarn::RaiseEngineError(tarn::TARN_NOCURRREC, tarn::EngineErrorContext{});
    switch (code) {
    case 31: {
        // The flags are read into an array first because C++ leaves the order in which arguments
        // are evaluated open; five reads inside the call could be assigned to the wrong
        // parameters.
        bool flags[5];
        for (bool& flag : flags)
            flag = in.Value<uint8_t>() != 0;
        cursor.FlushBuffers(flags[0], flags[1], flags[2], flags[3], flags[4]);
        break;
    }
    case 33:
        // The position prefix stands ahead of the request's own items, so it is taken first here
        // and in 58 and 59. The position in the reply is written after the engine call, so it
        // reflects the refreshed cursor.
        FollowPositionPrefix(cursor, in);
        cursor.Refresh();
        PositionItemsOf(cursor, out);
        break;
    case 52:
        cursor.EmptyTable();
        PositionItemsOf(cursor, out);
        break;
    case 58: {
        FollowPositionPrefix(cursor, in);
        const auto descriptor = FixedItem<tarn::TIndexDescriptor>(in);
        const bool offerLosses = in.Value<uint8_t>() != 0;
        WithHandlers(cursor, [&] {
            if (offerLosses)
                cursor.SetDataLostHandler({&forwarder, &TForwarder::DataLost});
            cursor.AddSecondaryIndex(descriptor);
        });
        PositionItemsOf(cursor, out);
        break;
    }
    case 59: {
        FollowPositionPrefix(cursor, in);
        const std::string name = in.Text();
        const bool remove = in.Value<uint8_t>() != 0;
        cursor.DeleteIndex(name, remove);
        // The index number goes ahead of the position items, and the client must read them in that
        // order.
        out.Value<uint8_t>(cursor.IndexNumber);
        PositionItemsOf(cursor, out);
        break;
    }
    case 61:
        cursor.SetSuppressAutoInc(in.Value<uint8_t>() != 0);
        break;
    case 120: {
        // The rules are loaded before they are read from the cursor. The word count leads so that
        // the client knows where the words end: two stop words give 2, both words, then the space
        // characters and the include characters.
        cursor.LoadTextParams();
        out.Value<int32_t>(static_cast<int32_t>(cursor.StopWords.size()));
        for (const std::string& word : cursor.StopWords)
            out.Text(word);
        out.Text(tarn::CharSetToText(cursor.SpaceChars));
        out.Text(tarn::CharSetToText(cursor.IncludeChars));
        break;
    }
    }
    return true;
}

} // namespace tavix::test
