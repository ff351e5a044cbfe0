// The rows of a join's inner table held in memory and hashed by a joined
// column, for a join that no index of the inner table serves: instead of
// testing the whole inner table against every outer row, each outer row
// reads only the rows whose column can equal its value.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"
#include "isam/base/ValueStorage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarn {

class TDataCursor;
class TSourceTable;
class TTableJoin;

class THashJoinRows {
public:
    // The rows for the link's inner table, read once through its cursor
    // (its own filters applied, in the cursor's order), each holding the
    // columns the link's statement reads where it reads few; nullptr when the
    // link must stay a nested loop: an index serves the condition (given
    // for the first outer row) and the outer rows would visit less than
    // half the inner table through it, the condition is not a set of
    // comparisons of plain inner columns with at least one equality on a
    // column whose equality the hash keys can follow, or the rows would not
    // fit.
    static std::unique_ptr<THashJoinRows> Build(TTableJoin& link, TExpToken& innerCondition);
    // Whether the link's statement and kind let its rows be held for a
    // walk that reaches `inner` through it (either way round), keyed by an
    // equality with that column of `inner`: what Build asks before it
    // looks at the condition's shape, an index or the rows' size (and
    // whatever the statement's options, so that a join walked with hash
    // tables turned off keeps the order its rows come in).
    static bool MayHold(const TTableJoin& link, const TSourceTable& inner, const TExpToken& keyColumn);

    // The inner condition for the current outer row (as the nested loop's
    // filter would hold it): the candidates are the rows of its key.
    void Probe(TExpTreePtr innerCondition);
    // The candidates for the link's current outer row found from that row
    // alone, when the link's condition is one equality whose key decides
    // it and the outer value needs no conversion to the key column's type;
    // false leaves the outer row to Probe.
    bool ProbeOuterRow(const TTableJoin& link);
    // The first, then the next candidate for which the whole condition
    // holds, evaluated as the cursor's filter evaluates it: the record where
    // it is held (or, for packed rows, the walk's record it is unpacked
    // into), valid until the next call; nullptr at the end.
    const uint8_t* First();
    const uint8_t* Next();
    // Whether the walk may read the held records in place: reading a BLOB
    // column opens the blob through the record, which must then be the
    // walk's own copy.
    bool RowsReadInPlace() const { return InPlace; }
    // The bytes held for each inner row: the record's size, or less when
    // only the columns the statement reads are kept.
    size_t HeldRowSize() const { return RowSize; }
    // Whether the number keys' chains are found by the key's distance from
    // the smallest key (keys lying close together) rather than by hashing.
    bool KeysAddressed() const { return Addressed; }
    // The candidates put back together in a record of the walk's own, the
    // held columns lying too far apart to be read where they are held.
    int64_t UnpackedRows() const { return RowsUnpacked; }

    // A run of record bytes held for every row: the columns the statement
    // reads, each with its flag.
    struct TSpan {
        uint16_t Offset = 0;
        uint16_t Size = 0;
    };
private:
    THashJoinRows(TDataCursor& cursor, std::vector<int> keyPath, TValueClass keyClass, size_t recordSize,
                  std::vector<TSpan> spans);
    // False when the rows pass the limit.
    bool Fill(const TExpToken& columnNode, size_t rowLimit);
    // The key column's value in a record.
    const TExpToken& KeyOf(const uint8_t* record, size_t size);
    const uint8_t* Read();
    // Takes the next row into the table: from a record read into a cursor
    // buffer (the row's own place when whole), or, given `stored`, from a
    // record's stored bytes, copied into the row's place; then chains it
    // under its key.
    void Add(const uint8_t* record, const uint8_t* stored, size_t storedSize);
    int32_t After(int32_t index) const;
    const uint8_t* Row(int32_t index) const { return Rows.get() + Lead + static_cast<size_t>(index) * RowSize; }
    // Room for the given number of rows, the rows held so far kept.
    void Grow(size_t rows);
    // The held row as a record: in place when whole, else its columns put
    // back where the record keeps them, in a record of the walk's own.
    const uint8_t* AsRecord(int32_t index);

    TDataCursor& Cursor;
    // The way from the condition's root to the equality the rows are keyed
    // by (0 left, 1 right through each AND).
    std::vector<int> KeyPath;
    TValueClass KeyClass;
    TEngineDataType KeyType = TEngineDataType::edtUnknown;
    size_t RecordSize;
    // Empty when whole records are held; else the runs a held row packs,
    // in record order, RowSize bytes in all.
    std::vector<TSpan> Spans;
    size_t RowSize;
    // The held columns kept as one span from the first to the last (gaps
    // included), each row read as the record beginning Lead bytes before
    // it; the rows' room begins with Lead bytes of its own, so that the
    // first row's record lies within it.
    bool Windowed = false;
    size_t Lead = 0;
    int64_t RowsUnpacked = 0;
    // The record the packed rows are unpacked into (the bytes of columns
    // the statement does not read stay zero) and the block read from the
    // cursor before packing.
    std::vector<uint8_t> Unpacked;
    std::vector<uint8_t> Block;
    bool InPlace = true;
    // The key column's value for a held record, by the compiled steps over
    // its bytes (the filter's provider for what they cannot read), and the
    // record a short stored record is completed in first.
    TExpTreePtr KeyColumn;
    std::unique_ptr<TCompiledExpression> KeyProgram;
    std::vector<uint8_t> KeyRecord;
    // Where the key column lies in a record, when its stored bytes give the
    // key without the program.
    TStoredColumn KeyPlace;
    bool KeyFromBytes = false;
    // The outer side of the link's equality, compiled over the outer row.
    std::unique_ptr<TCompiledExpression> OuterProgram;
    // The outer row's key read from its stored bytes, when the outer side
    // is a column of the key's type kept there; false leaves it to the
    // program.
    bool OuterKeyFromBytes(const TTableJoin& link, uint64_t& key);
    const TExpToken* OuterSide = nullptr;
    TStoredColumn OuterPlace;
    bool OuterFromBytes = false;
    // Memory: RowSize bytes and a 4-byte link per row (the rows are the
    // bulk: 10^5 records of 110 bytes take 11 MB, packed to one integer
    // column 0.5 MB), and per distinct key two or more slots of 24 bytes
    // for a number, date, time or Boolean (its 64 bits) unless its chains
    // are addressed (under four 8-byte slots per row, and 16 bytes a row
    // while the fill lasts), a map node of
    // about 64 for a text (one longer than 15 bytes adds its own
    // allocation). The rows are limited to MaxHashedBytes (256 MB); beyond
    // it the link stays a nested loop.
    std::unique_ptr<uint8_t[]> Rows;
    size_t RowsCapacity = 0; // bytes
    std::vector<int32_t> NextOfKey; // the key's next row, -1 at its end
    struct TChain {
        int32_t First = -1;
        int32_t Last = -1;
    };
    std::unordered_map<std::string, TChain> TextChains;
    // The number keys' chains by open addressing: a slot per key, probed
    // from the key's mixed high bits onwards, never more than half full.
    struct TNumberSlot {
        uint64_t Key = 0;
        TChain Chain;
        bool Used = false;
    };
    std::vector<TNumberSlot> NumberSlots;
    size_t NumberCount = 0;
    int NumberShift = 64;
    // The slot holding the key, or the free slot where it would go.
    size_t SlotOf(uint64_t key) const;
    TChain& NumberChain(uint64_t key);
    const TChain* FindNumberChain(uint64_t key) const;
    // Number keys that lie close together (a key column numbering its rows,
    // a date range) address their chains directly: slot key - low of a chain
    // per possible key, 8 bytes each, no hashing nor probing past taken
    // slots. Whether they do is known only once every key is in, so the
    // number keys wait in RowKeys (with the row they key) until the fill
    // ends and are chained then, in row order as they came.
    bool Addressed = false;
    uint64_t AddressedLow = 0;
    std::vector<TChain> AddressedChains;
    struct TRowKey {
        int32_t Row;
        uint64_t Key;
    };
    std::vector<TRowKey> RowKeys;
    int64_t LowKey = 0;
    int64_t HighKey = 0;
    // Chains the waiting number keys' rows, addressed or hashed.
    void ChainNumberKeys();
    void Link(TChain& chain, int32_t index);
    TChain NullChain;
    // Chains the record's row: a number key read from its stored bytes
    // where they lie within the record (else through KeyOf) waits for
    // ChainNumberKeys, a text or NULL is chained at once.
    void ChainRecord(int32_t index, const uint8_t* record, size_t size);
    const TChain* FindChain(const TExpToken& value) const;

    TExpTreePtr Condition;
    // The candidates: one key's chain, or every row in order when the
    // outer value is of another class than the column (the key cannot tell
    // which rows compare equal).
    bool AllRows = false;
    // Every candidate holds the condition: it is the key's equality alone,
    // for a class whose keys are equal exactly when the values are.
    bool KeyDecides = false;
    int32_t Start = -1;
    int32_t At = -1;
};

} // namespace tarn
