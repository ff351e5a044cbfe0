// Whole-buffer compression checked against python's zlib in both directions,
// and the failures of decompression that must end in engine error 15002.
#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ZLibComp.h"
#include "OsTestSupport.h"

#include <random>

using namespace tarn;
using namespace tarn::test;

namespace {

// The bytes depend on nothing but the arguments, because the standard fixes the output of mt19937
// for a given seed. The same call therefore gives the same sample on each run, and size 0 gives an
// empty vector.
std::vector<uint8_t> Sample(size_t size, unsigned seed, bool compressible)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    // The phrase is 18 characters long and repeats. In about one byte of three its lowest bit is
    // flipped, so 't' (0x74) becomes 0x75. The text stays compressible without being a plain
    // repetition.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = compressible ? static_cast<uint8_t>("tarn table record "[i % 18] ^ (random() % 3 == 0))
                                : static_cast<uint8_t>(random());
    return bytes;
}

// Turns the outcome into a number that one EXPECT_EQ can compare: the engine's error code, or 0
// when decompression returns normally. An exception of another type isn't caught here and fails
// the calling test.
int UncompressError(const std::vector<uint8_t>& input, size_t cap = 0)
{
    try {
        UncompressBuffer(input.data(), input.size(), cap);
    } catch (const ETarnEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

} // namespace

TEST(TarnBaseOsZLib, RoundTripsAgreeWithPythonBothWays)
{
    TScratchFolder folder;
    const std::vector<size_t> sizes = {0, 1, 255, 256, 4096, 100000, 300000};
    for (size_t size : sizes) {
        for (bool compressible : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (compressible ? " text" : " random"));
            // The size doubles as the seed, so the size and kind shown by the trace are enough to
            // rebuild a failing sample.
            const std::vector<uint8_t> original = Sample(size, static_cast<unsigned>(size), compressible);
            const std::string plain = folder.File("plain"), ours = folder.File("ours.z"),
                              theirs = folder.File("theirs.z"), back = folder.File("back");
            WriteBytes(plain, original);
            WriteBytes(ours, CompressBuffer(original.data(), original.size()));
            // Python inflates our stream and deflates the original for us.
            const std::string verdict = RunPython(
                "import sys, zlib\n"
                "plain = open(sys.argv[1], 'rb').read()\n"
                "ours = open(sys.argv[2], 'rb').read()\n"
                "d = zlib.decompressobj()\n"
                "out = d.decompress(ours)\n"
                "ok = d.eof and not d.unused_data and out == plain and ours[0] == 0x78 and ours[1] == 0xDA\n"
                "open(sys.argv[3], 'wb').write(zlib.compress(plain, 6))\n"
                "print('ok' if ok else 'mismatch')\n",
                {plain, ours, theirs});
            // The verdict needs a finished stream with nothing after it, the same bytes, and the
            // header 78 DA, which zlib writes at its highest compression levels. The newline comes
            // from Python's print.
            EXPECT_EQ(verdict, "ok\n");
            const std::vector<uint8_t> fromPython = ReadBytes(theirs);
            EXPECT_EQ(UncompressBuffer(fromPython.data(), fromPython.size()), original);
        }
    }
}

TEST(TarnBaseOsZLib, EmptyInputGivesAValidStreamOfNothing)
{
    const std::vector<uint8_t> packed = CompressBuffer(nullptr, 0);
    // Even a stream of no data carries a zlib header and a checksum.
    EXPECT_FALSE(packed.empty());
    EXPECT_TRUE(UncompressBuffer(packed.data(), packed.size()).empty());
}

TEST(TarnBaseOsZLib, CorruptTruncatedOrOversizedInputRaises15002)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> noise(1 + random() % 2000);
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(random());
        EXPECT_EQ(UncompressError(noise), TARN_UNCOMPRESS) << "round " << round;
    }
    const std::vector<uint8_t> original = Sample(50000, 3, true);
    const std::vector<uint8_t> packed = CompressBuffer(original.data(), original.size());
    // The last four bytes are the Adler-32 checksum, so cutting five also loses a byte of the
    // deflate data.
    std::vector<uint8_t> truncated(packed.begin(), packed.end() - 5);
    std::vector<uint8_t> trailing = packed;
    trailing.push_back(0);
    std::vector<uint8_t> flipped = packed;
    flipped[packed.size() / 2] ^= 0x55;
    EXPECT_EQ(UncompressError({}), TARN_UNCOMPRESS);
    EXPECT_EQ(UncompressError(truncated), TARN_UNCOMPRESS);
    EXPECT_EQ(UncompressError(trailing), TARN_UNCOMPRESS);
    EXPECT_EQ(UncompressError(flipped), TARN_UNCOMPRESS);
    // The cap is inclusive: 50000 bytes of output fail under 49999 and pass under 50000.
    EXPECT_EQ(UncompressError(packed, 49999), TARN_UNCOMPRESS);
    EXPECT_EQ(UncompressError(packed, 50000), 0);
    // A small stream that expands a thousandfold grows its output past the
    // starting size without trouble.
    const std::vector<uint8_t> zeros(1 << 20, 0);
    const std::vector<uint8_t> packedZeros = CompressBuffer(zeros.data(), zeros.size());
    EXPECT_EQ(UncompressBuffer(packedZeros.data(), packedZeros.size()), zeros);
}

TEST(TarnBaseOsZLib, ErrorMessageNamesTheFailure)
{
    try {
        // The letter x is 0x78, a valid first header byte, so the input fails by ending too soon.
        UncompressBuffer("x", 1);
        FAIL();
    } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.Message(), "Tarn Engine Error # 15002 Error uncompressing data");
    }
}
