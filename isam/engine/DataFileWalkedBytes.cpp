// A walk's records read in place from the read-ahead buffer (or, for the
// records of its first batch, from the cache), for a scan that keeps only
// some bytes of each: the copy into a record object, which is all the usual
// read does for such a record, is left out.
#include "isam/engine/DataFile.h"
#include "isam/engine/Record.h"

#include <cstdint>
#include <cstring>

namespace tarn {

const uint8_t* TDataFile::LookWalkedBytes(int32_t n)
{
    ++WalkedLooks;
    // The conditions of the usual read's first way (GetWalkRecord, then
    // FetchRecord's stream read): a set read's pieces look at the headers
    // as the walk enters each, which is left to that read.
    if (n <= 0 || n >= header_.NextRecordNo || IsEncrypted() || stream_.HoldsPieces() ||
        !stream_.Continues(n, 1, INT32_MAX))
        return nullptr;
    const uint8_t* bytes = nullptr;
    // While the cache holds a change of this opener's, the usual read looks
    // there first and takes the stream's bytes only for a record it lacks: a
    // change of a share of the rows (each one dirty until the next commit)
    // keeps its walk's steps on the stream between the records it changed.
    if (stream_.Covers(n) && (cache_.DirtyCount() == 0 || !cache_.Peek(n))) {
        bytes = stream_.Bytes(n, header_.RecordSize);
        // The next records of the run meet the same conditions but the
        // ones WalkedBytes looks at again for each.
        if (const int32_t count = stream_.RunCount(); count > 0) {
            const int32_t first = stream_.RunFirst();
            walkedRun_ = {stream_.Version(), bytes - static_cast<size_t>(n - first) * header_.RecordSize, first,
                          first + count};
        }
    } else if (const TRecord* cached = stream_.Continues(n, 1, 1) ? cache_.Find(n) : nullptr) {
        // A walk's first read has no record before it to go on from, so its
        // batch lands in the cache rather than the stream; the next records,
        // each the one after the last, are taken from there as the usual
        // read takes a clean cached copy, without its plan of the walk.
        bytes = cached->Data();
    } else {
        return nullptr;
    }
    // Loading a live record writes its number into its link; bytes that
    // hold another take the usual way, which mends them in its copy.
    return HandWalked(n, bytes);
}

} // namespace tarn
