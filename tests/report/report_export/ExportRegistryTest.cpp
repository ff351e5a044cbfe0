// The exporter registry and base: built-in records with their ids and
// extensions, classes made by name, re-registration moving a class to the
// end, unregistering, the ignored empty name, the base's offsets reset by
// Save, the properties copied and the generator text.
#include "report/ExportRegistry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <typeinfo>

namespace tavix::report {
namespace {

// Pins down the registry that turns exporter class names into records and objects, and the state
// held by the TKVRExport base. The registry is shared across the process, so the test that
// registers TProbe also removes it: a leftover record would upset the fixed count the built-in
// test expects. TProbe adds nothing of its own, which lets the last test watch the bare base at
// work.
class TProbe : public TKVRExport {};

TEST(ReportExportRegistry, BuiltInExportersAreRegisteredInOrderAndMadeByName) {
    struct TExpected {
        const char* ClassName;
        const char* Extension;
        int DescriptionId, FilterId;
    };
    // The order is part of the check, and the ids do not follow it: BMP (2192) stands between WMF
    // (2176) and HTML (2178).
    const TExpected expected[] = {
        {"TKVRExportToText", "TXT", 2170, 2171}, {"TKVRExportToCSV", "CSV", 2172, 2173},
        {"TKVRExportToEMF", "EMF", 2174, 2175},  {"TKVRExportToWMF", "WMF", 2176, 2177},
        {"TKVRExportToBMP", "BMP", 2192, 2193},  {"TKVRExportToHTML", "HTML", 2178, 2179},
        {"TKVRExportToXML", "XML", 2180, 2181},  {"TKVRExportToExcel", "XLS", 2182, 2183},
        {"TKVRExportToLotus", "WK1", 2184, 2185}, {"TKVRExportToQuattroPro", "WQ1", 2186, 2187},
        {"TKVRExportToRTF", "RTF", 2188, 2189},  {"TKVRExportToPDF", "PDF", 2190, 2191},
        {"TKVRExportToTIFF", "TIFF", 2194, 2195},
    };
    const auto& records = RegisteredExports();
    // Fatal on a mismatch, because the loop indexes the records by the expected table's length.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TExpected& e = expected[i];
        SCOPED_TRACE(e.ClassName);
        EXPECT_EQ(records[i].ClassName, e.ClassName);
        EXPECT_EQ(records[i].Extension, e.Extension);
        EXPECT_EQ(records[i].DescriptionId, e.DescriptionId);
        EXPECT_EQ(records[i].FilterId, e.FilterId);
        // Built-in records carry only the ids; their texts stay empty.
        EXPECT_TRUE(records[i].Description.isEmpty());
        EXPECT_TRUE(records[i].Filter.isEmpty());
        EXPECT_FALSE(records[i].SmallIconName.isEmpty());
        // Made by name as that very class, not a base or a sibling.
        auto made = CreateExport(QString::fromLatin1(e.ClassName));
        // Must come before typeid, which throws on a dereferenced null pointer.
        ASSERT_NE(made, nullptr);
        const std::string mangled = typeid(*made).name();
        const std::string name = e.ClassName;
        // An Itanium-style mangled name puts the length before the class name and closes the
        // namespace with E, so TKVRExportToText ends in "16TKVRExportToTextE". The length rules
        // out a longer class name that merely ends the same way.
        EXPECT_TRUE(mangled.ends_with(std::to_string(name.size()) + name + "E")) << mangled;
    }
    EXPECT_EQ(records[0].SmallIconName, "text-plain");
    EXPECT_EQ(CreateExport(QStringLiteral("TNoSuchExport")), nullptr);
}

TEST(ReportExportRegistry, RegisterReplacesUnregisterRemovesEmptyNameIgnored) {
    const std::size_t before = RegisteredExports().size();
    auto probe = [] { return std::make_unique<TProbe>(); };
    RegisterExport(QStringLiteral("TProbe"), probe, QStringLiteral("PRB"), 1, QStringLiteral("Probe"), 2, {});
    // Same name with new ids: the count grows by one, not two, and the last record must hold 3
    // instead of 1.
    RegisterExport(QStringLiteral("TProbe"), probe, QStringLiteral("PRB"), 3, QStringLiteral("Probe"), 4, {});
    ASSERT_EQ(RegisteredExports().size(), before + 1);
    EXPECT_EQ(RegisteredExports().back().DescriptionId, 3);
    EXPECT_NE(CreateExport(QStringLiteral("TProbe")), nullptr);
    // The maker is a working one, so the count below stays at before + 1 although an object could
    // be made.
    RegisterExport(QString(), probe, QStringLiteral("X"), 0, {}, 0, {});
    EXPECT_EQ(RegisteredExports().size(), before + 1);
    UnregisterExport(QStringLiteral("TProbe"));
    EXPECT_EQ(RegisteredExports().size(), before);
    EXPECT_EQ(CreateExport(QStringLiteral("TProbe")), nullptr);
}

TEST(ReportExportRegistry, BaseKeepsTheContractState) {
    TProbe exporter;
    EXPECT_EQ(exporter.PageWidth + exporter.PageHeight + exporter.OutputWidth + exporter.OutputHeight, 0);
    // Set to nonzero values first, so that the zeros found afterwards can only come from Save.
    exporter.OffsetX = 600;
    exporter.OffsetY = 800;
    exporter.Save("unused");
    EXPECT_EQ(exporter.OffsetX, 0);
    EXPECT_EQ(exporter.OffsetY, 0);
    TKVProperty properties{QStringLiteral("Ann"), QStringLiteral("Sales"), QStringLiteral("Q3"),
                           QStringLiteral("totals"), {QStringLiteral("line 1"), QStringLiteral("line 2")}};
    exporter.SetProperties(properties);
    // Changes the caller's list to three lines after the hand-over; the exporter must still hold
    // two.
    properties.Comments.append(QStringLiteral("later"));
    EXPECT_EQ(exporter.Properties().Comments.size(), 2);
    EXPECT_EQ(exporter.Properties().Author, "Ann");
    EXPECT_EQ(TKVRExport::GetVersionText(), "Vorlane Metafile export 1.95");
}

} // namespace
} // namespace tavix::report
