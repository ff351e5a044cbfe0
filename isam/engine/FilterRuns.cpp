#include "isam/engine/FilterRuns.h"

#include "isam/base/CompiledExpression.h"
#include "isam/base/RecordsBitmap.h"
#include "isam/engine/DataFile.h"

#include <algorithm>
#include <bit>

namespace tarn {

namespace {

// The first member after record n; 0 when none.
int32_t NextMember(const TRecordsBitmap& set, int32_t n)
{
    int32_t member = n;
    int32_t counter = 0;
    return set.FindNextSet(member, 1, counter) ? member : 0;
}

// The bits of records from..to (within one word, from its bit `first`).
uint32_t SpanMask(int32_t first, int32_t count)
{
    const uint32_t low = count >= 32 ? ~0u : (1u << count) - 1;
    return low << first;
}

} // namespace

bool DecideInRuns(TDataFile& data, TRecordsBitmap& set, TCompiledExpression& condition,
                  const std::function<bool(int32_t recordNumber)>& readOne)
{
    const size_t stride = data.GetRecordSize();
    for (int32_t n = NextMember(set, 0); n != 0;) {
        int32_t end = 0;
        const uint8_t* const run = data.WalkedRun(n, end);
        if (!run) {
            if (!readOne(n))
                return false;
            n = NextMember(set, n);
            continue;
        }
        // Members past the set's records are none; the run's first member,
        // n, is counted by WalkedRun, the later ones here.
        end = std::min(end, set.RecordCount + 1);
        int32_t taken = 0;
        int32_t lastTaken = n;
        int32_t next = 0; // the member after the run, or one the buffer does not hold in place
        for (int32_t at = n; at < end;) {
            const int32_t word = (at - 1) / 32;
            const int32_t bit = (at - 1) % 32;
            const int32_t count = std::min(32 - bit, end - at);
            uint32_t members =
                (set.Form == TBitmapForm::bfAll ? ~0u : set.Bits[static_cast<size_t>(word)]) & SpanMask(bit, count);
            const uint8_t* const wordRun = run + static_cast<size_t>(at - n) * stride;
            // A member not live in place (deleted, or moved) ends the run
            // before it: the usual read deals with it.
            const uint8_t* bytes = wordRun;
            for (int32_t b = bit; b < bit + count; ++b, bytes += stride)
                if ((members >> b & 1u) != 0 && !TDataFile::InPlace(word * 32 + b + 1, bytes)) {
                    members &= SpanMask(0, b);
                    next = word * 32 + b + 1;
                    break;
                }
            uint32_t kept = members >> bit;
            // Bits the condition refused go, also those decided before an
            // error; the records read count as read either way.
            const auto settle = [&] {
                const uint32_t dropped = members & ~(kept << bit);
                if (dropped != 0) {
                    set.ToWords();
                    set.Bits[static_cast<size_t>(word)] &= ~dropped;
                    ++set.Version;
                }
                if (members != 0) {
                    taken += std::popcount(members);
                    lastTaken = word * 32 + 32 - std::countl_zero(members);
                }
            };
            try {
                condition.KeepHolding(wordRun, stride, kept);
            } catch (...) {
                settle();
                data.TookWalked(lastTaken, taken - 1);
                throw;
            }
            settle();
            if (next != 0)
                break;
            at = word * 32 + 33;
        }
        data.TookWalked(lastTaken, taken - 1);
        // A member the buffer does not hold in place is looked at again as
        // any run's first, which hands it to the usual read.
        n = next != 0 ? next : NextMember(set, end - 1);
    }
    return true;
}

} // namespace tarn
