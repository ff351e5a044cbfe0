// Index files beside dBase and FoxPro tables: each tag listed with its name
// and key, a table ordered by a key made of its fields, and damaged or looping
// files read no further than they can be.

#include "platform/access/bde/IndexFile.h"
#include "platform/access/bde/TableFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace tavix::access::bde;
using tavix::test::ScratchFolder;

namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
}
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
void PutText(std::string& b, size_t at, const std::string& s) { b.replace(at, s.size(), s); }

// Tags "NAME" (key NAME) and "CITYNAME" (key UPPER(CITY)+NAME), headers on pages 2 and 3.
std::string Mdx() {
    std::string b(2048, '\0');
    b[0] = 2;
    b[26] = 32;
    Put16(b, 28, 2);
    const char* names[] = {"NAME", "CITYNAME"};
    const char* keys[] = {"NAME", "UPPER(CITY)+NAME"};
    for (size_t i = 0; i < 2; ++i) {
        Put32(b, 544 + 32 * i, uint32_t(2 + i));
        PutText(b, 544 + 32 * i + 4, names[i]);
        PutText(b, (2 + i) * 512 + 24, keys[i]);
    }
    return b;
}

// The tag B-tree: one leaf at 1024 holding "CITY" and "NAME" (ten-byte keys,
// trailing blanks counted, not stored), their headers at 1536 and 2560.
std::string Cdx(uint32_t rightSibling = 0xffffffffu) {
    std::string b(3584, '\0');
    Put32(b, 0, 1024);
    Put16(b, 12, 10);
    const size_t node = 1024;
    Put16(b, node, 3);   // root and leaf
    Put16(b, node + 2, 2);
    Put32(b, node + 4, 0xffffffffu);
    Put32(b, node + 8, rightSibling);
    Put32(b, node + 14, 0xffff);
    b[node + 18] = 0x0f;
    b[node + 19] = 0x0f;
    b[node + 20] = 16;
    b[node + 21] = 4;
    b[node + 22] = 4;
    b[node + 23] = 4;
    const char* names[] = {"CITY", "NAME"};
    const uint32_t headers[] = {1536, 2560};
    const char* keys[] = {"UPPER(CITY)", "NAME"};
    size_t tail = node + 512;
    for (size_t i = 0; i < 2; ++i) {
        Put32(b, node + 24 + 4 * i, headers[i] | (0u << 16) | (6u << 20));   // no shared bytes, six trailing blanks
        tail -= 4;
        PutText(b, tail, names[i]);
        PutText(b, headers[i] + 512, keys[i]);
        Put16(b, headers[i] + 510, uint16_t(std::string(keys[i]).size() + 1));
    }
    return b;
}

std::vector<std::pair<std::string, std::string>> Tags(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& t : ReadIndexTags(file)) out.emplace_back(t.Name, t.Key);
    return out;
}

using TagList = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(AccessBdeIndexFile, TagsAndKeysOfTheFourKinds) {
    ScratchFolder folder;
    std::string ndx(512, '\0'), idx(512, '\0');
    PutText(ndx, 24, "NAME+CITY");
    PutText(idx, 16, "DTOS(BORN)");
    struct Case {
        const char* file;
        std::string bytes;
        TagList tags;
    } cases[] = {
        {"A.MDX", Mdx(), {{"NAME", "NAME"}, {"CITYNAME", "UPPER(CITY)+NAME"}}},
        {"A.CDX", Cdx(), {{"CITY", "UPPER(CITY)"}, {"NAME", "NAME"}}},
        {"A.NDX", ndx, {{"A.NDX", "NAME+CITY"}}},
        {"A.IDX", idx, {{"A.IDX", "DTOS(BORN)"}}},
        // A leaf naming itself as its right sibling is read once.
        {"LOOP.CDX", Cdx(1024), {{"CITY", "UPPER(CITY)"}, {"NAME", "NAME"}}},
        // Cut short: the tag table, the leaf, the tag headers; nothing past the end.
        {"CUT.MDX", Mdx().substr(0, 1100), {{"NAME", "NAME"}, {"CITYNAME", ""}}},
        {"CUTKEY.MDX", Mdx().substr(0, 1536 + 24 + 5), {{"NAME", "NAME"}, {"CITYNAME", ""}}},
        {"CUT.CDX", Cdx().substr(0, 1300), {}},
        {"CUT2.CDX", Cdx().substr(0, 2000), {{"CITY", ""}, {"NAME", ""}}},
        {"EMPTY.MDX", "", {}},
        {"CUT.NDX", ndx.substr(0, 10), {{"CUT.NDX", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Tags(folder.Write(c.file, c.bytes)), c.tags);
    }
    // Entry sizes that would shift past the integer, counts past the node: refused quietly.
    std::string bad = Cdx();
    bad[1024 + 21] = 60;
    EXPECT_EQ(Tags(folder.Write("SHIFT.CDX", bad)), TagList{});
    bad = Cdx();
    Put16(bad, 1024 + 2, 500);
    EXPECT_EQ(Tags(folder.Write("COUNT.CDX", bad)), TagList{});
}

TEST(AccessBdeIndexFile, ATableListsItsTagsAndOrdersByAKeyOfFields) {
    ScratchFolder folder;
    TDbfFile::Create(folder.File("CUST.DBF"), TDbfKind::FoxPro, {{"NAME", 'C', 10, 0, false}, {"CITY", 'C', 10, 0, false}},
                     1252);
    {
        auto f = TDbfFile::Open(folder.File("CUST.DBF"), false);
        f->Append({std::string("cole"), std::string("Rome")});
        f->Append({std::string("adams"), std::string("Oslo")});
        f->Append({std::string("baker"), std::string("Bern")});
    }
    folder.Write("CUST.CDX", Cdx());
    TSession session;
    TDatabase db(session);
    db.DatabaseName = folder.Path();
    db.AliasFileName = folder.File("none.ini");
    TTableFile t(db);
    t.TableName = "CUST.DBF";
    t.IndexName = "name";
    t.Open();
    ASSERT_EQ(t.IndexDefs().size(), 2u);
    EXPECT_EQ(t.IndexDefs()[1].Name, "NAME");
    EXPECT_EQ(t.IndexDefs()[1].Fields, "NAME");
    EXPECT_EQ(t.IndexDefs()[1].File, "CUST.CDX");
    EXPECT_EQ(t.ReadOnlyReason(),
              "Table 'CUST.DBF' has the index file 'CUST.CDX', which is not kept up to date here, so the table is "
              "read-only");
    EXPECT_EQ(t.Order(), (std::vector<uint32_t>{1, 2, 0}));
    t.IndexName = "CITY";   // UPPER(CITY): an expression, not fields
    EXPECT_THROW(t.Order(), EDbfError);
    t.IndexName = "NONE";
    EXPECT_THROW(t.Order(), EDbfError);
    t.IndexFieldNames = "CITY";   // fields win over the index
    EXPECT_EQ(t.Order(), (std::vector<uint32_t>{2, 1, 0}));
}
