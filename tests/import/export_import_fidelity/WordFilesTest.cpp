// The Word importer offers the documents it reads (.docx), and a binary
// .doc (a compound file) is refused with a message that says what it is and
// how to convert it, instead of "it is no zip archive".
#include "import/KVI2OLE.h"
#include "platform/db/CachedDataSet.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace tavix::importer::test {
namespace {

TEST(ExportImportFidelityWord, OffersDocxAndNamesTheConversionOfADoc)
{
    TKVImportFromWord importer;
    EXPECT_EQ(importer.GetFileFilter(), "Word file (*.docx)|*.DOCX|All files (*.*)|*.*");
    EXPECT_EQ(importer.GetDefaultExt(), ".DOCX");

    QTemporaryDir folder;
    const std::string doc = folder.filePath("letter.doc").toStdString();
    {
        // The compound file's signature, then its header's remaining bytes.
        std::ofstream file(doc, std::ios::binary);
        file << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
    }
    db::TCachedDataSet table;
    table.FieldDefs().Add("NAME", db::TFieldType::ftString, 20);
    table.CreateDataSet();
    importer.AnimatedStatus = false;
    importer.Options.Exclude(TKVIOption::soShowMessage);
    importer.SetDataSet(&table);
    importer.SourceFileName = doc;
    std::string failure = "no failure";
    try {
        importer.Execute();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    EXPECT_NE(failure.find("binary Word document (.doc)"), std::string::npos) << failure;
    EXPECT_NE(failure.find("convert it to .docx"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("zip"), std::string::npos) << failure;
}

} // namespace
} // namespace tavix::importer::test
