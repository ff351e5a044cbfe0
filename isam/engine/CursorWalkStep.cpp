// The next record of a walk in record order taken straight from the bytes
// the walk's last transfer read ahead. Most steps of a scan end there, and
// the usual step's work around that copy (a read section with its look at
// the headers on disk, the walk's read plan, a record of the file's filled
// and copied again) cost several times the copy.
#include "isam/base/RecordsBitmap.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Record.h"

#include <algorithm>
#include <bit>

namespace tarn {

namespace {

// Whether record n is a member, where that takes no search (a scan's next
// member is most often the next record); false for a listed set, whose
// members are then found by the bitmap's own search.
[[gnu::always_inline]] inline bool MemberWithoutSearch(const TRecordsBitmap& set, int32_t n)
{
    if (n < 1 || n > set.RecordCount)
        return false;
    if (set.Form == TBitmapForm::bfAll)
        return true;
    if (set.Form != TBitmapForm::bfWords)
        return false;
    const auto bit = static_cast<uint32_t>(n - 1);
    return (set.Bits[bit / 32] >> (bit % 32) & 1u) != 0;
}

} // namespace

// Inlined into the steps: every record of a scan passes here.
[[gnu::always_inline]] inline bool TDataCursor::CanStepInTransfer() const
{
    // Bytes already read need no look at the headers on disk: without
    // strict detection another opener's change is looked for only when a
    // read must go to the disk, which the next transfer does. A change of
    // this process's moved the table's counters past the cursor's own, and
    // its write forgot the transfer; either leaves the step to the usual way.
    return BitmapNavigation && !Bof && !Eof && CurrentRecord && Opened && Table &&
           (IndexNumber == RecordOrderIndex || IsRecordOrder()) && !Directory.Session().StrictChangeDetection() &&
           Table->CountersAre(DataChangeCount, IndexChangeCount, BlobChangeCount);
}

[[gnu::always_inline]] inline void TDataCursor::StandInTransfer(int32_t from, int32_t recordNumber,
                                                                const uint8_t* bytes, int32_t membersPassed)
{
    TDataFile& data = Table->DataFile();
    CurrentRecord->File = &data;
    CurrentRecord->RecordNo = recordNumber;
    CurrentRecord->LoadLiveFrom(bytes, data.GetRecordSize());
    CurrentRecordId = recordNumber;
    // Where the count last made stands on the record the step left, a
    // member, this one's count follows from the members passed between,
    // without counting the bits.
    TCountedRecord& counted = CountedRecord;
    if (counted.Bitmap == VisibleRecords && counted.Version == VisibleRecords->Version && counted.RecordNo == from &&
        MemberWithoutSearch(*VisibleRecords, from)) {
        counted.RecordNo = recordNumber;
        counted.Before += membersPassed + 1;
        RecordSequence = counted.Before + 1;
    } else {
        RecordSequence = VisibleBefore(recordNumber) + 1;
    }
}

// Every record of a scan passes here: the copy of its bytes and the looks
// it takes are inlined into it.
[[gnu::flatten]] bool TDataCursor::StepToNextInTransfer()
{
    if (!CanStepInTransfer())
        return false;
    const int32_t from = CurrentRecord->RecordNo;
    int32_t recordNumber = from + 1;
    if (!MemberWithoutSearch(*VisibleRecords, recordNumber)) {
        recordNumber = from;
        int32_t counter = 0;
        if (!VisibleRecords->FindNextSet(recordNumber, 1, counter))
            return false;
    }
    const uint8_t* bytes = Table->DataFile().WalkedBytes(recordNumber);
    if (!bytes)
        return false;
    StandInTransfer(from, recordNumber, bytes, 0);
    return true;
}

bool TDataCursor::StepWithinTransfer(uint8_t* buffer)
{
    if (!StepToNextInTransfer())
        return false;
    if (buffer)
        CopyCurrentRecord(buffer);
    return true;
}

const uint8_t* TDataCursor::NextRecordInPlace()
{
    // Computed fields live only in a caller's buffer, past the stored bytes.
    if (HasComputedFields || IsRemote())
        return nullptr;
    CheckOpen();
    return StepToNextInTransfer() ? CurrentRecord->Data() : nullptr;
}

const uint8_t* TDataCursor::NextHoldingInPlace(TCompiledExpression& condition)
{
    if (HasComputedFields || IsRemote())
        return nullptr;
    CheckOpen();
    const TRecordsBitmap& set = *VisibleRecords;
    if (set.Form == TBitmapForm::bfListed || !CanStepInTransfer()) {
        // A listed set's members lie far apart: one step each.
        while (const uint8_t* row = NextRecordInPlace())
            if (condition.Holds(row, this, CursorGetFilterColumnValue))
                return row;
        return nullptr;
    }
    TDataFile& data = Table->DataFile();
    const size_t stride = data.GetRecordSize();
    const int32_t from = CurrentRecord->RecordNo;
    int32_t first = from + 1;
    if (!MemberWithoutSearch(set, first)) {
        first = from;
        int32_t counter = 0;
        if (!set.FindNextSet(first, 1, counter))
            return nullptr;
    }
    // Most steps of a walk through records that mostly hold go to the next
    // member of the word decided last, one the condition holds for.
    TDecidedWord& decided = DecidedWord;
    if (decided.Word == (first - 1) / 32 && decided.From <= (first - 1) % 32 &&
        (decided.Kept >> (first - 1) % 32 & 1u) != 0 && decided.Condition == &condition && decided.Set == &set &&
        decided.SetVersion == set.Version) {
        const uint8_t* bytes = data.WalkedBytes(first);
        if (!bytes)
            return nullptr;
        // Bytes the buffer took since the word was decided are decided anew.
        if (decided.Walked == data.WalkedVersion() || condition.Holds(bytes, this, CursorGetFilterColumnValue)) {
            StandInTransfer(from, first, bytes, 0);
            return CurrentRecord->Data();
        }
        decided.Condition = nullptr;
        StandInTransfer(from, first, bytes, 0);
        return NextHoldingInPlace(condition);
    }
    int32_t end = 0;
    const uint8_t* const run = data.WalkedRun(first, end);
    if (!run)
        return nullptr;
    end = std::min(end, set.RecordCount + 1);
    const auto bytesOf = [&](int32_t n) { return run + static_cast<size_t>(n - first) * stride; };
    int32_t passed = 0; // members refused so far
    int32_t lastPassed = 0;
    for (int32_t at = first; at < end;) {
        const int32_t word = (at - 1) / 32;
        const int32_t bit = (at - 1) % 32;
        const int32_t count = std::min(32 - bit, end - at);
        const uint32_t span = (count >= 32 ? ~0u : (1u << count) - 1) << bit;
        if (decided.Condition != &condition || decided.Set != &set || decided.SetVersion != set.Version ||
            decided.Walked != data.WalkedVersion() || decided.Word != word || decided.From > bit ||
            decided.Until <= bit) {
            uint32_t members = (set.Form == TBitmapForm::bfAll ? ~0u : set.Bits[static_cast<size_t>(word)]) & span;
            // A member not live in place (deleted, or moved) ends the run
            // before it: the usual step reads it.
            int32_t until = bit + count;
            for (uint32_t left = members; left != 0; left &= left - 1) {
                const int b = std::countr_zero(left);
                const int32_t n = word * 32 + b + 1;
                if (!TDataFile::InPlace(n, bytesOf(n))) {
                    members &= (1u << b) - 1;
                    until = b;
                    break;
                }
            }
            uint32_t kept = members >> bit;
            try {
                condition.KeepHolding(bytesOf(at), stride, kept);
            } catch (...) {
                // Decided one by one in order, the cursor on each record it
                // tests, as a walk that tests each record it steps to: a
                // record the condition holds for comes before a later
                // record's error, and the error's record is the one the
                // cursor stands on.
                decided.Condition = nullptr;
                if (lastPassed != 0)
                    data.TookWalked(lastPassed, passed - 1);
                int32_t stood = from;
                for (uint32_t left = members; left != 0; left &= left - 1) {
                    const int32_t n = word * 32 + std::countr_zero(left) + 1;
                    data.TookWalked(n, n == first ? 0 : 1);
                    StandInTransfer(stood, n, bytesOf(n), stood == from ? passed : 0);
                    stood = n;
                    if (condition.Holds(CurrentRecord->Data(), this, CursorGetFilterColumnValue))
                        return CurrentRecord->Data();
                }
                throw;
            }
            decided = {&condition, &set, set.Version, data.WalkedVersion(), word, bit, until, members, kept << bit};
        }
        const uint32_t members = decided.Members & span;
        if (const uint32_t kept = decided.Kept & span; kept != 0) {
            const int b = std::countr_zero(kept);
            if (const uint32_t refused = members & ((1u << b) - 1); refused != 0)
                passed += std::popcount(refused);
            const int32_t holder = word * 32 + b + 1;
            data.TookWalked(holder, passed);
            StandInTransfer(from, holder, bytesOf(holder), passed);
            return CurrentRecord->Data();
        }
        if (members != 0) {
            passed += std::popcount(members);
            lastPassed = word * 32 + 32 - std::countl_zero(members);
        }
        // The usual step reads a member the buffer does not hold in place.
        if (decided.Until < bit + count)
            break;
        at += count;
    }
    // None of the run's members holds: the cursor stands on the last of
    // them, and the usual step goes on past it.
    if (lastPassed != 0) {
        data.TookWalked(lastPassed, passed - 1);
        StandInTransfer(from, lastPassed, bytesOf(lastPassed), passed - 1);
    }
    return nullptr;
}

} // namespace tarn
