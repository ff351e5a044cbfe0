// Every LDIF entry has a name of its own: the LDAP library's parser reads
// one distinct, non-empty name per entry, taken from the entry's first
// value, also when that value holds the characters a name must escape.
#include "export/export_markup/MarkupFixture.h"

#include "export/KVE2LDIF.h"

#include <QJsonArray>

namespace tavix::exporter::test {
namespace {

// Each entry's name taken apart: [[type, value], ...].
const char* kNames = R"(
import json, sys, ldif, ldap.dn
with open(sys.argv[1], 'rb') as f:
    parser = ldif.LDIFRecordList(f)
    parser.parse()
print(json.dumps([[[t, v] for rdn in ldap.dn.str2dn(dn) for t, v, _ in rdn] for dn, _ in parser.all_records]))
)";

TEST(WizardsEndToEndLdif, EveryEntryIsNamedByItsFirstValue)
{
    QTemporaryDir dir;
    tavix::db::TCachedDataSet data;
    data.FieldDefs().Add("cn", TFieldType::ftString, 40);
    data.FieldDefs().Add("l", TFieldType::ftString, 40);
    data.Open();
    const std::vector<std::string> names = {"Smith, John", "a+b=c", " #lead", "trail ", "Z\xC3\xBCrich", "x\"<>;\\"};
    for (const std::string& name : names)
        data.AppendRecord({Variant(name), Variant("Bern")});
    data.First();
    TKVExportToLDIF writer;
    Quiet(writer, data, dir.filePath("names.ldif"));
    writer.Execute();
    ASSERT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray entries = RunPythonJson(kNames, {dir.filePath("names.ldif")}).array();
    ASSERT_EQ(entries.size(), int(names.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonArray name = entries[i].toArray();
        ASSERT_EQ(name.size(), 1) << i;
        EXPECT_EQ(name[0].toArray()[0].toString(), "cn");
        EXPECT_EQ(name[0].toArray()[1].toString().toStdString(), names[std::size_t(i)]);
    }
}

} // namespace
} // namespace tavix::exporter::test
