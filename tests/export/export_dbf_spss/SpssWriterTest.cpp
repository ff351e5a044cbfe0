// The SPSS writer against pspp: the dictionary and the cases as pspp lists
// them, without a warning, and the compressed bytes of the values.
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2SPSS.h"
#include "platform/sys/DateTime.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;
using tavix::sys::EncodeTime;

// The script handed to Oracle along with a pspp command. The tests read three keys of its JSON
// answer: exit, messages and output.
constexpr const char* kOracle = "export_dbf_spss/table_oracle.py";

// Holds the seven-field table that four of the five tests share. The values sit on the edges of
// the format, so changing one usually means recalculating an expected command, offset or listing
// line below.
class ExportDbfSpssSpss : public SheetFixture {
protected:
    // Appends four records and rewinds. Ids 151, 152 and -100 are chosen around the one-byte
    // compression range: with a bias of 100 they would become 251, 252 and 0, and the last two of
    // those codes already mean end of file and padding.
    void Fill()
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("CustomerName", TFieldType::ftString, 30);
        data_.FieldDefs().Add("CustomerNumber", TFieldType::ftFloat);
        data_.FieldDefs().Add("Paid", TFieldType::ftBoolean);
        data_.FieldDefs().Add("Order Day", TFieldType::ftDate);
        data_.FieldDefs().Add("When", TFieldType::ftDateTime);
        data_.FieldDefs().Add("At", TFieldType::ftTime);
        data_.Open();
        data_.AppendRecord({Variant(151), Variant("abcdefghijklmnopqrst"), Variant(1.5), Variant(true),
                            Variant::FromDate(EncodeDate(2024, 2, 29)),
                            Variant::FromDate(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0)),
                            Variant::FromDate(EncodeTime(6, 30, 15, 0))});
        data_.AppendRecord({Variant(152), Variant("Caf\xC3\xA9"), Variant(-2.25), Variant(false),
                            Variant::FromDate(EncodeDate(1850, 1, 1)),
                            Variant::FromDate(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0)),
                            Variant::FromDate(EncodeTime(23, 59, 59, 0))});
        data_.AppendRecord({Variant(-100), Variant(""), Variant::Null(), Variant::Null(), Variant::Null(),
                            Variant::Null(), Variant::Null()});
        data_.AppendRecord({Variant::Null(), Variant("x"), Variant(0.0), Variant(true),
                            Variant::FromDate(EncodeDate(2000, 1, 1)), Variant::Null(), Variant::Null()});
        // Appending leaves the cursor on the last record; the rewind lets a writer start from the
        // first.
        data_.First();
    }
    // The order of the columns fixes the element numbers used in the byte test: Id is 0,
    // CustomerName 1 to 3, CustomerNumber 4, Paid 5, Order Day 6, When 7, At 8.
    std::unique_ptr<TKVExportToSPSS> Writer(const char* name)
    {
        auto writer = MakeWriter<TKVExportToSPSS>(name);
        AddColumns(*writer, {"Id", "CustomerName", "CustomerNumber", "Paid", "Order Day", "When", "At"});
        // Narrower than the field's 30, and exactly the length of the longest name in Fill. It
        // makes the variable A20, which takes three eight-byte segments; 30 bytes would take four
        // and shift the later elements.
        writer->Columns[1].Width = 20;
        return writer;
    }
    // Uses EXPECT because gtest's ASSERT macros need a void function. If the file cannot be opened
    // the result is an empty string, which the callers' later checks run into.
    std::string Bytes(const char* name) const
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
};

// The lines of one table ("Table: <title>") of pspp's CSV output.
std::vector<std::string> TableLines(const QString& output, const char* title)
{
    // Collects from the line after the title up to the next empty line; an unknown title gives an
    // empty vector. A quoted value holding a line break would be split over two entries, so such
    // values are looked for in the raw output instead.
    std::vector<std::string> lines;
    bool inside = false;
    for (const QString& line : output.split('\n')) {
        if (line == QString("Table: ") + title) {
            inside = true;
            continue;
        }
        if (inside && line.isEmpty())
            break;
        if (inside)
            lines.push_back(line.toStdString());
    }
    return lines;
}

// The data is filled for command 253 and stays empty for the others, whose meaning lies in the
// command byte itself.
struct Element {
    int command;
    std::string data;
};

// The compressed elements of the cases, decoded from the format: blocks of
// eight commands, each 253 followed by its eight bytes in the block's data.
std::vector<Element> Elements(const std::string& file, std::size_t start)
{
    std::vector<Element> elements;
    // The start must be the exact first byte of the compressed cases, since nothing in the stream
    // marks where a block begins.
    std::size_t at = start;
    while (at + 8 <= file.size()) {
        std::string commands = file.substr(at, 8);
        // The position moves past the eight commands before they are interpreted, because the raw
        // values follow the whole block. For commands 251, 253, 253 the first value is at block +
        // 8 and the second at block + 16.
        at += 8;
        for (char c : commands) {
            int command = static_cast<unsigned char>(c);
            // Zero is padding and yields no element, so the index of an element depends on real
            // values alone.
            if (command == 0)
                continue;
            Element element{command, {}};
            if (command == 253) {
                element.data = file.substr(at, 8);
                at += 8;
            }
            elements.push_back(element);
            // 252 ends the data. It is stored as an element too, which is why the expected counts
            // have a + 1.
            if (command == 252)
                return elements;
        }
    }
    return elements;
}

// Copies the bytes instead of casting the pointer, so alignment does not matter. Needs at least
// eight bytes, as a 253 element carries, and reads them in the host's byte order.
double AsDouble(const std::string& bytes)
{
    double value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::int32_t Int32At(const std::string& bytes, std::size_t at)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST_F(ExportDbfSpssSpss, PsppListsTheDictionaryAndTheCasesWithoutAWarning)
{
    Fill();
    auto writer = Writer("data.sav");
    writer->AddTitle = true; // only records are cases
    // Captions, blank row, header and footer are switched on together. Should one of them reach
    // the file, it would show up as an additional line in the Data List table, which is compared
    // whole.
    writer->Options.Include(TKVOption::soBlankRowAfterCaptions);
    writer->Header = QStringList{"not a case"};
    writer->Footer = QStringList{"not a case"};
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    QJsonObject listing = Oracle({"pspp", Path("data.sav")}, kOracle);
    EXPECT_EQ(listing["exit"].toInt(), 0);
    QString messages = listing["messages"].toString();
    EXPECT_FALSE(messages.contains("warning", Qt::CaseInsensitive)) << messages.toStdString();
    EXPECT_FALSE(messages.contains("error", Qt::CaseInsensitive)) << messages.toStdString();
    QString output = listing["output"].toString();
    // Names are lowercased, cut to eight characters and made unique: "Order Day" becomes order_da,
    // and CustomerNumber, whose first eight letters are taken by CustomerName, becomes custome1.
    const std::vector<std::string> dictionary = {
        "Name,Position,Measurement Level,Role,Width,Alignment,Print Format,Write Format",
        "id,1,Scale,Input,8,Right,F11.0,F11.0",
        "customer,2,Nominal,Input,20,Left,A20,A20",
        "custome1,3,Scale,Input,8,Right,F8.2,F8.2", // two long names sharing 8 letters kept apart
        "paid,4,Scale,Input,8,Right,F1.0,F1.0",
        "order_da,5,Scale,Input,8,Right,DATE11,DATE11",
        "when,6,Scale,Input,8,Right,DATETIME20.0,DATETIME20.0",
        "at,7,Scale,Input,8,Right,TIME8.0,TIME8.0",
    };
    EXPECT_EQ(TableLines(output, "Variables"), dictionary);
    // Nulls print as a dot, while the empty string of the third record prints as nothing. The
    // accented name is expected in UTF-8 although the file stores code page 1252.
    const std::vector<std::string> cases = {
        "id,customer,custome1,paid,order_da,when,at",
        "151,abcdefghijklmnopqrst,1.50,1,29-FEB-2024,29-FEB-2024 13:45:30,06:30:15",
        "152,Caf\xC3\xA9,-2.25,0,01-JAN-1850,31-DEC-1999 23:59:59,23:59:59",
        "-100,,.  ,.,.,.,.",
        ".,x,.00,1,01-JAN-2000,.,.",
    };
    EXPECT_EQ(TableLines(output, "Data List"), cases);
}

TEST_F(ExportDbfSpssSpss, ValuesTakeTheirCompressionCommands)
{
    Fill();
    auto writer = Writer("bytes.sav");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string file = Bytes("bytes.sav");
    // The file header is 176 bytes long; the assertion keeps the fixed offsets below inside the
    // string.
    ASSERT_GT(file.size(), 176u);
    EXPECT_EQ(file.substr(0, 4), "$FL2");
    EXPECT_EQ(Int32At(file, 68), 9); // elements per case: the 20-byte string takes three
    EXPECT_EQ(Int32At(file, 80), 4);
    EXPECT_EQ(AsDouble(file.substr(84, 8)), 100.0);
    // Seven variable records and two continuations, then the machine record
    // naming code page 1252 and the terminator.
    std::size_t machine = 176 + 9 * 32;
    EXPECT_EQ(Int32At(file, machine), 7);
    EXPECT_EQ(Int32At(file, machine + 4), 3);
    EXPECT_EQ(Int32At(file, machine + 44), 1252);
    EXPECT_EQ(Int32At(file, machine + 48), 999);
    // The machine record is 16 bytes of heading and eight integers, 48 in total; the terminator
    // 999 and its filler add 8. The cases therefore begin at 464 + 56 = 520.
    std::vector<Element> elements = Elements(file, machine + 56);
    // Must stop the test on failure, because the lambda below indexes without a bounds check.
    // Record 2, element 5 is entry 23 of 37.
    ASSERT_EQ(elements.size(), 4u * 9 + 1);
    auto at = [&](int record, int element) { return elements[std::size_t(record * 9 + element)]; };
    EXPECT_EQ(at(0, 0).command, 251); // 151 + bias
    EXPECT_EQ(at(1, 0).command, 253);
    EXPECT_EQ(AsDouble(at(1, 0).data), 152.0);
    EXPECT_EQ(at(2, 0).command, 253);
    EXPECT_EQ(AsDouble(at(2, 0).data), -100.0);
    EXPECT_EQ(at(3, 0).command, 255); // an empty number is system-missing
    EXPECT_EQ(at(0, 1).data + at(0, 2).data + at(0, 3).data, "abcdefghijklmnopqrst    ");
    for (int e : {1, 2, 3})
        EXPECT_EQ(at(2, e).command, 254) << e; // blank segments
    EXPECT_EQ(at(3, 1).data, "x       ");
    EXPECT_EQ(at(3, 2).command, 254);
    EXPECT_EQ(at(0, 5).command, 101); // Booleans as 1 and 0
    EXPECT_EQ(at(1, 5).command, 100);
    EXPECT_EQ(at(2, 5).command, 255);
    EXPECT_EQ(AsDouble(at(0, 8).data), 6 * 3600 + 30 * 60 + 15.0); // seconds since midnight
    // SPSS counts dates in seconds from 14 October 1582, so the difference in days is multiplied
    // by 86400.
    EXPECT_EQ(AsDouble(at(0, 6).data), (EncodeDate(2024, 2, 29) - EncodeDate(1582, 10, 14)) * 86400);
    EXPECT_EQ(elements.back().command, 252);
}

TEST_F(ExportDbfSpssSpss, NamesBecomeValidAndStringsStayWithinTheFormatsLimit)
{
    Fill();
    auto writer = MakeWriter<TKVExportToSPSS>("names.sav");
    for (const char* name : {"2nd value", "AND", "and", "a.b."}) {
        TKVEColumn& column = writer->Columns.Add();
        // A constant column takes its FieldName both as the text of its cells and as the source of
        // the variable name, so one string tests both.
        column.ColumnKind = TKVEColumnKind::ckConstant;
        column.FieldName = name;
        column.Width = 300;
    }
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    QJsonObject listing = Oracle({"pspp", Path("names.sav")}, kOracle);
    QString messages = listing["messages"].toString();
    EXPECT_FALSE(messages.contains("warning", Qt::CaseInsensitive)) << messages.toStdString();
    // A leading digit gets a v in front, then the name is cut: v2nd_val. AND is a reserved word
    // and gets an underscore; "and" then collides with and_ and becomes and_1. A final dot is
    // replaced by an underscore.
    const std::vector<std::string> dictionary = {
        "Name,Position,Measurement Level,Role,Width,Alignment,Print Format,Write Format",
        // pspp shows at most 32 characters of a string; the formats hold the
        // width, a long string past 255 bytes.
        "v2nd_val,1,Nominal,Input,32,Left,A300,A300",
        "and_,2,Nominal,Input,32,Left,A300,A300",
        "and_1,3,Nominal,Input,32,Left,A300,A300",
        "a.b_,4,Nominal,Input,32,Left,A300,A300",
    };
    EXPECT_EQ(TableLines(listing["output"].toString(), "Variables"), dictionary);
    std::vector<std::string> cases = TableLines(listing["output"].toString(), "Data List");
    // The line of names and four records.
    ASSERT_EQ(cases.size(), 5u);
    EXPECT_EQ(cases[1], "2nd value,AND,and,a.b.");
}

TEST_F(ExportDbfSpssSpss, HostileStringsComeBackInTheirOwnVariables)
{
    data_.FieldDefs().Add("Text", TFieldType::ftString, 40);
    data_.FieldDefs().Add("After", TFieldType::ftInteger);
    data_.Open();
    const std::vector<std::string> texts = {"say \"hi\"", "a;b,c|d", "x\r\ny", "=1+2", "<*/>", "12345678901234567890XYZ"};
    for (const std::string& text : texts)
        data_.AppendRecord({Variant(text), Variant(7)});
    data_.First();
    auto writer = MakeWriter<TKVExportToSPSS>("hostile.sav");
    AddColumns(*writer, {"Text", "After"}, 20);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string file = Bytes("hostile.sav");
    // Two variable records and two continuations before the machine record.
    std::vector<Element> elements = Elements(file, 176 + 4 * 32 + 56);
    ASSERT_EQ(elements.size(), texts.size() * 4 + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        std::string value;
        for (std::size_t e = 0; e < 3; ++e) {
            const Element& element = elements[i * 4 + e];
            // A segment of eight blanks is stored as command 254 without data, so the blanks are
            // put back before comparing.
            value += element.command == 254 ? std::string(8, ' ') : element.data;
        }
        // The variable widens to the longest value (23 bytes), nothing is cut.
        std::string expected = texts[i];
        expected.resize(24, ' ');
        EXPECT_EQ(value, expected);
        EXPECT_EQ(elements[i * 4 + 3].command, 107); // the cell after is unshifted
    }
    QJsonObject listing = Oracle({"pspp", Path("hostile.sav")}, kOracle);
    EXPECT_FALSE(listing["messages"].toString().contains("warning", Qt::CaseInsensitive));
    QString output = listing["output"].toString();
    for (const char* line : {"\"say \"\"hi\"\"\",7", "\"a;b,c|d\",7", "=1+2,7", "<*/>,7", "12345678901234567890XYZ,7"})
        EXPECT_TRUE(output.contains(line)) << line << "\n" << output.toStdString();
    // TableLines would cut this value at its line break, hence the search in the raw output. The
    // break may come with or without its carriage return.
    EXPECT_TRUE(output.contains(QRegularExpression("\"x\r?\ny\",7"))) << output.toStdString();
}

TEST_F(ExportDbfSpssSpss, TheCaseCountIsTheRecordsWritten)
{
    Fill();
    auto writer = Writer("refused.sav");
    int seen = 0;
    // Refuses the third record, leaving three. The count in the header at offset 80 has to follow
    // what was accepted, not the four records in the dataset.
    writer->OnBeforeRecord = [&](QObject&, bool& accept) { accept = ++seen != 3; };
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(Int32At(Bytes("refused.sav"), 80), 3);
    QJsonObject listing = Oracle({"pspp", Path("refused.sav")}, kOracle);
    EXPECT_FALSE(listing["messages"].toString().contains("warning", Qt::CaseInsensitive));
    EXPECT_EQ(TableLines(listing["output"].toString(), "Data List").size(), 4u);
}

} // namespace

} // namespace tavix::exporter::test
