// The plain text exporter driven through the export contract over recorded
// sheets: placing on the character grid, joining on a line, page breaks
// without the pages' empty space, separate files, the code page, blank exports,
// hostile coordinates, the record event and a failing write.
#include "ExportTestSheets.h"
#include "report/TextExport.h"
#include "support/LocaleScope.h"

#include "platform/sys/Exception.h"
#include "report/emf/EmfFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tavix::report {
namespace {

using testing::RunExport;
using testing::SheetOf;

std::string ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

class ReportExportText : public ::testing::Test {
protected:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/kvrtextXXXXXX")};
    std::string Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

    std::string ExportOne(const std::vector<std::vector<emf::TMetafile>>& pages, std::vector<int> exported = {}) {
        RunExport(std::make_unique<TKVRExportToText>(), pages, Path("out.txt"), false, std::move(exported));
        return ReadAll(QString::fromStdString(Path("out.txt")));
    }
};

TEST_F(ReportExportText, PlacesTextsOnTheCharacterGrid) {
    struct TCase {
        const char* Name;
        std::vector<testing::TSheetText> Texts;
        std::string Expected;
    } cases[] = {
        {"origin", {{0, 0, "A"}}, "A\r\n"},
        // A later text on its line starts a blank after the one before it,
        // never inside it: one value per column.
        {"later text after the one before", {{0, 0, "ABCDEF"}, {20, 0, "xy"}}, "ABCDEF xy\r\n"},
        {"untrimmed text kept", {{0, 0, " a "}}, " a \r\n"},
        // The sheet's empty space is not copied: a wide gap keeps one blank line.
        {"a wide gap keeps one blank line", {{0, 0, "a"}, {0, 200, "b"}}, "a\r\n\r\nb\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExportOne({{SheetOf(c.Texts)}}), c.Expected);
    }
    // A column is as wide as the sheet's font draws a character (some 6 to
    // 8 units here): 64 units in, the text stands about nine characters in,
    // on the page's first line.
    const std::string placed = ExportOne({{SheetOf({{65, 32, "Hello"}})}});
    const std::size_t column = placed.find('H');
    EXPECT_GE(column, 8u);
    EXPECT_LE(column, 11u);
    EXPECT_EQ(placed.substr(0, column), std::string(column, ' '));
    EXPECT_EQ(placed.substr(column), "Hello\r\n");
}

TEST_F(ReportExportText, BlankExportsAreEmptyFiles) {
    EXPECT_EQ(ExportOne({{SheetOf({})}}), "");
    EXPECT_EQ(ExportOne({{SheetOf({{10, 100, "   "}, {10, 200, "\t"}})}}), "");
    // A page starts at its first line and ends after its last.
    EXPECT_EQ(ExportOne({{SheetOf({{0, 40, "x"}})}}), "x\r\n");
}

TEST_F(ReportExportText, PagesFollowWithFormFeedsAndNoPadding) {
    const auto p1 = SheetOf({{0, 0, "one"}, {0, 16, "two"}});
    const auto p2 = SheetOf({{0, 0, "three"}});
    const auto p3 = SheetOf({{0, 0, "four"}});
    // The form feed ends page 1's last line; page 2 follows on the next,
    // without the empty space below page 1's texts.
    EXPECT_EQ(ExportOne({{p1}, {p2}}), "one\r\ntwo\f\r\nthree\r\n");

    // Pages 1 and 3: page 3 follows page 1 straight on.
    EXPECT_EQ(ExportOne({{p1}, {p2}, {p3}}, {1, 3}), "one\r\ntwo\f\r\nfour\r\n");

    // A second bar of the same page does not start a new page.
    const std::string bars = ExportOne({{p1, p3}});
    EXPECT_EQ(bars.find('\f'), std::string::npos);
    EXPECT_NE(bars.find("four"), std::string::npos);
}

TEST_F(ReportExportText, SeparateFilesHoldOnlyTheirSheet) {
    RunExport(std::make_unique<TKVRExportToText>(), {{SheetOf({{0, 0, "first"}})}, {SheetOf({{0, 0, "second"}})}},
              Path("page.txt"), true);
    EXPECT_EQ(ReadAll(QString::fromStdString(Path("page0_0.txt"))), "first\r\n");
    EXPECT_EQ(ReadAll(QString::fromStdString(Path("page1_0.txt"))), "second\r\n");
}

TEST_F(ReportExportText, TextMeetsTheLocalesCharacterSetAtTheEdge) {
    const auto sheet = SheetOf({{0, 0, QString::fromUtf8("Grüße Ωmega")}});
    {
        // A UTF-8 locale: the text file holds every character.
        tavix::test::LocaleScope locale("de_DE.UTF-8");
        EXPECT_EQ(ExportOne({{sheet}}), "Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9mega\r\n");
    }
    // An 8-bit locale: its page, and a character the page lacks refuses
    // the file, naming it.
    tavix::test::LocaleScope locale("el_GR.ISO-8859-7");
    auto exporter = std::make_unique<TKVRExportToText>();
    exporter->CodePage = 1253;
    RunExport(std::move(exporter), {{SheetOf({{0, 0, QString::fromUtf8("Ωmega")}})}}, Path("greek.txt"), false);
    EXPECT_EQ(ReadAll(QString::fromStdString(Path("greek.txt"))), "\xD9mega\r\n");
    exporter = std::make_unique<TKVRExportToText>();
    exporter->CodePage = 1253;
    try {
        RunExport(std::move(exporter), {{sheet}}, Path("mixed.txt"), false);
        ADD_FAILURE() << "the text was written";
    } catch (const sys::EConvertError& error) {
        EXPECT_NE(error.Message().find("'ü' (U+00FC)"), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find("code page 1253"), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("mixed.txt"))));
}

TEST_F(ReportExportText, HostileCoordinatesArePassedBy) {
    const auto sheet = SheetOf({{0, 0, "kept"}, {0, 1 << 30, "far down"}, {1 << 30, 0, "far right"},
                                {-5000, -5000, "above"}});
    // Far texts are dropped; a text above the page lands on the first line,
    // from its start, and "kept" follows it.
    EXPECT_EQ(ExportOne({{sheet}}), "above kept\r\n");
}

TEST_F(ReportExportText, EventsFireInContractOrderAndRefusedRecordsArePassedBy) {
    std::vector<std::string> calls;
    auto exporter = std::make_unique<TKVRExportToText>();
    exporter->OnStartExecute = [&](TKVRExport&) { calls.push_back("start"); };
    exporter->OnNewPage = [&](TKVRExport&) { calls.push_back("page"); };
    exporter->OnEndExecute = [&](TKVRExport&) { calls.push_back("end"); };
    exporter->OnRecord = [&](TKVRExport&, const emf::TMetafileRecord& record, bool& accept) {
        EXPECT_TRUE(accept);
        if (record.Type == emf::EMR_EXTTEXTOUTW && emf::TMetafileReader::Text(record) == u"secret")
            accept = false;
    };
    RunExport(std::move(exporter), {{SheetOf({{0, 0, "shown"}, {0, 16, "secret"}})}, {SheetOf({})}},
              Path("ev.txt"), false);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "page", "page", "end"}));
    EXPECT_EQ(ReadAll(QString::fromStdString(Path("ev.txt"))), "shown\r\n");
}

TEST_F(ReportExportText, AFailingWriteRaisesToTheCaller) {
    bool freed = false;
    struct TWatched : TKVRExportToText {
        bool* Freed;
        explicit TWatched(bool* freed) : Freed(freed) {}
        ~TWatched() override { *Freed = true; }
    };
    EXPECT_THROW(RunExport(std::make_unique<TWatched>(&freed), {{SheetOf({{0, 0, "x"}})}},
                           Path("missing/out.txt"), false),
                 sys::Exception);
    EXPECT_TRUE(freed);
    // A read-only folder (/proc takes no new files, even from root).
    freed = false;
    EXPECT_THROW(RunExport(std::make_unique<TWatched>(&freed), {{SheetOf({{0, 0, "x"}})}}, "/proc/tavix-out.txt", false),
                 sys::Exception);
    EXPECT_TRUE(freed);
    // A folder in place of the file.
    QDir(dir_.path()).mkdir(QStringLiteral("taken.txt"));
    EXPECT_THROW(RunExport(std::make_unique<TKVRExportToText>(), {{SheetOf({{0, 0, "x"}})}}, Path("taken.txt"), false),
                 sys::Exception);
}

} // namespace
} // namespace tavix::report
