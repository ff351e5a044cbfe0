// The map reader: the layout's look-up rules on a small hand-written map, and
// agreement with addr2line on the probe program and on the tavix executable,
// whose maps the build wrote.
#include "app/log/MapFile.h"
#include "support/BuildPaths.h"

#include "AppLogSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavix::app;
using namespace applog_test;

namespace {

const char* const SmallMap =
    " Start         Length     Name                   Class\n"
    " 0001:00001000 00000200H .text                   CODE\n"
    "\n"
    "\n"
    "Detailed map of segments\n"
    "\n"
    " 0001:00001000 00000100 C=CODE     S=.text    G=(none)   M=MainUnit ACBP=A9\n"
    " garbage line without fields\n"
    " 0001:00001100 00000100 C=CODE     S=.text    G=(none)   M=Unit ACBP=A9\n"
    "\n"
    "\n"
    "  Address         Publics by Name\n"
    "\n"
    " 0001:00001000       MainUnit.First\n"
    "\n"
    "\n"
    "  Address         Publics by Value\n"
    "\n"
    "\n"
    " 0001:00001000       MainUnit.First\n"
    " 0001:0000ZZZZ       Unreadable\n"
    " 0001:00001040       MainUnit.Second\n"
    " 0001:00001100       Unit.Third\n"
    "\n"
    "Line numbers for MainUnit(MainUnit.pas) segment .text\n"
    "\n"
    "    10 0001:00001000    11 0001:00001008    12 0001:00001010    14 0001:00001040\n"
    "    15 0001:00001050\n"
    "\n"
    "Line numbers for Unit(Unit.pas) segment .text\n"
    "\n"
    "    20 0001:00001100    21 0001:00001110\n";

struct LookupCase {
    std::uint32_t offset;
    const char* unit;
    const char* procedure;
    std::uint32_t line;
};

class AppLogMapFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("small.map");
        WriteFile(path, SmallMap);
        map.SetFileName(path.toStdString());
        map.SetCodeBase(0x400000);
    }
    void Lookup(std::uint32_t offset) { map.Lookup(reinterpret_cast<const void*>(std::uintptr_t{0x400000} + offset)); }

    QTemporaryDir dir;
    QString path;
    TKVMapFile map;
};

TEST_F(AppLogMapFile, LooksUpUnitProcedureAndLine)
{
    const LookupCase cases[] = {
        {0x1000, "MainUnit", "MainUnit.First", 10},   // exactly at a symbol and a line entry
        {0x100C, "MainUnit", "MainUnit.First", 11},   // inside a symbol, between entries
        {0x1040, "MainUnit", "MainUnit.Second", 14},  // exactly at the second symbol
        {0x1050, "MainUnit", "MainUnit.Second", 15},  // the unit's last entry, matched exactly
        {0x1060, "MainUnit", "MainUnit.Second", 0},   // after the unit's last entry: no line
        {0x0FFF, "", "", 0},                          // before every segment and symbol
        // "Unit" is part of "MainUnit": the first section whose header contains
        // it is MainUnit's, which has no entry at or after this offset; and no
        // public lies at or after it, so no procedure is named either.
        {0x1108, "Unit", "", 0},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.offset);
        Lookup(c.offset);
        EXPECT_TRUE(map.Found());
        EXPECT_EQ(map.Offset(), c.offset);
        EXPECT_EQ(map.UnitName(), c.unit);
        EXPECT_EQ(map.ProcedureName(), c.procedure);
        EXPECT_EQ(map.LineNumber(), c.line);
    }
}

TEST_F(AppLogMapFile, NoAddressOrNoFileFindsNothing)
{
    Lookup(0x1000);
    map.Lookup(nullptr);
    EXPECT_FALSE(map.Found());
    EXPECT_EQ(map.UnitName(), "");
    EXPECT_EQ(map.ProcedureName(), "");

    map.SetFileName(dir.filePath("missing.map").toStdString());
    Lookup(0x1000);
    EXPECT_TRUE(map.Found());
    EXPECT_TRUE(map.Loaded());
    EXPECT_EQ(map.UnitName(), "");
    EXPECT_EQ(map.ProcedureName(), "");
    EXPECT_EQ(map.LineNumber(), 0u);
}

TEST_F(AppLogMapFile, MissingSectionsLeaveLaterListsEmpty)
{
    WriteFile(path, "Detailed map of segments\n\n"
                    " 0001:00001000 00000100 C=CODE     S=.text    G=(none)   M=OnlyUnit ACBP=A9\n");
    map.SetFileName(dir.filePath("other.map").toStdString());
    map.SetFileName(path.toStdString());
    Lookup(0x1010);
    EXPECT_EQ(map.UnitName(), "OnlyUnit");
    EXPECT_EQ(map.ProcedureName(), "");
    EXPECT_EQ(map.LineNumber(), 0u);
}

TEST_F(AppLogMapFile, ANewFileNameIsReadOnTheNextLookup)
{
    Lookup(0x1000);
    const QString second = dir.filePath("second.map");
    std::string text = SmallMap;
    text.replace(text.find("M=MainUnit"), 10, "M=Renamed ");
    WriteFile(second, text);

    map.SetFileName(path.toStdString());  // the same name: the loaded lists stay
    EXPECT_TRUE(map.Loaded());
    map.SetFileName(second.toStdString());
    EXPECT_FALSE(map.Loaded());
    Lookup(0x1000);
    EXPECT_EQ(map.UnitName(), "Renamed");
}

// The map of a real executable against addr2line and nm on the same file.
void ExpectAgreementWithAddr2Line(const QString& executable, const std::vector<std::uint32_t>& offsets)
{
    const QString mapPath = QFileInfo(executable).path() + "/" + QFileInfo(executable).completeBaseName() + ".map";
    ASSERT_TRUE(QFileInfo::exists(mapPath)) << mapPath.toStdString() << " was not written by the build";
    TKVMapFile map;
    map.SetFileName(mapPath.toStdString());
    map.SetCodeBase(0);
    std::vector<SourceLocation> expected = Addr2Line(executable, offsets);
    ASSERT_EQ(expected.size(), offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // addr2line answering a long list now and then loses the file of an
        // address in a function many units carry (it settles on a unit whose
        // copy the linker dropped); asked alone it finds it.
        if (expected[i].file == "??") {
            const std::vector<SourceLocation> alone = Addr2Line(executable, {offsets[i]});
            if (alone.size() == 1)
                expected[i] = alone.front();
        }
        map.Lookup(reinterpret_cast<const void*>(std::uintptr_t{offsets[i]}));
        EXPECT_EQ(map.LineNumber(), expected[i].line)
            << "offset " << std::hex << offsets[i] << " in " << expected[i].file << " (" << expected[i].function << ")";
    }
}

TEST(AppLogMapFileBuilt, ProbeLookupsAgreeWithAddr2Line)
{
    const QString probe = ProbePath();
    const std::vector<Symbol> symbols = CodeSymbols(probe);
    const auto target = std::find_if(symbols.begin(), symbols.end(),
                                     [](const Symbol& s) { return s.name == "ProbeMapTarget(int)"; });
    ASSERT_NE(target, symbols.end());
    ASSERT_GT(target->size, 8u);

    TKVMapFile map;
    map.SetFileName((QFileInfo(probe).path() + "/applog_probe.map").toStdString());
    map.SetCodeBase(0);
    const std::vector<SourceLocation> atStart = Addr2Line(probe, {target->address, target->address + 4});
    ASSERT_EQ(atStart.size(), 2u);
    for (std::uint32_t delta : {0u, 4u}) {
        SCOPED_TRACE(delta);
        map.Lookup(reinterpret_cast<const void*>(std::uintptr_t{target->address + delta}));
        // Exactly at the symbol, and inside it: both name the symbol, as addr2line does.
        EXPECT_EQ(map.ProcedureName(), "ProbeMapTarget(int)");
        EXPECT_EQ(map.ProcedureName(), atStart[delta ? 1 : 0].function);
        EXPECT_EQ(map.UnitName(), "tests/app/app_log/probe/LogProbe");
    }
    // Every byte of the function: the line agrees with addr2line's.
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t offset = target->address; offset < target->address + target->size; ++offset)
        offsets.push_back(offset);
    ExpectAgreementWithAddr2Line(probe, offsets);
}

TEST(AppLogMapFileBuilt, AfterTheLastLineEntryThereIsNoLine)
{
    // The highest code with line information ends where the last segment ends.
    const QString probe = ProbePath();
    const std::string text = ReadFile(QFileInfo(probe).path() + "/applog_probe.map");
    std::uint32_t end = 0;
    std::string lastUnit;
    std::size_t at = 0;
    while ((at = text.find(" C=CODE", at)) != std::string::npos) {
        const std::size_t lineStart = text.rfind('\n', at) + 1;
        const std::uint32_t start = static_cast<std::uint32_t>(std::stoul(text.substr(lineStart + 6, 8), nullptr, 16));
        const std::uint32_t length = static_cast<std::uint32_t>(std::stoul(text.substr(lineStart + 15, 8), nullptr, 16));
        if (start + length > end) {
            end = start + length;
            const std::size_t module = text.find("M=", at) + 2;
            lastUnit = text.substr(module, text.find(" ACBP=", module) - module);
        }
        ++at;
    }
    ASSERT_GT(end, 0u);
    TKVMapFile map;
    map.SetFileName((QFileInfo(probe).path() + "/applog_probe.map").toStdString());
    map.SetCodeBase(0);
    map.Lookup(reinterpret_cast<const void*>(std::uintptr_t{end + 2}));
    EXPECT_EQ(map.UnitName(), lastUnit);
    EXPECT_EQ(map.LineNumber(), 0u);
    ExpectAgreementWithAddr2Line(probe, {end + 2, end - 1});
}

TEST(AppLogMapFileBuilt, TavixLookupsAgreeWithAddr2Line)
{
    const QString tavix = QString::fromStdString(tavix::test::BuiltProgram("tavix"));
    const std::vector<Symbol> symbols = CodeSymbols(tavix);
    ASSERT_GT(symbols.size(), 100u);
    // A spread of functions over the whole executable: start, middle and last byte.
    std::vector<std::uint32_t> offsets;
    const std::size_t step = std::max<std::size_t>(1, symbols.size() / 300);
    for (std::size_t i = 0; i < symbols.size(); i += step) {
        const Symbol& s = symbols[i];
        if (s.size == 0)
            continue;
        offsets.push_back(s.address);
        offsets.push_back(s.address + s.size / 2);
        offsets.push_back(s.address + s.size - 1);
    }
    // And addresses spread evenly over all the code, wherever they fall.
    const auto [lowest, highest] = std::minmax_element(symbols.begin(), symbols.end(),
        [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    for (std::uint32_t offset = lowest->address; offset < highest->address;
         offset += std::max<std::uint32_t>(1, (highest->address - lowest->address) / 1500))
        offsets.push_back(offset);
    ExpectAgreementWithAddr2Line(tavix, offsets);

    // At a function's first byte the procedure is one of the names nm gives that address.
    TKVMapFile map;
    map.SetFileName((QFileInfo(tavix).path() + "/tavix.map").toStdString());
    map.SetCodeBase(0);
    for (std::size_t i = 0; i < symbols.size(); i += step) {
        map.Lookup(reinterpret_cast<const void*>(std::uintptr_t{symbols[i].address}));
        const bool named = std::any_of(symbols.begin(), symbols.end(), [&](const Symbol& s) {
            return s.address == symbols[i].address && s.name == map.ProcedureName();
        });
        EXPECT_TRUE(named) << symbols[i].name << " at " << std::hex << symbols[i].address << " looked up as "
                           << map.ProcedureName();
    }
}

} // namespace
