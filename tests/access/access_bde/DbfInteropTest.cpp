// dBase and FoxPro tables against an independent writer (python3-dbf) and an
// independent reader (python3-dbfread): the same cells both ways, code pages,
// NULL marks and deleted records included.

#include "platform/access/bde/DbfFile.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavix::access::bde;
using tavix::test::RunPython;
using tavix::test::ScratchFolder;

namespace {

// Runs Python scripts and compares their tables and output with what TDbfFile reads and writes.
// Two tests start from the tables this script makes: one reads them cell by cell, the other edits
// one and has python3-dbf list it again. A third creates tables here and has dbfread list them,
// and the last checks that text which does not fit is refused. Cells travel as optional strings,
// with dates as YYYYMMDD, logicals as T or F, and nullopt for a blank or NULL cell.
const char* kWriteTables = R"PY(
import sys, warnings, datetime
warnings.simplefilter('ignore')
import dbf
folder = sys.argv[1]
t = dbf.Table(folder + '/fp.dbf', 'name C(20); amount N(10,2); rate F(12,4); born D; ok L; note M',
              dbf_type='fp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('Zo\u00eb', 12.5, 3.25, datetime.date(1999, 12, 31), True, 'memo \u00fc text ' * 60))
t.append(('Bob', -3, 0, None, False, ''))
t.close()
t = dbf.Table(folder + '/vfp.dbf', 'name C(20) null; amount N(10,2) null; born D null; ok L null; note M null',
              dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('Ann', 1.5, datetime.date(2001, 2, 3), True, 'x'))
t.append((dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null))
t.close()
t = dbf.Table(folder + '/d3.dbf', 'name C(20); amount N(10,2); born D; ok L; note M',
              dbf_type='db3', codepage='cp866')
t.open(dbf.READ_WRITE)
t.append(('\u041f\u0440\u0438\u0432\u0435\u0442', 7, datetime.date(1850, 6, 1), False, '\u0434\u043b\u0438\u043d\u043d\u044b\u0439'))
t.close()
)PY";

// One cell and the text Get() must give for it. Numbers that have a value are left to Num() below,
// as their text may be padded or carry extra zeros.
struct Expected {
    const char* table;
    uint32_t record;
    const char* field;
    std::optional<std::string> value;
};

// A missing cell becomes -999999, which none of the expected amounts equals, so it fails the
// comparison instead of passing as zero.
double Num(const TDbfValue& v) { return v ? std::strtod(v->c_str(), nullptr) : -999999; }

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

} // namespace

TEST(AccessBdeInterop, TablesWrittenByTheIndependentWriterReadEqual) {
    ScratchFolder folder;
    auto run = RunPython({"-c", kWriteTables, folder.Path()});
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;

    // Expected text is Unicode whatever the table's code page, so the cp866 table is compared with
    // plain Cyrillic literals. The long memo is 60 times 12 characters, 720 in all.
    const Expected cases[] = {
        {"fp.dbf", 0, "NAME", "Zo\u00eb"},
        {"fp.dbf", 0, "BORN", "19991231"},
        {"fp.dbf", 0, "OK", "T"},
        {"fp.dbf", 0, "NOTE", Repeat("memo \u00fc text ", 60)},
        {"fp.dbf", 1, "NAME", "Bob"},
        {"fp.dbf", 1, "BORN", std::nullopt},
        {"fp.dbf", 1, "OK", "F"},
        {"vfp.dbf", 0, "NAME", "Ann"},
        {"vfp.dbf", 0, "BORN", "20010203"},
        {"vfp.dbf", 0, "OK", "T"},
        {"vfp.dbf", 0, "NOTE", "x"},
        {"vfp.dbf", 1, "NAME", std::nullopt},
        {"vfp.dbf", 1, "AMOUNT", std::nullopt},
        {"vfp.dbf", 1, "BORN", std::nullopt},
        {"vfp.dbf", 1, "OK", std::nullopt},
        {"vfp.dbf", 1, "NOTE", std::nullopt},
        {"d3.dbf", 0, "NAME", "\u041f\u0440\u0438\u0432\u0435\u0442"},
        {"d3.dbf", 0, "BORN", "18500601"},
        {"d3.dbf", 0, "OK", "F"},
        {"d3.dbf", 0, "NOTE", "\u0434\u043b\u0438\u043d\u043d\u044b\u0439"},
    };
    for (const auto& c : cases) {
        auto t = TDbfFile::Open(folder.File(c.table), true);
        int f = t->FieldIndex(c.field);
        // Stops here if the field is not found, so Get() is not called with a negative index.
        ASSERT_GE(f, 0) << c.table << " " << c.field;
        TDbfValue v = t->Get(c.record, f);
        EXPECT_EQ(v, c.value) << c.table << " record " << c.record << " " << c.field;
    }
    auto fp = TDbfFile::Open(folder.File("fp.dbf"), true);
    // Open() is told only the name and the mode, so the kind has to be worked out from the file.
    EXPECT_EQ(fp->Kind(), TDbfKind::FoxPro);
    EXPECT_DOUBLE_EQ(Num(fp->Get(0, fp->FieldIndex("AMOUNT"))), 12.5);
    EXPECT_DOUBLE_EQ(Num(fp->Get(0, fp->FieldIndex("RATE"))), 3.25);
    EXPECT_DOUBLE_EQ(Num(fp->Get(1, fp->FieldIndex("AMOUNT"))), -3);
    auto vfp = TDbfFile::Open(folder.File("vfp.dbf"), true);
    EXPECT_EQ(vfp->Kind(), TDbfKind::VisualFoxPro);
    EXPECT_DOUBLE_EQ(Num(vfp->Get(0, vfp->FieldIndex("AMOUNT"))), 1.5);
    auto d3 = TDbfFile::Open(folder.File("d3.dbf"), true);
    // The code page too is read from the file: the script wrote it as cp866 and nothing here
    // repeats it.
    EXPECT_EQ(d3->CodePage(), 866);
    EXPECT_DOUBLE_EQ(Num(d3->Get(0, d3->FieldIndex("AMOUNT"))), 7);
}

// Covers NULL marks in both directions: a value put into a NULL cell must clear its mark, and
// nullopt must set one.
TEST(AccessBdeInterop, EditsToTheIndependentWritersTablesReadBackThere) {
    ScratchFolder folder;
    auto run = RunPython({"-c", kWriteTables, folder.Path()});
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    {
        auto t = TDbfFile::Open(folder.File("vfp.dbf"), false);
        // Record 1 was all NULL; only NAME gets a value, so its other four cells must still read
        // as null.
        t->Put(1, t->FieldIndex("NAME"), std::string("Neu"));
        t->Put(0, t->FieldIndex("AMOUNT"), std::nullopt);
        // The old memo was the single letter x, so the new text also tests replacing a memo by a
        // longer one.
        t->Put(0, t->FieldIndex("NOTE"), std::string("longer memo \u00e9"));
        // Values go in field order: name, amount, born, ok, note.
        t->Append({std::string("Cy"), std::string("2.25"), std::nullopt, std::string("F"), std::nullopt});
        t->Close();
    }
    // Both None and dbf.Null become JSON null, character cells lose their padding, and other
    // values are turned into text, so a date prints as 2001-02-03 and a logical as True or False.
    const char* read = R"PY(
import sys, json, warnings
warnings.simplefilter('ignore')
import dbf
t = dbf.Table(sys.argv[1])
t.open()
rows = [[None if v is None or v is dbf.Null else (v.strip() if isinstance(v, str) else str(v)) for v in r] for r in t]
print(json.dumps(rows, ensure_ascii=False))
)PY";
    auto back = RunPython({"-c", read, folder.File("vfp.dbf")});
    ASSERT_TRUE(back.Succeeded()) << back.ErrorOutput;
    EXPECT_EQ(back.Output,
              "[[\"Ann\", null, \"2001-02-03\", \"True\", \"longer memo \u00e9\"], "
              "[\"Neu\", null, null, null, null], "
              "[\"Cy\", \"2.25\", null, \"False\", null]]\n");
}

namespace {

// Strict decoding makes the script fail on a byte the codec does not know, instead of replacing
// it. Live and deleted rows are listed apart, so a wrong deletion mark moves a row to the other
// list.
const char* kReadAll = R"PY(
import sys, json, dbfread
t = dbfread.DBF(sys.argv[1], encoding=sys.argv[2], char_decode_errors='strict', load=True)
out = {'records': [[None if v is None else str(v) for v in r.values()] for r in t.records],
       'deleted': [[None if v is None else str(v) for v in r.values()] for r in t.deleted]}
print(json.dumps(out, ensure_ascii=False))
)PY";

// One table to create. The codec must name the same code page as the number, since the reader is
// told the encoding rather than left to find it.
struct OursCase {
    TDbfKind kind;
    int codePage;
    const char* name;
    const char* text;
    const char* pyCodec;
};

} // namespace

TEST(AccessBdeInterop, OurTablesReadEqualByTheIndependentReader) {
    const OursCase cases[] = {
        {TDbfKind::dBase3, 1252, "d3_1252.dbf", "Caf\u00e9 \u00e0 la cr\u00e8me \u20ac", "cp1252"},
        {TDbfKind::dBase3, 866, "d3_866.dbf", "\u0421\u044a\u0435\u0448\u044c \u0436\u0435", "cp866"},
        {TDbfKind::dBase4, 1252, "d4.dbf", "Stra\u00dfe", "cp1252"},
        {TDbfKind::FoxPro, 866, "fp_866.dbf", "\u0451\u043b\u043a\u0430", "cp866"},
        {TDbfKind::VisualFoxPro, 1252, "vfp.dbf", "na\u00efve", "cp1252"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        std::string name = folder.File(c.name);
        std::vector<TDbfField> fields = {
            {"NAME", 'C', 30, 0, false}, {"QTY", 'N', 8, 2, false}, {"WHEN", 'D', 8, 0, false},
            {"OK", 'L', 1, 0, false},    {"NOTE", 'M', 10, 0, false},
        };
        TDbfFile::Create(name, c.kind, fields, c.codePage);
        {
            auto t = TDbfFile::Open(name, false);
            // The memo is the sample text plus 200 times 5 characters, so it is over 1000
            // characters long and does not fit in one 512-byte block. The date is a leap day.
            t->Append({std::string(c.text), std::string("12.50"), std::string("20240229"), std::string("T"),
                       std::string(c.text) + Repeat(" memo", 200)});
            t->Append({std::string("gone"), std::string("-1.00"), std::string("19000101"), std::string("F"),
                       std::string("deleted memo")});
            t->Append({std::string("kept"), std::nullopt, std::nullopt, std::string("F"), std::nullopt});
            // Record 1 is the row named gone; it is marked but stays in the file, so the reader
            // must list it under deleted.
            t->SetDeleted(1, true);
            t->Close();
        }
        auto run = RunPython({"-c", kReadAll, name, c.pyCodec});
        ASSERT_TRUE(run.Succeeded()) << c.name << ": " << run.ErrorOutput;
        std::string memo = std::string(c.text) + Repeat(" memo", 200);
        // The reader turns cells into Python values, so 12.50 comes back as 12.5, -1.00 as -1.0
        // and 20240229 as 2024-02-29.
        std::string expected = "{\"records\": [[\"" + std::string(c.text) + "\", \"12.5\", \"2024-02-29\", \"True\", \"" +
                               memo + "\"], [\"kept\", \"None\", \"None\", \"False\", \"None\"]], " +
                               "\"deleted\": [[\"gone\", \"-1.0\", \"1900-01-01\", \"False\", \"deleted memo\"]]}\n";
        // dbfread gives an empty memo as None and a blank number as None.
        auto fix = [](std::string s) {
            // Each pass swaps one quoted None for a bare null and searches again from the start;
            // it ends because the new text never matches. The row named kept has three of them.
            for (std::string::size_type at; (at = s.find("\"None\"")) != std::string::npos;)
                s.replace(at, 6, "null");
            return s;
        };
        EXPECT_EQ(run.Output, fix(expected)) << c.name;
        // The same file is read back by TDbfFile as well, so writer and reader must agree with
        // each other and not only with dbfread.
        auto t = TDbfFile::Open(name, true);
        EXPECT_EQ(t->Get(0, 0), std::optional<std::string>(c.text)) << c.name;
        EXPECT_EQ(t->Get(0, 4), std::optional<std::string>(memo)) << c.name;
        EXPECT_TRUE(t->IsDeleted(1));
    }
}

TEST(AccessBdeInterop, TextTheCodePageCannotHoldIsRefused) {
    ScratchFolder folder;
    std::string name = folder.File("t.dbf");
    TDbfFile::Create(name, TDbfKind::dBase3, {{"NAME", 'C', 20, 0, false}, {"NOTE", 'M', 10, 0, false}}, 1252);
    auto t = TDbfFile::Open(name, false);
    // Code page 1252 has no Cyrillic letters, so the text is refused rather than stored with
    // substitutes.
    EXPECT_THROW(t->Append({std::string("\u041f\u0440\u0438"), std::nullopt}), EDbfError);
    // Here the name is fine and only the memo fails; the count below shows that no half-written
    // record is left.
    EXPECT_THROW(t->Append({std::string("ok"), std::string("\u0436")}), EDbfError);
    EXPECT_EQ(t->RecordCount(), 0u);
    // 21 characters for a field of 20: too long is an error, not a silent cut.
    EXPECT_THROW(t->Append({std::string(21, 'x'), std::nullopt}), EDbfError);
}
