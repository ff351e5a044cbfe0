// TFilter: one condition a cursor applies to its records, either an
// expression tree or a function of the caller, with the bitmap of the records
// that pass it; and the key ranges the filter optimiser scans on an index to
// build such bitmaps without reading records.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"
#include "isam/base/RecordsBitmap.h"
#include "isam/engine/IndexTree.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TDataCursor;
struct TKeyRange;
class TInValues;

// The values of an IN or NOT IN (SELECT ...) node that its statement chose
// to have looked up in an index; nullptr for any other node.
const TInValues* SubSelectLookupValues(const TExpToken& node);

// The condition of a callback filter: true keeps the record.
using TFilterCallback = bool (*)(void* owner, TDataCursor& cursor, const uint8_t* record, int32_t recordNumber);

constexpr size_t MaxCursorFilters = 64;

class TFilter {
public:
    TFilter(TDataCursor& cursor, TFilterCallback callback, void* callbackOwner, bool countOptimized,
            bool estimateCounts, bool afterPrevious, bool ownsExpression, TExpToken* expression);
    ~TFilter();
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    // Keeps Records current after the cursor wrote or deleted a record.
    void RecordChanged(int32_t recordNumber, const uint8_t* record);
    void RecordDeleted(int32_t recordNumber);

    // Narrows Records, which holds the candidates when called, to the
    // records that pass; abort is set when the table changed under a read.
    void BuildRecords(bool& abort);
    void BuildBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool& abort, TExpOperator parent);
    // The number of records that pass, from the subtree counts of an index
    // alone; false, without a count, unless the whole expression is one
    // node whose key ranges hold exactly its records.
    bool CountFromIndex(int32_t& count);

    TDataCursor* Cursor;
    uint8_t OwnsExpression = 0;
    TExpToken* Expression = nullptr;
    // Expression compiled for RecordChanged, made at its first change: a
    // statement that changes many rows re-tests each against it. Dropped
    // whenever Expression is replaced.
    std::unique_ptr<TCompiledExpression> RecordTest;
    void* CallbackOwner = nullptr;
    TFilterCallback Callback = nullptr;
    TRecordsBitmap* Records = nullptr;
    uint8_t Active = 0;
    uint8_t IsCallback = 0;
    TOptimizeLevel OptimizeLevel = TOptimizeLevel::olNone;
    uint8_t AfterPrevious = 0;
    uint8_t EstimateCounts = 0;
    uint8_t CountOptimized = 0;
    int32_t RemoteHandle = 0;

    // Whether the build gives the same records whatever the candidates, so
    // that they need not be the live records.
    bool KeysAloneAnswer() const;

private:
    bool UseIndexFor(const TExpToken& node, const TRecordsBitmap& candidates) const;
    // rated: the node's estimate when it bounds the keys of the first range
    // from above (its rating counted that range), else -1.
    void ScanComparison(TRecordsBitmap& bitmap, TExpOperator op, bool& abort, int32_t compareLength,
                        const TExpToken* constant, const TExpToken& column, bool caseInsensitive,
                        int32_t rated = -1);
    void ScanBetween(TRecordsBitmap& bitmap, bool& abort, const TExpToken* low, const TExpToken* high,
                     const TExpToken& column, bool caseInsensitive, int32_t rated = -1);
    void ScanRange(const TKeyRange& range, bool& abort, TRecordsBitmap& bitmap, int32_t rated = -1);
    void ScanRanges(const std::vector<TKeyRange>& ranges, bool& abort, TRecordsBitmap& bitmap, int32_t rated = -1);
    // The ranges of the current index whose records pass a comparison or
    // BETWEEN of its first key field: the range itself, then the null keys
    // where a text comparison reads null as the empty text and takes it.
    std::vector<TKeyRange> ComparisonRanges(TExpOperator op, int32_t compareLength, const TExpToken* constant,
                                            const TExpToken& column, bool caseInsensitive);
    std::vector<TKeyRange> BetweenRanges(const TExpToken* low, const TExpToken* high, const TExpToken& column,
                                         bool caseInsensitive);
    // Selects the index and gives the ranges of a prefix ignoring case;
    // false unless they hold exactly the texts that begin with it.
    bool CaseBlindRanges(uint16_t fieldNo, const std::string& prefix, std::vector<TKeyRange>& ranges);
    bool ServedRanges(const TExpToken& node, std::vector<TKeyRange>& ranges);
    // The column a served node compares, unwrapping UPPER (upper tells).
    static const TExpToken* ColumnOf(const TExpToken* node, bool& upper);
    // The node's records from the index ranges of a prefix ignoring case,
    // tested record by record where the ranges hold more (patternRest: the
    // node is a LIKE with more after the prefix). False, the bitmap
    // untouched, when no index bounds the prefix or the test would need the
    // candidates of an AND.
    bool ScanCaseBlindPrefix(TRecordsBitmap& bitmap, const TExpToken& node, uint16_t fieldNo,
                             const std::string& prefix, bool patternRest, bool& abort, TExpOperator parent);
    // The node's records among the ranges' keys, the node decided on the
    // key texts where the index keeps them whole (the record-by-record
    // answer: records are read only where a key may have cut its text).
    // False, the bitmap untouched, where the keys cannot decide it.
    bool ScanKeyTexts(TRecordsBitmap& bitmap, const TExpToken& node, const std::vector<TKeyRange>& ranges,
                      bool& abort);
    // False, the bitmap untouched, when the text index cannot answer it.
    bool ScanTextSearch(TRecordsBitmap& bitmap, const TExpToken& node);
};

// Where a bound of a key range lies among the entries of an index, in the
// index's own order; the entries at or after the start bound and before the
// end bound are the range.
enum class TBoundRule : uint8_t {
    brFirst,     // before every entry
    brLast,      // after every entry
    brAtOrAbove, // at the first entry whose first field is not below the key
    brAbove,     // at the first entry whose first field is above the key
    brNullEdge,  // between the entries whose first field is null and the others
};

struct TKeyBound {
    TBoundRule Rule = TBoundRule::brFirst;
    std::vector<uint8_t> Key; // the first key field's segment: flag byte, value
};

// A range of an index: its entries from Start up to End. Only the first
// CompareLength bytes of the first key field take part: the whole field, or
// the flag byte and a prefix of a text; 0 compares whole keys with
// WholeKeys, the index's own order.
struct TKeyRange {
    uint8_t Slot = 0;
    int32_t CompareLength = 0;
    TKeyCompare WholeKeys;
    TKeyBound Start;
    TKeyBound End;
};

// The one-key ranges of many values in one index (an IN list's, or a
// sub-select's values): the keys lie side by side in one buffer, where a
// range each would allocate its start and end key per value. A NULL among
// the values is a range of its own.
struct TEqualKeys {
    uint8_t Slot = 0;
    int32_t CompareLength = 0; // the key field's segment size
    size_t KeySize = 0;        // bytes per key: the flag byte and the segment
    std::vector<uint8_t> Bytes;
    std::vector<TKeyRange> Others;

    size_t Count() const { return KeySize == 0 ? 0 : Bytes.size() / KeySize; }
    const uint8_t* Key(size_t i) const { return Bytes.data() + i * KeySize; }
};

// Whether an index entry lies at or after one bound of a range, with what
// the answer depends on read from the index's descriptor once: a scan asks
// it of every entry it passes and a descent at every step of its binary
// searches. It refers to the range's key and rule and lives no longer.
class TBoundTest {
public:
    // How the bound's key is compared with an entry.
    enum class TMode : uint8_t {
        bmWholeKeys, // whole keys in the index's own order
        bmBytes,     // the first CompareLength bytes, reversed in a descending index
        bmLanguage,  // the flag byte, then the text by the table's language
    };
    TBoundRule Rule = TBoundRule::brFirst;
    TMode Mode = TMode::bmBytes;
    // The order runs from the largest key (a descending index or first
    // field); the null edge is then met after the other keys.
    bool Reversed = false;
    // Bytes compared in descending order (the whole index descending).
    bool Descending = false;
    // Compared by the language's text order (bmLanguage), else bytes.
    bool Text = false;
    // The flag byte of a null first field as the index stores it.
    uint8_t NullFlag = 0;
    uint16_t Length = 0;
    uint16_t LanguageId = 0, SortId = 0;
    const uint8_t* Key = nullptr;
    const TKeyCompare* WholeKeys = nullptr;

    bool Reached(const uint8_t* entry) const
    {
        switch (Rule) {
        case TBoundRule::brFirst: return true;
        case TBoundRule::brLast: return false;
        case TBoundRule::brNullEdge: return (entry[0] == NullFlag) == Reversed;
        default: break;
        }
        int order = 0;
        if (Mode == TMode::bmWholeKeys) {
            order = (*WholeKeys)(entry, Key);
        } else if (Mode == TMode::bmBytes) {
            order = std::memcmp(entry, Key, Length);
            if (Descending)
                order = -order;
        } else {
            order = LanguageOrder(entry);
        }
        return Rule == TBoundRule::brAtOrAbove ? order >= 0 : order > 0;
    }

private:
    int LanguageOrder(const uint8_t* entry) const;
};

} // namespace tarn
