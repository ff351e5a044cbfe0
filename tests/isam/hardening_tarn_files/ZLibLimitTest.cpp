// Decompression stops at its limit: the caller's expected length, or the
// small default setting. Checked by the decompressor's own byte count on a
// 2 MB stream that would inflate to about 2 GiB.
#include "isam/base/ZLibComp.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ETarnEngineError.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace tarn {
namespace {

int UncompressError(const std::vector<uint8_t>& input, size_t limit)
{
    try {
        UncompressBuffer(input.data(), input.size(), limit);
    } catch (const ETarnEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// A valid zlib stream of `megabytes` MiB of zeros, built without deflating
// all of them: one flushed chunk of a mebibyte of zeros after another, each
// matching only bytes it made itself, repeats as it is; the trailer's
// checksum of n zeros is (n mod 65521) << 16 | 1.
std::vector<uint8_t> ZeroStream(uint32_t megabytes)
{
    const std::vector<uint8_t> zeros(1 << 20, 0);
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<uint8_t> chunk(1 << 16);
    auto flushed = [&](const uint8_t* input, size_t length, int flush) {
        stream.next_in = const_cast<Bytef*>(input);
        stream.avail_in = static_cast<uInt>(length);
        std::vector<uint8_t> out;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            deflate(&stream, flush);
            out.insert(out.end(), chunk.data(), stream.next_out);
        } while (stream.avail_out == 0);
        return out;
    };
    std::vector<uint8_t> result = flushed(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    // After a full flush the history is gone: the next chunk stands alone.
    const std::vector<uint8_t> repeat = flushed(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    const std::vector<uint8_t> end = flushed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    for (uint32_t i = 1; i < megabytes; ++i)
        result.insert(result.end(), repeat.begin(), repeat.end());
    // The finishing block without zlib's trailer, then the trailer for all.
    result.insert(result.end(), end.begin(), end.end() - 4);
    const uint64_t total = uint64_t{megabytes} << 20;
    const uint32_t adler = static_cast<uint32_t>((total % 65521) << 16 | 1);
    for (int shift : {24, 16, 8, 0})
        result.push_back(static_cast<uint8_t>(adler >> shift));
    return result;
}

TEST(HardeningTarnFilesZLib, ABombFailsAtTheDefaultLimit)
{
    const std::vector<uint8_t> bomb = ZeroStream(2048);
    ASSERT_LT(bomb.size(), 2500000u) << "about 2 MB";
    ASSERT_GT(bomb.size(), 1500000u);
    EXPECT_EQ(UncompressLimit(), DefaultUncompressLimit);
    EXPECT_EQ(UncompressError(bomb, 0), TARN_UNCOMPRESS);
    EXPECT_EQ(LastUncompressedCount(), DefaultUncompressLimit) << "stopped at the limit, not at 2 GiB";
}

TEST(HardeningTarnFilesZLib, TheExpectedLengthIsTheLimit)
{
    // A well-formed stream: exactly its length passes, one byte less fails.
    const std::vector<uint8_t> three = ZeroStream(3);
    const std::vector<uint8_t> out = UncompressBuffer(three.data(), three.size(), 3u << 20);
    EXPECT_EQ(out.size(), 3u << 20);
    EXPECT_EQ(UncompressError(three, (3u << 20) - 1), TARN_UNCOMPRESS);
    EXPECT_EQ(LastUncompressedCount(), (3u << 20) - 1);

    // The setting moves the default limit for callers that name none.
    SetUncompressLimit(1 << 20);
    EXPECT_EQ(UncompressError(three, 0), TARN_UNCOMPRESS);
    EXPECT_EQ(LastUncompressedCount(), 1u << 20);
    SetUncompressLimit(DefaultUncompressLimit);
    EXPECT_EQ(UncompressError(three, 0), 0);
}

} // namespace
} // namespace tarn
