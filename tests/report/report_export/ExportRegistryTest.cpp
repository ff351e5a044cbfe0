// The exporter registry and base: built-in records with their ids and
// extensions, classes made by name, re-registration moving a class to the
// end, unregistering, the ignored empty name, the base's offsets reset by
// Save, the properties copied and the generator text.
#include "report/ExportRegistry.h"
#include "report/TextExport.h"

#include <gtest/gtest.h>

namespace tavix::report {
namespace {

class TProbe : public TKVRExport {};

TEST(ReportExportRegistry, BuiltInExportersAreRegisteredAndMadeByName) {
    const auto& records = RegisteredExports();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].ClassName, "TKVRExportToText");
    EXPECT_EQ(records[0].Extension, "TXT");
    EXPECT_EQ(records[0].DescriptionId, 2170);
    EXPECT_EQ(records[0].FilterId, 2171);
    EXPECT_TRUE(records[0].Description.isEmpty());
    EXPECT_EQ(records[0].SmallIconName, "text-plain");
    auto made = CreateExport(QStringLiteral("TKVRExportToText"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<TKVRExportToText*>(made.get()), nullptr);
    EXPECT_EQ(CreateExport(QStringLiteral("TNoSuchExport")), nullptr);
}

TEST(ReportExportRegistry, RegisterReplacesUnregisterRemovesEmptyNameIgnored) {
    const std::size_t before = RegisteredExports().size();
    auto probe = [] { return std::make_unique<TProbe>(); };
    RegisterExport(QStringLiteral("TProbe"), probe, QStringLiteral("PRB"), 1, QStringLiteral("Probe"), 2, {});
    RegisterExport(QStringLiteral("TProbe"), probe, QStringLiteral("PRB"), 3, QStringLiteral("Probe"), 4, {});
    ASSERT_EQ(RegisteredExports().size(), before + 1);
    EXPECT_EQ(RegisteredExports().back().DescriptionId, 3);
    EXPECT_NE(CreateExport(QStringLiteral("TProbe")), nullptr);
    RegisterExport(QString(), probe, QStringLiteral("X"), 0, {}, 0, {});
    EXPECT_EQ(RegisteredExports().size(), before + 1);
    UnregisterExport(QStringLiteral("TProbe"));
    EXPECT_EQ(RegisteredExports().size(), before);
    EXPECT_EQ(CreateExport(QStringLiteral("TProbe")), nullptr);
}

TEST(ReportExportRegistry, BaseKeepsTheContractState) {
    TProbe exporter;
    EXPECT_EQ(exporter.PageWidth + exporter.PageHeight + exporter.OutputWidth + exporter.OutputHeight, 0);
    exporter.OffsetX = 600;
    exporter.OffsetY = 800;
    exporter.Save("unused");
    EXPECT_EQ(exporter.OffsetX, 0);
    EXPECT_EQ(exporter.OffsetY, 0);
    TKVProperty properties{QStringLiteral("Ann"), QStringLiteral("Sales"), QStringLiteral("Q3"),
                           QStringLiteral("totals"), {QStringLiteral("line 1"), QStringLiteral("line 2")}};
    exporter.SetProperties(properties);
    properties.Comments.append(QStringLiteral("later"));
    EXPECT_EQ(exporter.Properties().Comments.size(), 2);
    EXPECT_EQ(exporter.Properties().Author, "Ann");
    EXPECT_EQ(TKVRExport::GetVersionText(), "Vorlane Metafile export 1.95");
}

} // namespace
} // namespace tavix::report
