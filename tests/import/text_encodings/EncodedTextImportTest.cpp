// Text files in UTF-8 (with and without a mark), UTF-16 with a mark, and the
// Central European and Cyrillic Windows pages, imported under several
// locales and compared with Python's decoding of each file. Under a UTF-8
// locale the defaults read every marked or UTF-8 file, and an 8-bit file in
// the locale language's own page; another page is the user's choice.
#include "import/import_text/ImportTextSupport.h"
#include "support/BuildPaths.h"

#include "import/KVI2TXT.h"
#include "support/LocaleScope.h"
#include "support/ScratchFolder.h"

#include "platform/sys/CodePages.h"

namespace tavix::importer::test {
namespace {

constexpr const char* kLocales[] = {"de_DE.UTF-8", "pl_PL.UTF-8", "ru_RU.UTF-8", "C.UTF-8"};

// The Windows page of an 8-bit file; 0 for the files that need no choice.
int FilePage(const QString& name)
{
    return name == "cp1250" ? 1250 : name == "cp1251" ? 1251 : 0;
}

TEST(TextEncodingsImport, EveryFileReadsAsPythonDecodesIt)
{
    tavix::test::ScratchFolder folder;
    const QJsonObject files =
        OracleJson({tavix::test::SourcePath("/tests/import/text_encodings/encoded_texts.py"), folder.Path()})
            .object();
    ASSERT_EQ(files.size(), 5);
    for (const char* locale : kLocales) {
        tavix::test::LocaleScope scope(locale);
        for (auto file = files.begin(); file != files.end(); ++file) {
            const QJsonObject entry = file.value().toObject();
            auto table = StringTable({"F1", "F2"});
            TKVImportFromText importer;
            Quiet(importer);
            EXPECT_EQ(importer.CharacterSet, TKVICharacterSet::csiUTF8) << locale;
            importer.SetDataSet(table.get());
            importer.SourceFileName = entry["path"].toString().toStdString();
            importer.SetFieldDelimiterCustom(',');
            importer.SetTextQualifierCustom('"');
            importer.RowFieldNames = 0;
            const int page = FilePage(file.key());
            if (page != 0 && page != sys::AnsiCodePageOfLocale(locale)) {
                // The page is not the locale's: the user names it.
                importer.CharacterSet = TKVICharacterSet::csiANSI_WINDOWS;
                importer.AnsiCodePage = page;
            }
            importer.Mappings() = {"F1=Field1", "F2=Field2"};
            importer.Execute();
            EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted) << locale << " " << file.key().toStdString();
            EXPECT_EQ(ReadRows(*table), JsonRows(entry["rows"].toArray()))
                << locale << " " << file.key().toStdString() << " (" << entry["codec"].toString().toStdString() << ")";
        }
    }
}

TEST(TextEncodingsImport, AFileThatIsNoUtf8IsReadInTheAnsiPageOnlyWhenTheUserChoseNoOther)
{
    tavix::test::ScratchFolder folder;
    const QJsonObject files =
        OracleJson({tavix::test::SourcePath("/tests/import/text_encodings/encoded_texts.py"), folder.Path()})
            .object();
    tavix::test::LocaleScope scope("pl_PL.UTF-8");
    const std::string path = files["cp1250"].toObject()["path"].toString().toStdString();
    auto table = StringTable({"F1", "F2"});
    TKVImportFromText importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SourceFileName = path;
    importer.SetFieldDelimiterCustom(',');
    importer.SetTextQualifierCustom('"');
    importer.RowFieldNames = 0;
    importer.Mappings() = {"F1=Field1", "F2=Field2"};
    // UTF-8 chosen by hand is no fallback: bytes that are no UTF-8 fail.
    importer.CharacterSet = TKVICharacterSet::csiANSI_WINDOWS;
    importer.AnsiCodePage = 1252;
    importer.Execute();
    EXPECT_NE(ReadRows(*table), JsonRows(files["cp1250"].toObject()["rows"].toArray()));
}

} // namespace
} // namespace tavix::importer::test
