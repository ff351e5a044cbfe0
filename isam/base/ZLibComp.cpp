// zlib behind the engine's two compression routines. Decompression grows its
// output geometrically and stops with an error as soon as inflate can make
// no progress, so empty or truncated input cannot loop.
#include "isam/base/ZLibComp.h"

#include "isam/base/EngineErrors.h"

#include <atomic>
#include <climits>
#include <zlib.h>

namespace tarn {

namespace {

// Atomic because one thread may set the limit while others decompress; a call reads it once at its
// start, so a later change leaves that call alone.
std::atomic<size_t> uncompressLimit{DefaultUncompressLimit};
// One count per thread, so parallel calls cannot overwrite each other's result.
thread_local size_t lastUncompressedCount = 0;

} // namespace

size_t UncompressLimit() { return uncompressLimit.load(); }

void SetUncompressLimit(size_t bytes) { uncompressLimit.store(bytes); }

size_t LastUncompressedCount() { return lastUncompressedCount; }

std::vector<uint8_t> CompressBuffer(const void* input, size_t length)
{
    // Half of ULONG_MAX keeps the cast to uLong exact and leaves compressBound headroom to add its
    // overhead without wrapping.
    if (length > ULONG_MAX / 2 || (length > 0 && !input))
        RaiseEngineError(TARN_COMPRESS);
    // Goes in as the room available and comes back from compress2 as the bytes written.
    uLongf outputLength = compressBound(static_cast<uLong>(length));
    std::vector<uint8_t> output(outputLength);
    // Gives zlib a valid pointer for empty input, which still compresses to a complete stream.
    static const Bytef empty = 0;
    const Bytef* source = length > 0 ? static_cast<const Bytef*>(input) : &empty;
    if (compress2(output.data(), &outputLength, source, static_cast<uLong>(length), 9) != Z_OK)
        RaiseEngineError(TARN_COMPRESS);
    output.resize(outputLength);
    output.shrink_to_fit();
    return output;
}

std::vector<uint8_t> UncompressBuffer(const void* input, size_t length, size_t maxOutput)
{
    // Reset before the checks, so a rejected call reports 0 and not the count of the call before
    // it.
    lastUncompressedCount = 0;
    if (maxOutput == 0)
        maxOutput = UncompressLimit();
    if (length == 0 || !input || length > UINT_MAX)
        RaiseEngineError(TARN_UNCOMPRESS);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        RaiseEngineError(TARN_UNCOMPRESS);
    std::vector<uint8_t> output;
    // The input length rounded up to a multiple of 256: 300 bytes start with 512 of output, or
    // with maxOutput if that is less.
    const size_t start = ((length + 255) / 256) * 256;
    output.resize(start < maxOutput ? start : maxOutput);
    stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(input));
    stream.avail_in = static_cast<uInt>(length);
    int result = Z_OK;
    for (;;) {
        if (stream.total_out == output.size()) {
            // Full at the limit without a stream end: result is not Z_STREAM_END, so the call
            // fails below.
            if (output.size() >= maxOutput)
                break;
            // Doubles up to the limit: with maxOutput 700, 512 grows to 700. Comparing with half
            // the limit keeps the doubling from overflowing.
            const size_t grown = output.size() > maxOutput / 2 ? maxOutput : output.size() * 2;
            output.resize(grown);
        }
        const size_t room = output.size() - stream.total_out;
        // Set anew on each pass, since a resize may have moved the buffer.
        stream.next_out = output.data() + stream.total_out;
        // avail_out is only a uInt, so larger room is offered in pieces.
        stream.avail_out = static_cast<uInt>(room > UINT_MAX ? UINT_MAX : room);
        const uLong inBefore = stream.total_in, outBefore = stream.total_out;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            break;
        const bool progressed = stream.total_in != inBefore || stream.total_out != outBefore;
        // Z_BUF_ERROR alone is not fatal; truncated input ends here once a pass neither reads nor
        // writes a byte.
        if ((result != Z_OK && result != Z_BUF_ERROR) || !progressed)
            break;
    }
    // Input left after the stream's end counts as failure too.
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    const size_t produced = stream.total_out;
    lastUncompressedCount = produced;
    // Comes before the raise, so zlib's state is released on failure as well.
    inflateEnd(&stream);
    if (!complete)
        RaiseEngineError(TARN_UNCOMPRESS);
    output.resize(produced);
    output.shrink_to_fit();
    return output;
}

} // namespace tarn
