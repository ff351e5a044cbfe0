// The reader's checks: a recorded sheet reads back whole, and damaged or
// hostile sheets raise the one clear error without reading past their bytes.
#include "SheetFixture.h"

#include "report/emf/MetafileReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace tavix::report::emf {
namespace {

using testing::FindRecord;
using testing::RecordNumber;
using testing::SampleSheet;
using Bytes = std::vector<std::uint8_t>;

// Builds a reader just for its checks. An accepted sheet gives an empty string, which fails the
// prefix comparison in the table test, so damage that goes unnoticed is reported too. Other
// exception types are not caught and fail the test by themselves.
std::string ErrorOf(const Bytes& bytes) {
    try {
        TMetafileReader reader(bytes);
    } catch (const EInvalidMetafile& e) {
        return e.what();
    }
    return {};
}

TEST(ReportEmfReader, ReadsTheRecordedSheetWhole) {
    const TMetafile sheet = SampleSheet();
    const TMetafileReader reader(sheet.Bytes());
    // The length stated in the header must equal the number of bytes the sheet holds.
    EXPECT_EQ(reader.Bytes(), sheet.Size());
    EXPECT_EQ(reader.Creator(), u"Vorlane Software");
    EXPECT_EQ(reader.Title(), u"Sheet");
    // An assertion, because front() and back() need a non-empty list.
    ASSERT_GE(reader.Records().size(), 3u);
    EXPECT_EQ(reader.Records().front().Type, EMR_HEADER);
    EXPECT_EQ(reader.Records().back().Type, EMR_EOF);
    std::vector<std::u16string> texts;
    for (const TMetafileRecord& r : reader.Records())
        if (r.Type == EMR_EXTTEXTOUTW)
            texts.push_back(TMetafileReader::Text(r));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Hello", u"Grüße"}));
}

// One way to damage a good sheet, together with the record number and the piece of message the
// resulting error must contain.
struct TDamage {
    const char* name;
    std::function<void(Bytes&)> apply;
    // Record number the error must name; 0: the damaged record's own number.
    std::uint32_t record;
    // Type of the record the damage hits, used to look up its place and number in the good sheet.
    // 0 means that record above already gives the number.
    std::uint32_t damagedType;
    const char* says;
};

void SetU32(Bytes& b, std::size_t at, std::uint32_t v) { WriteU32(b, at, v); }

TEST(ReportEmfReader, DamagedSheetsRaiseTheClearError) {
    const Bytes good = SampleSheet().Bytes();
    // Looks offsets up in the undamaged sheet, so a lambda finds its target whatever has been
    // changed in its own copy.
    const auto at = [&](std::uint32_t type) { return FindRecord(good, type); };
    // A metafile whose stated length ends before its end record: the walk stops at the record before it.
    const std::uint32_t beforeEof = RecordNumber(good, at(EMR_EOF)) - 1;
    // The values are picked to pass the earlier checks and fail at the one named. Size 17 is above
    // 8 but no multiple of 4; 0x7FFFFFF0 is a multiple of 4 and fails only for running past the
    // end; 8 is a valid record size but too small for a rectangle. Twice 0x80000000 characters is
    // 0 in 32 bits, so a byte length worked out that way would look like an empty string. Taking
    // 20 off the stated length removes exactly the end record.
    const std::vector<TDamage> cases{
        {"cut header", [](Bytes& b) { b.resize(60); }, 1, 0, "header cut short"},
        {"no header type", [](Bytes& b) { SetU32(b, 0, EMR_EOF); }, 1, 0, "not a header"},
        {"bad signature", [](Bytes& b) { SetU32(b, header::Signature, 0); }, 1, 0, "signature"},
        {"nBytes past the data", [](Bytes& b) { SetU32(b, header::Bytes, std::uint32_t(b.size() + 4)); }, 1, 0,
         "past the end"},
        {"cut file", [](Bytes& b) { b.resize(b.size() - 4); }, 1, 0, "past the end"},
        {"nBytes short", [&](Bytes& b) { SetU32(b, header::Bytes, std::uint32_t(b.size() - 20)); }, beforeEof, 0,
         "no end-of-file"},
        {"description outside", [](Bytes& b) { SetU32(b, header::DescriptionChars, 5000); }, 1, 0, "description"},
        {"record size 0", [&](Bytes& b) { SetU32(b, at(EMR_LINETO) + 4, 0); }, 0, EMR_LINETO, "below 8"},
        {"record size odd", [&](Bytes& b) { SetU32(b, at(EMR_LINETO) + 4, 17); }, 0, EMR_LINETO,
         "multiple of 4"},
        {"record past the end", [&](Bytes& b) { SetU32(b, at(EMR_LINETO) + 4, 0x7FFFFFF0); }, 0, EMR_LINETO,
         "past the end"},
        {"record below its type's size", [&](Bytes& b) { SetU32(b, at(EMR_RECTANGLE) + 4, 8); }, 0,
         EMR_RECTANGLE, "below the 24 bytes"},
        {"string past its record", [&](Bytes& b) { SetU32(b, at(EMR_EXTTEXTOUTW) + text::StringOffset, 0xFFFFFFF0); },
         0, EMR_EXTTEXTOUTW, "string outside"},
        {"string inside the fixed part", [&](Bytes& b) { SetU32(b, at(EMR_EXTTEXTOUTW) + text::StringOffset, 8); },
         0, EMR_EXTTEXTOUTW, "string outside"},
        {"character count huge", [&](Bytes& b) { SetU32(b, at(EMR_EXTTEXTOUTW) + text::Chars, 0x80000000); }, 0,
         EMR_EXTTEXTOUTW, "character count"},
        {"character count past the string", [&](Bytes& b) { SetU32(b, at(EMR_EXTTEXTOUTW) + text::Chars, 40); }, 0,
         EMR_EXTTEXTOUTW, "outside its record"},
        {"dx past its record", [&](Bytes& b) { SetU32(b, at(EMR_EXTTEXTOUTW) + text::DxOffset, 0x10000); }, 0,
         EMR_EXTTEXTOUTW, "character spacing"},
        {"bitmap header past its record",
         [&](Bytes& b) {
             // Both fields are needed, since a size of 0 means no bitmap at all. The fixed part of
             // this record is 100 bytes, so a 40-byte header at offset 100 would take bytes 100 to
             // 139, beyond a record that carries no bitmap.
             SetU32(b, at(EMR_BITBLT) + bitblt::BmiSize, 40);
             SetU32(b, at(EMR_BITBLT) + bitblt::BmiOffset, 100);
         },
         0, EMR_BITBLT, "bitmap header outside"},
        {"bitmap header too short", [&](Bytes& b) { SetU32(b, at(EMR_BITBLT) + bitblt::BmiSize, 4); }, 0, EMR_BITBLT,
         "too short"},
        {"picture bits shorter than its rows",
         [&](Bytes& b) { SetU32(b, at(EMR_STRETCHDIBITS) + stretchdib::BitsSize, 8); }, 0, EMR_STRETCHDIBITS,
         "shorter than its rows"},
        {"picture of 7 bits per pixel",
         [&](Bytes& b) { WriteU16(b, at(EMR_STRETCHDIBITS) + kStretchDIBitsSize + 14, 7); }, 0, EMR_STRETCHDIBITS,
         "7 bits per pixel"},
        {"picture header larger than stated",
         [&](Bytes& b) { SetU32(b, at(EMR_STRETCHDIBITS) + kStretchDIBitsSize, 400); }, 0, EMR_STRETCHDIBITS,
         "header size invalid"},
        {"picture bits past its record",
         [&](Bytes& b) { SetU32(b, at(EMR_STRETCHDIBITS) + stretchdib::BitsOffset, 0xFFFFFF00); }, 0,
         EMR_STRETCHDIBITS, "bitmap bits outside"},
        {"huge picture", [&](Bytes& b) { SetU32(b, at(EMR_STRETCHDIBITS) + kStretchDIBitsSize + 4, 0x7FFFFFFF); }, 0,
         EMR_STRETCHDIBITS, "shorter than its rows"},
        {"clip region past its record", [&](Bytes& b) { SetU32(b, at(EMR_SELECTCLIPRGN) + 8, 64); }, 0,
         EMR_SELECTCLIPRGN, "region data"},
        {"select beyond the handles", [&](Bytes& b) { SetU32(b, at(EMR_SELECTOBJECT) + 8, 4000); }, 0,
         EMR_SELECTOBJECT, "outside the handle table"},
        {"create into handle 0", [&](Bytes& b) { SetU32(b, at(EMR_CREATEPEN) + 8, 0); }, 0, EMR_CREATEPEN,
         "outside the handle table"},
        {"delete a stock object", [&](Bytes& b) { SetU32(b, at(EMR_DELETEOBJECT) + 8, kStockObjectFlag | 5); }, 0,
         EMR_DELETEOBJECT, "outside the handle table"},
        {"record count too high", [](Bytes& b) { SetU32(b, header::Records, ReadU32(b.data() + header::Records) + 1); },
         0, EMR_EOF, "header counts"},
        {"record count too low", [](Bytes& b) { SetU32(b, header::Records, 3); }, 4, 0, "more records"},
        {"second header", [&](Bytes& b) { SetU32(b, at(EMR_LINETO), EMR_HEADER); }, 0, EMR_LINETO, "misplaced"},
    };
    for (const TDamage& c : cases) {
        SCOPED_TRACE(c.name);
        // SIZE_MAX means the sheet has no record of that type. Without this stop the damage would
        // land elsewhere: SIZE_MAX + 4 wraps to offset 3, inside the header.
        ASSERT_NE(c.damagedType == 0 ? 0 : at(c.damagedType), SIZE_MAX);
        // A fresh copy for each case, so damages do not add up.
        Bytes bytes = good;
        c.apply(bytes);
        // Numbers are counted in the good sheet, because the damaged one may no longer be walkable
        // from record to record.
        const std::uint32_t record = c.record != 0 ? c.record : RecordNumber(good, at(c.damagedType));
        const std::string error = ErrorOf(bytes);
        // rfind with position 0 tests only whether the message starts with the prefix. The colon
        // after the number keeps record 1 from matching record 12.
        EXPECT_EQ(error.rfind("Invalid metafile: record " + std::to_string(record) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(ReportEmfReader, EveryCutOfASheetIsRefused) {
    const Bytes good = SampleSheet().Bytes();
    // Starts with no bytes at all and stops one short of the whole sheet, which is valid. Steps of
    // one byte also give lengths that are no multiple of 4.
    for (std::size_t size = 0; size < good.size(); size += 1) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        // The braces matter: with parentheses the statement would declare a new variable named cut
        // instead of building a reader from the bytes.
        EXPECT_THROW(TMetafileReader{cut}, EInvalidMetafile) << size;
    }
}

// Random words written over random places of a good sheet: every result is
// either the clear error or a metafile whose every text reads inside its
// bytes (the sanitizer build catches any read beyond).
TEST(ReportEmfReader, MutatedSheetsNeverReadOutsideTheirBytes) {
    const Bytes good = SampleSheet().Bytes();
    // A fixed seed makes the generator give the same numbers on each run, so a failing mutation
    // can be repeated.
    std::mt19937 random(65);
    // Values near the limits of 32-bit arithmetic, where an unchecked sum wraps: 0xFFFFFFFC + 4 is
    // 0. Small ones such as 1 and 3 break the multiple-of-4 rule when they land on a size.
    const std::uint32_t hostile[] = {0, 1, 3, 8, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFC, 76, 4096};
    int accepted = 0;
    for (int run = 0; run < 3000; ++run) {
        Bytes bytes = good;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            // Picks a whole word, so the four bytes written stay inside the sheet. With 1000 bytes
            // the index runs from 0 to 249 and the last offset is 996.
            const std::size_t at = (random() % (bytes.size() / 4)) * 4;
            // About half the writes use the list above and the rest any 32-bit value.
            WriteU32(bytes, at, random() % 2 ? hostile[random() % std::size(hostile)] : std::uint32_t(random()));
        }
        // Hand the reader an exact-size copy so reads past the data are real overreads.
        const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        try {
            const TMetafileReader reader(std::span<const std::uint8_t>(exact.get(), bytes.size()));
            for (const TMetafileRecord& r : reader.Records()) {
                if (r.Type == EMR_EXTTEXTOUTW || r.Type == EMR_EXTTEXTOUTA) {
                    // Fetching the text is the real test, as it follows the record's offset and
                    // count. Each character takes at least one byte of its record, so the length
                    // cannot exceed the record size.
                    EXPECT_LE(TMetafileReader::Text(r).size(), r.Size);
                }
            }
            // Reached only after the texts of an accepted sheet have been read. Without this count
            // the test would also pass if the reader refused everything.
            ++accepted;
        } catch (const EInvalidMetafile&) {
        }
    }
    EXPECT_GT(accepted, 0);  // some changes hit harmless fields
}

} // namespace
} // namespace tavix::report::emf
