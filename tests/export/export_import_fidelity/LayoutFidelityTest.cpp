// A layout chosen for a target that has layouts stays set when the user
// switches to a target without them: such a target still writes its one
// form, the same file as the columnar export, and its reader takes it.
#include "export/export_import_fidelity/FidelityFixture.h"
#include "support/BuildPaths.h"

#include "export/KVE2DBF.h"
#include "export/KVE2DIF.h"
#include "export/KVE2LDIF.h"
#include "export/KVE2SPSS.h"
#include "export/KVE2SQL.h"
#include "export/KVE2SYLK.h"
#include "export/KVE2XML.h"

#include <QFile>

#include <functional>

namespace tavix::exporter::test {

namespace {

// Exports the same rows under different layouts and requires the same result each time. Make turns
// a writer type into a factory, so a single loop can treat unrelated targets alike, and Export
// sets the layout, runs the writer and returns the file's bytes. The columnar file of a target is
// made first and serves as the model for its other layouts. SPSS has a test of its own, since
// there listings are compared instead of bytes.
class ExportImportFidelityLayout : public FidelityFixture {
protected:
    using Factory = std::function<std::unique_ptr<TKVExportBaseComponent>(const char*)>;

    // Each call of the factory builds a new writer, so no setting carries over from one export to
    // the next. The lambda keeps a pointer to the fixture and must not outlive it.
    template <class Writer>
    Factory Make()
    {
        return [this](const char* name) -> std::unique_ptr<TKVExportBaseComponent> {
            auto writer = MakeWriter<Writer>(name);
            // These members are used only with the SQL writer; for other types the branch is
            // dropped at compile time, and a plain if would not compile. The script has to create
            // table T itself before rows can go into it.
            if constexpr (std::is_same_v<Writer, TKVExportToSQL>) {
                writer->TableName = "T";
                writer->AddCreateTable = true;
            }
            return writer;
        };
    }
    // First is not called again between exports, so equal files also show that each run covers the
    // same records wherever the last one stopped.
    QByteArray Export(const Factory& make, TKVELayout layout, const char* name)
    {
        std::unique_ptr<TKVExportBaseComponent> writer = make(name);
        writer->Layout = layout;
        Run(*writer);
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_F(ExportImportFidelityLayout, TargetsWithoutLayoutsWriteTheirOneForm)
{
    FillAwkward();
    struct Target {
        const char* name;
        const char* ext;
        Factory make;
        // The reader that must take the file written under another layout.
        const char* reader;
    };
    // A null reader means that the target is checked by comparing bytes alone.
    const Target targets[] = {
        {"dBase", ".dbf", Make<TKVExportToDBF>(), "dbf"},
        {"SQL", ".sql", Make<TKVExportToSQL>(), "sql"},
        {"XML", ".xml", Make<TKVExportToXML>(), "xml"},
        {"LDIF", ".ldif", Make<TKVExportToLDIF>(), "ldif"},
        {"SYLK", ".slk", Make<TKVExportToSYLK>(), nullptr},
        {"DIF", ".dif", Make<TKVExportToDIF>(), nullptr},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const std::string columnar = std::string("columnar") + target.ext;
        // The files compared have different names, so a format that wrote its own name or the time
        // into the file could not pass here.
        const QByteArray expected = Export(target.make, TKVELayout::elColumnar, columnar.c_str());
        for (TKVELayout layout : {TKVELayout::elReversedColumnar, TKVELayout::elTabularForm}) {
            // The layout's number goes into the name, which keeps every file of a target apart,
            // for example layout1.dbf.
            const std::string name = "layout" + std::to_string(int(layout)) + target.ext;
            EXPECT_EQ(Export(target.make, layout, name.c_str()), expected) << name;
            if (target.reader) {
                // Four rows, so the record with nothing but a key must be there too.
                EXPECT_EQ(ReadWith({target.reader, Path(name.c_str())})["rows"].toArray().size(), 4) << name;
            }
        }
    }
}

TEST_F(ExportImportFidelityLayout, SpssUnderAnotherLayoutIsTheColumnarFile)
{
    FillAwkward();
    // The file's header carries the time it was made, so pspp's listings are compared.
    auto listing = [this](TKVELayout layout, const char* name) {
        // Builds and runs the writer directly because Export would return raw bytes, which differ
        // from run to run here.
        auto writer = MakeWriter<TKVExportToSPSS>(name);
        writer->Layout = layout;
        Run(*writer);
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        QProcess pspp;
        pspp.start("/usr/bin/python3", {QString::fromStdString(tavix::test::SourcePath("/tests/export/export_dbf_spss/table_oracle.py")),
                                        "pspp", Path(name)});
        EXPECT_TRUE(pspp.waitForFinished(120000));
        return QJsonDocument::fromJson(pspp.readAllStandardOutput()).object();
    };
    const QJsonObject columnar = listing(TKVELayout::elColumnar, "columnar.sav");
    EXPECT_EQ(columnar["exit"].toInt(), 0) << columnar["messages"].toString().toStdString();
    const QJsonObject tabular = listing(TKVELayout::elTabularForm, "tabular.sav");
    EXPECT_EQ(tabular["exit"].toInt(), 0) << tabular["messages"].toString().toStdString();
    // The listing mentions the file it was made from, so the name is made equal before the two
    // texts are compared.
    EXPECT_EQ(tabular["output"].toString().replace("tabular.sav", "columnar.sav"), columnar["output"].toString());
}

} // namespace

} // namespace tavix::exporter::test
