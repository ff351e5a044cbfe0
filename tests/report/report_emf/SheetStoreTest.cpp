// The sheet store: memory up to its limit, then one owner-only spill file
// that reads back every sheet intact and disappears with the store.
#include "report/emf/SheetStore.h"

#include "report/emf/MetafileCanvas.h"
#include "report/emf/MetafileReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace tavix::report::emf {
namespace {

// Builds text sheets whose bytes depend only on the number passed in, so the tests can regenerate
// an expected sheet instead of keeping a copy. They add such sheets to a store under a small
// memory limit, then compare what is read back by index. Each test gives its stores a temporary
// folder, so files found there can be counted.
std::vector<std::uint8_t> Sheet(int number) {
    TMetafile sheet;
    sheet.SetWidth(793);
    sheet.SetHeight(1122);
    TMetafileCanvas canvas(sheet, u"c", u"t");
    for (int line = 0; line < 40; ++line)
        canvas.TextOut(20, 20 + 16 * line, QStringLiteral("Page %1 line %2").arg(number).arg(line));
    canvas.Close();
    return sheet.Bytes();
}

TEST(ReportEmfSheetStore, SpillsBeyondItsLimitToOnePrivateFile) {
    sys::TempFolder folder;
    // Declared outside the block so the path outlives the store and its removal can be checked
    // afterwards.
    std::string spill;
    {
        TSheetStore store(1u << 20, folder.Path());
        std::size_t total = 0;
        for (int i = 0; i < 500; ++i) {
            const auto bytes = Sheet(i);
            total += bytes.size();
            EXPECT_EQ(store.Add(bytes), std::size_t(i));
        }
        // Guards the premise: 500 sheets must average more than 2097 bytes to pass 1048576, or
        // nothing would have to spill.
        ASSERT_GT(total, 1u << 20);
        EXPECT_LE(store.MemoryUsed(), 1u << 20);
        spill = store.SpillPath();
        ASSERT_FALSE(spill.empty());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                std::filesystem::directory_iterator()),
                  1);
        struct stat info {};
        // lstat does not follow a symbolic link, so a link at this path would fail the regular
        // file check.
        ASSERT_EQ(::lstat(spill.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        for (int i = 0; i < 500; i += 7) {
            const auto back = store.Read(std::size_t(i));
            EXPECT_EQ(back, Sheet(i)) << i;
            EXPECT_NO_THROW(TMetafileReader{back});
        }
        // Steps of 7 end at 497, so the last sheet is read separately; 500 is the first invalid
        // index.
        EXPECT_EQ(store.Read(499), Sheet(499));
        EXPECT_THROW(store.Read(500), std::out_of_range);
    }
    EXPECT_FALSE(std::filesystem::exists(spill));
}

TEST(ReportEmfSheetStore, SmallReportsStayInMemoryAndClearRemovesTheFile) {
    sys::TempFolder folder;
    TSheetStore store(TSheetStore::kDefaultMemoryLimit, folder.Path());
    store.Add(Sheet(1));
    EXPECT_TRUE(store.SpillPath().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    // A single sheet exceeds 10 bytes, so the first Add already spills.
    TSheetStore tiny(10, folder.Path());
    tiny.Add(Sheet(2));
    const std::string spill = tiny.SpillPath();
    EXPECT_TRUE(std::filesystem::exists(spill));
    EXPECT_EQ(tiny.Read(0), Sheet(2));
    tiny.Clear();
    EXPECT_EQ(tiny.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(spill));
}

} // namespace
} // namespace tavix::report::emf
