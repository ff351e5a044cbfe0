// Schema files: the empty area, a round trip of every item kind, sub-item and
// relation, lookups by caption, files read alike by Python's configparser,
// and truncated and hostile files that fail, skip or round-trip cleanly.
#include "SchemaDesignerSupport.h"

#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace tavix::controls;
using tavix::controls::test::AreaWindow;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Writes to memory and returns the bytes by value, so they outlive the local buffer and can be
// cut, edited or loaded into another area.
QByteArray Save(const TSchemaDesignArea& area)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    area.SaveToStream(buffer);
    return buffer.data();
}

// The data must be set before the buffer is opened, since QBuffer ignores setData while it is
// open. Exceptions from LoadFromStream pass through to the caller, which the tests of damaged
// files rely on.
void Load(TSchemaDesignArea& area, const QByteArray& text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    area.LoadFromStream(buffer);
}

// The file without its time of saving.
QString WithoutSaved(const QByteArray& text)
{
    // Two saves of the same drawing may fall into different seconds, so the value is taken out
    // before files are compared. The pattern stops at the CR and leaves the line break, so the
    // other lines keep their places.
    return QString::fromUtf8(text).remove(QRegularExpression("Saved=[^\r]*"));
}

// A file of the given item and relation sections after a [General] head.
QByteArray File(int items, int relations, const QString& body)
{
    // The counts are given separately from the body, so a test can claim more, fewer or negative
    // numbers of sections than the body holds. The body is inserted last because arg() would
    // otherwise take a percent sign with a digit inside it for a place marker.
    return QString("[General]\r\nItemCount=%1\r\nRelCount=%2\r\n\r\n%3").arg(items).arg(relations).arg(body).toUtf8();
}

// Builds one item section and a section for each row. Left is the number times 200, so "Left=200"
// occurs only in item 1 and a replacement of it leaves item 2 at 400. Width, Height and Font are
// the same for every item, so replacing one of those changes all of them.
QString ListItem(int number, const QString& caption, const QStringList& rows)
{
    QString text = QString("[Item%1]\r\nControlType=0\r\nCaption=%2\r\nShowCaption=1\r\nSizeable=1\r\nToolWin=1\r\n"
                           "Border=1\r\nLeft=%3\r\nTop=0\r\nWidth=150\r\nHeight=80\r\nSubItems=%4\r\n"
                           "Font=Arial,1,-2147483640,8,1,-2147483643\r\n\r\n")
                       .arg(number)
                       .arg(caption)
                       .arg(number * 200)
                       .arg(rows.size());
    // Sections count from 1 but the Index value from 0: the second row of item 2 is [SubItem2of2]
    // with Index=1.
    for (int s = 0; s < rows.size(); ++s)
        text += QString("[SubItem%1of%2]\r\nCaption=%3\r\nChecked=0\r\nIndex=%4\r\nImageIndex=-1\r\n"
                        "SelectedIndex=-1\r\nOverlayIndex=-1\r\nStateIndex=-1\r\nLinked=0\r\n\r\n")
                    .arg(number)
                    .arg(s + 1)
                    .arg(rows[s])
                    .arg(s);
    return text;
}

// The sub-item numbers count from 1, like the section names: 2 means the second row of the item
// and 0 matches none. The join type is passed as text so that a test can write a value outside the
// enumeration.
QString Relation(int number, const QString& parent, const QString& child, int parentSub, int childSub,
                 const QString& joinType = "0")
{
    return QString("[Relation%1]\r\nParentItem=%2\r\nChildItem=%3\r\nParentSubItem=%4\r\nChildSubItem=%5\r\n"
                   "JoinOperator=0\r\nJoinType=%6\r\nRelationType=0\r\n\r\n")
        .arg(number)
        .arg(parent)
        .arg(child)
        .arg(parentSub)
        .arg(childSub)
        .arg(joinType);
}

// A drawing with every item kind, sub-items with their properties, and relations.
void Draw(AreaWindow& window)
{
    // The items are added in a fixed order that later tests count on: Customers 0, Orders 1,
    // Products 2, the note 3 and Server 4, with two relations. A further item therefore gets index
    // 5, and changing the number of items here means changing the expected counts there.
    TSchemaDesignArea& area = window.Area();
    TSchemaItem* list = window.List("Customers", {"ID", "NAME"}, {10, 20});
    // The four index properties get four different values, 3 to 6, so a file that mixed up two of
    // them could not pass the round trip.
    list->GetSubItem(1)->SetIndexProperty(0, 3);
    list->GetSubItem(1)->SetIndexProperty(1, 4);
    list->GetSubItem(1)->SetIndexProperty(2, 5);
    list->GetSubItem(1)->SetIndexProperty(3, 6);
    list->SetColor(0x00E0FFFF);
    tavix::ui::TFontSpec font = list->Font();
    font.Name = "DejaVu Sans";
    font.Size = 10;
    font.Style = tavix::ui::fsItalic | tavix::ui::fsUnderline;
    font.Color = tavix::ui::clNavy;
    font.CharSet = 204;
    list->SetFont(font);
    TSchemaItem* checks = window.List("Orders", {"ID", "CUSTOMER_ID", "AMOUNT"}, {300, 60}, ctCheckListBox);
    checks->GetSubItem(2)->SetChecked(true);
    checks->SetShowCaption(false);
    checks->SetSizeable(false);
    checks->SetToolWin(false);
    TSchemaItem* tree = area.AddItem("Products", ctTreeView);
    tree->AddSubItem("ID", -1, false);
    tree->AddSubItem("Indexes", -1, false);
    // This entry hangs under "Indexes", the node with index 1, and so has index 2 itself. The tree
    // now has two roots and one child, which matters when the file is read back.
    tree->AddSubItem("PK_PRODUCTS", 1, true);
    tree->move(40, 260);
    tree->AdjustHeight();
    // The line break inside the caption has to survive a format that is built of lines, so it
    // cannot be written as it stands.
    TSchemaItem* text = area.AddItem("A note\r\nover two lines", ctText);
    text->SetBorder(true);
    text->setGeometry(500, 300, 90, 40);
    TSchemaItem* icon = area.AddItem("Server", ctIcon);
    icon->IconControl()->SetIconType(TSCIconType::itServer);
    icon->AddSubItem("only", -1, true);
    icon->move(520, 20);
    // The sub-items are passed in the opposite order to the items: the second item's entry comes
    // first, then the first item's. Swapping them would pair each item with an entry of the other
    // one.
    TSchemaRelation* r1 = area.AddRelation(list, checks, checks->GetSubItem(1), list->GetSubItem(0));
    r1->SetJoinOperator(TSDRelationOperator::roGreaterThan);
    r1->SetJoinType(TSDRelationJoin::rjLeftOuter);
    r1->SetRelationType(TSDRelationType::rtNonIdentifying);
    // A relation may start and end at the same item. Both its ends then lead to one caption in the
    // file and only the sub-item numbers tell them apart.
    area.AddRelation(tree, tree, tree->GetSubItem(0), tree->GetSubItem(2));
}

// The section names are kept as a list, which preserves their order and any repeats, while the map
// would merge repeated sections. Keys are in lower case because configparser lowers option names
// as it reads them.
struct RawFile {
    QStringList sections;
    std::map<QString, std::map<QString, QString>> values;  // keys in lower case
};

// Reads a written file as plain "key=value" lines under "[section]" heads.
RawFile ReadRaw(const QByteArray& text)
{
    RawFile file;
    QString section;
    for (const QString& line : QString::fromUtf8(text).split("\r\n")) {
        if (line.startsWith('[')) {
            section = line.mid(1, line.size() - 2);
            // The line is split at its first equals sign, so a value may hold more of them:
            // "Caption=a=b" gives the key "caption" and the value "a=b". Blank lines and lines
            // that start with an equals sign are passed over.
            file.sections << section;
        } else if (const qsizetype equals = line.indexOf('='); equals > 0) {
            file.values[section][line.left(equals).toLower()] = line.mid(equals + 1);
        }
    }
    return file;
}

} // namespace

TEST(SchemaDesignerFile, EmptyAreaWritesOnlyTheGeneralSection)
{
    AreaWindow window;
    const QByteArray text = Save(window.Area());
    const QStringList lines = QString::fromUtf8(text).split("\r\n");
    // The tenth element is the empty rest after the last CR LF. The count is asserted because the
    // checks below index the list directly.
    ASSERT_EQ(lines.size(), 10);  // nine lines, each ended by CR LF
    EXPECT_EQ(lines[0], "[General]");
    EXPECT_TRUE(lines[1].startsWith("Copyright="));
    EXPECT_TRUE(lines[2].startsWith("WEB="));
    EXPECT_TRUE(lines[3].startsWith("EMail="));
    EXPECT_TRUE(lines[4].startsWith("App="));
    EXPECT_TRUE(QRegularExpression("^Saved=\\d{8} \\d\\d:\\d\\d:\\d\\d$").match(lines[5]).hasMatch()) << lines[5].toStdString();
    EXPECT_EQ(lines[6], "ItemCount=0");
    EXPECT_EQ(lines[7], "RelCount=0");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "");

    // The text was saved while the area was empty; the area is filled only now, so loading that
    // text has to remove five items and two relations. Without the drawing the zeros below would
    // prove nothing.
    Draw(window);
    ASSERT_GT(window.Area().ItemCount(), 0);
    Load(window.Area(), text);
    EXPECT_EQ(window.Area().ItemCount(), 0);
    EXPECT_EQ(window.Area().RelationCount(), 0);
    EXPECT_FALSE(window.Area().Updating());
}

TEST(SchemaDesignerFile, RoundTripOfEveryItemKindSubItemAndRelation)
{
    AreaWindow first;
    Draw(first);
    QTemporaryDir dir;
    const QString path = dir.filePath("drawing.sch");
    first.Area().SaveToFile(path);
    // The temporary folder is deleted with its object, so this variable lets someone keep the
    // drawing under a path of their choice. QFile::copy does not overwrite, so a file already
    // there stays as it is.
    if (qEnvironmentVariableIsSet("TAVIX_KEEP_SCHEMA"))
        QFile::copy(path, qEnvironmentVariable("TAVIX_KEEP_SCHEMA"));

    AreaWindow second;
    second.Area().LoadFromFile(path);
    TSchemaDesignArea& a = first.Area();
    TSchemaDesignArea& b = second.Area();
    // Both counts are asserted, not just expected, since the loops below fetch from both areas
    // with the same index and would follow null pointers if the second area held less.
    ASSERT_EQ(b.ItemCount(), a.ItemCount());
    ASSERT_EQ(b.RelationCount(), a.RelationCount());
    for (int i = 0; i < a.ItemCount(); ++i) {
        const TSchemaItem* x = a.GetItem(i);
        const TSchemaItem* y = b.GetItem(i);
        SCOPED_TRACE(x->Caption().toStdString());
        EXPECT_EQ(y->ControlType(), x->ControlType());
        EXPECT_EQ(y->Caption(), x->Caption());
        EXPECT_EQ(y->ShowCaption(), x->ShowCaption());
        EXPECT_EQ(y->Sizeable(), x->Sizeable());
        EXPECT_EQ(y->ToolWin(), x->ToolWin());
        EXPECT_EQ(y->Border(), x->Border());
        EXPECT_EQ(y->geometry(), x->geometry());
        EXPECT_EQ(y->Font(), x->Font());
        EXPECT_EQ(y->Color(), x->Color());
        if (x->ControlType() == ctIcon) {
            EXPECT_EQ(y->IconControl()->IconType(), TSCIconType::itServer);
        }
        ASSERT_EQ(y->SubItemCount(), x->SubItemCount());
        for (int s = 0; s < x->SubItemCount(); ++s) {
            const TSchemaSubItem* p = x->GetSubItem(s);
            const TSchemaSubItem* q = y->GetSubItem(s);
            EXPECT_EQ(q->Caption(), p->Caption());
            EXPECT_EQ(q->Checked(), p->Checked());
            EXPECT_EQ(q->Index(), p->Index());
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(q->IndexProperty(k), p->IndexProperty(k));
            EXPECT_EQ(q->Linked(), p->Linked());
        }
    }
    for (int r = 0; r < a.RelationCount(); ++r) {
        const TSchemaRelation* x = a.GetRelation(r);
        const TSchemaRelation* y = b.GetRelation(r);
        // The two areas hold different objects, so pointers cannot be compared across them. The
        // ends are matched by the position of their item in its own area, and the sub-items by
        // caption.
        EXPECT_EQ(b.IndexOfItem(y->ParentItem()), a.IndexOfItem(x->ParentItem()));
        EXPECT_EQ(b.IndexOfItem(y->ChildItem()), a.IndexOfItem(x->ChildItem()));
        EXPECT_EQ(y->ParentSubItem()->Caption(), x->ParentSubItem()->Caption());
        EXPECT_EQ(y->ChildSubItem()->Caption(), x->ChildSubItem()->Caption());
        EXPECT_EQ(y->JoinOperator(), x->JoinOperator());
        EXPECT_EQ(y->JoinType(), x->JoinType());
        EXPECT_EQ(y->RelationType(), x->RelationType());
    }
    // The tree's entries come back as roots, in file order.
    const TSchemaItem* tree = b.FindItem("products");
    // The drawing had two roots, with PK_PRODUCTS beneath the second. All three are roots after
    // loading, yet the last entry keeps index 2, because tree indexes count the nodes from top to
    // bottom and the order did not change.
    EXPECT_EQ(tree->TreeView()->topLevelItemCount(), 3);
    EXPECT_EQ(tree->GetSubItem(2)->Caption(), "PK_PRODUCTS");
    // Written again, the file is the same.
    EXPECT_EQ(WithoutSaved(Save(b)), WithoutSaved(Save(a)));
}

// Python's configparser reads every section and value of a written file as
// the file's own lines hold them.
static void ExpectConfigparserReadsAlike(const QString& path)
{
    // An ASSERT in here leaves only this function, not the test that called it, so the calling
    // test goes on with its next file. It also requires the function to return void.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const RawFile raw = ReadRaw(file.readAll());
    // Interpolation is off because a caption may contain a percent sign, which configparser would
    // otherwise try to expand. In strict mode a repeated section or key raises an error, so the
    // run fails instead of merging the two. The empty newline argument passes the CR LF pairs on
    // unchanged.
    const char* script = R"(
import configparser, json, sys
parser = configparser.ConfigParser(interpolation=None, strict=True)
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    parser.read_file(f)
print(json.dumps({"sections": parser.sections(),
                  "values": {s: dict(parser.items(s)) for s in parser.sections()}}))
)";
    // The path goes in as an argument and not into the script text, so it needs no quoting. With
    // "-c" in front, it arrives as sys.argv[1].
    const tavix::test::ProgramRun run = tavix::test::RunPython({"-c", script, path.toStdString()});
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    const QJsonObject parsed = QJsonDocument::fromJson(QByteArray::fromStdString(run.Output)).object();
    EXPECT_EQ(parsed["sections"].toVariant().toStringList(), raw.sections);
    const QJsonObject values = parsed["values"].toObject();
    for (const auto& [section, keys] : raw.values) {
        const QJsonObject got = values[section].toObject();
        // The loop below walks over the keys of our own reading only. Comparing the sizes first
        // catches a key that configparser found and this file's reader did not.
        EXPECT_EQ(got.size(), qsizetype(keys.size())) << section.toStdString();
        for (const auto& [key, value] : keys)
            EXPECT_EQ(got[key].toString(), value) << section.toStdString() << "." << key.toStdString();
    }
}

TEST(SchemaDesignerFile, WrittenFilesReadAlikeByConfigparser)
{
    if (!tavix::test::ProgramAvailable("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    QTemporaryDir dir;
    AreaWindow window;
    window.Area().SaveToFile(dir.filePath("empty.sch"));
    ExpectConfigparserReadsAlike(dir.filePath("empty.sch"));
    Draw(window);
    window.Area().SaveToFile(dir.filePath("drawing.sch"));
    ExpectConfigparserReadsAlike(dir.filePath("drawing.sch"));

    // This caption carries what could break a line-based file: blanks at both ends, an equals
    // sign, two section heads, CR LF and a lone LF, and a false ItemCount. The sub-item adds
    // comment signs, an interpolation pattern, letters outside ASCII and a backslash followed by
    // the letter n, which must come back as those two characters and not as a line break.
    window.Area().AddItem(" =[Item1]\r\n[General]\nItemCount=9 ", ctListBox)->AddSubItem("Größe;#%(x)s\\n", -1, false);
    window.Area().AddItem("\tOrders ; ", ctText);
    const QString path = dir.filePath("hostile.sch");
    window.Area().SaveToFile(path);
    ExpectConfigparserReadsAlike(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const RawFile raw = ReadRaw(file.readAll());
    // Nothing planted a section.
    EXPECT_EQ(raw.sections.count("General"), 1);
    // Draw made five items and two were added here. A 9 in this place would mean that the second
    // line of the caption had been read as a key of its own.
    EXPECT_EQ(raw.values.at("General").at("itemcount"), "7");

    AreaWindow reread;
    reread.Area().LoadFromFile(path);
    ASSERT_EQ(reread.Area().ItemCount(), 7);
    EXPECT_EQ(reread.Area().GetItem(5)->Caption(), " =[Item1]\r\n[General]\nItemCount=9 ");
    EXPECT_EQ(reread.Area().GetItem(5)->GetSubItem(0)->Caption(), "Größe;#%(x)s\\n");
    EXPECT_EQ(reread.Area().GetItem(6)->Caption(), "\tOrders ; ");
    EXPECT_EQ(reread.Area().GetItem(3)->Caption(), "A note\r\nover two lines");
}

TEST(SchemaDesignerFile, CaptionLookups)
{
    AreaWindow window;
    // Relation ends in other letter case; two items named "Dup": the last one wins.
    Load(window.Area(), File(3, 2,
                             ListItem(1, "Orders", {"ID", "CUST"}) + ListItem(2, "Dup", {"ID"})
                                 + ListItem(3, "Dup", {"ID", "X"}) + Relation(1, "ORDERS", "dup", 2, 2)
                                 + Relation(2, "orders", "DUP", 1, 1, "3")));
    ASSERT_EQ(window.Area().RelationCount(), 2);
    TSchemaDesignArea& area = window.Area();
    // The relation names its ends ORDERS and dup, so both are found without regard to letter case.
    // The caption "X" exists only in the third item, which proves that the later of the two equal
    // names was taken.
    EXPECT_EQ(area.GetRelation(0)->ParentItem(), area.GetItem(0));
    EXPECT_EQ(area.GetRelation(0)->ChildItem(), area.GetItem(2));
    EXPECT_EQ(area.GetRelation(0)->ChildSubItem()->Caption(), "X");
    EXPECT_EQ(area.GetRelation(1)->JoinType(), TSDRelationJoin::rjFull);
    EXPECT_EQ(area.FindItem("DUP"), area.GetItem(2));
    // Items and relations share the area's control list.
    EXPECT_EQ(area.IndexOfItem(area.GetItem(2)), 2);
    // Two relations follow the three items in the shared list, but the index counts items alone.
    // Index 3 is therefore past the end and gives null, not a relation.
    EXPECT_EQ(area.GetItem(3), nullptr);
    EXPECT_EQ(area.GetRelation(2), nullptr);
    EXPECT_FALSE(area.GetItem(1)->GetSubItem(0)->Linked());
    EXPECT_TRUE(area.GetItem(2)->GetSubItem(1)->Linked());
}

TEST(SchemaDesignerFile, DuplicateRelationIsRefusedOnLoading)
{
    AreaWindow window;
    DialogScript dialogs;
    // The script has to be told of the message before the load that raises it. The second relation
    // joins the same two fields as the first with its ends exchanged; of the three relations two
    // remain, and the refusal does not stop the load.
    dialogs.ExpectMessage(TMsgDlgType::mtCustom, AlreadyLinkedText, TModalResult::mrOk);
    Load(window.Area(), File(2, 3,
                             ListItem(1, "A", {"ID"}) + ListItem(2, "B", {"A_ID"}) + Relation(1, "A", "B", 1, 1)
                                 + Relation(2, "B", "A", 1, 1) + Relation(3, "A", "A", 1, 1)));
    EXPECT_EQ(window.Area().RelationCount(), 2);
    EXPECT_FALSE(window.Area().Updating());
}

TEST(SchemaDesignerFile, HostileFiles)
{
    const QString two = ListItem(1, "A", {"ID"}) + ListItem(2, "B", {"ID", "A_ID"});
    // The two numbers are what the area holds after the load, whether it succeeded or threw. A
    // load that fails halfway keeps what it had already made, so they are seldom zero beside an
    // error text.
    struct Case {
        const char* name;
        QByteArray text;
        int items;
        int relations;
        const char* error;  // the start of the error message, or nullptr
    };
    // Three outcomes occur. Relations whose ends cannot be found are skipped in silence. Position,
    // size and font fields that cannot be read keep their values. A control type, sub-item index
    // or join type that is empty, no number or out of range raises an error. A bad type in item 2
    // leaves one item, and join type 9 leaves the relation, which exists by the time the value is
    // refused.
    const Case cases[] = {
        {"item count of 2^31", File(0, 0, two).replace("ItemCount=0", "ItemCount=2147483648"), 0, 0, nullptr},
        {"counts beyond the sections present",
         File(0, 0, two + Relation(1, "A", "B", 1, 2))
             .replace("ItemCount=0", "ItemCount=2147483647")
             .replace("RelCount=0", "RelCount=2147483647"),
         2, 1, nullptr},
        {"sub-item count beyond its sections", File(2, 0, two).replace("SubItems=1", "SubItems=2147483647"), 2, 0,
         nullptr},
        {"negative counts", File(-5, -1, two), 0, 0, nullptr},
        {"unknown item", File(2, 1, two + Relation(1, "A", "Nowhere", 1, 1)), 2, 0, nullptr},
        {"unknown sub-item", File(2, 1, two + Relation(1, "A", "B", 1, 99)), 2, 0, nullptr},
        {"sub-item zero", File(2, 1, two + Relation(1, "A", "B", 0, 1)), 2, 0, nullptr},
        {"missing control type", File(2, 0, two).replace("ControlType=0\r\nCaption=B", "Caption=B"), 1, 0,
         "'' is not a valid integer value"},
        {"control type outside 0 to 4", File(2, 0, two).replace("ControlType=0\r\nCaption=B", "ControlType=7\r\nCaption=B"),
         1, 0, "Invalid ControlType 7 in [Item2]"},
        {"sub-item index no number", File(2, 0, two).replace("Index=1\r\n", "Index=x1\r\n"), 2, 0,
         "'x1' is not a valid integer value"},
        {"relation sub-item missing", File(2, 1, two + Relation(1, "A", "B", 1, 2)).replace("ChildSubItem=2\r\n", ""),
         2, 0, "'' is not a valid integer value"},
        {"join type out of range", File(2, 1, two + Relation(1, "A", "B", 1, 2, "9")), 2, 1,
         "Invalid JoinType 9 in [Relation1]"},
        {"numbers that are no numbers keep the current value",
         File(2, 0, two).replace("Left=200", "Left=abc").replace("Width=150", "Width=99999999999"), 2, 0, nullptr},
        {"a font field cut short", File(2, 0, two).replace("Font=Arial,1,-2147483640,8,1,-2147483643", "Font=Arial,1"),
         2, 0, nullptr},
        {"bytes that are no UTF-8", File(2, 0, two).replace("Caption=A\r\n", "Caption=\xff\xfe\x80\r\n"), 2, 0, nullptr},
        {"section heads inside values are no sections",
         File(2, 0, two).replace("Caption=ID\r\n", "Caption=[Item2]\r\n").replace("Caption=A\r\n", "Caption=a=b[c]\r\n"),
         2, 0, nullptr},
        {"no general section at all", QByteArray("garbage\r\n[Item1]\r\nControlType=0\r\n"), 0, 0, nullptr},
        {"empty file", QByteArray(), 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaWindow window;
        // An item is put in beforehand so that the rows expecting zero items also show that the
        // old drawing is discarded, even for an empty file or one without a [General] section.
        window.List("Old", {"X"}, {0, 0});
        std::string error;
        // Only the platform's own exception type is caught. Anything else a damaged file might set
        // off leaves the test as a failure.
        try {
            Load(window.Area(), c.text);
        } catch (const tavix::sys::Exception& e) {
            error = e.Message();
        }
        // A search with rfind limited to position 0 can match only at the very start, so this
        // compares a prefix and lets the message go on after it.
        if (c.error)
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        else
            EXPECT_EQ(error, "");
        EXPECT_EQ(window.Area().ItemCount(), c.items);
        EXPECT_EQ(window.Area().RelationCount(), c.relations);
        EXPECT_FALSE(window.Area().Updating());
    }
}

TEST(SchemaDesignerFile, FieldsThatKeepTheirValues)
{
    AreaWindow window;
    const QString two = ListItem(1, "A", {"ID"}) + ListItem(2, "B", {"ID"});
    Load(window.Area(), File(2, 0, two)
                            .replace("Left=200", "Left=abc")
                            .replace("Width=150", "Width=99999999999")
                            .replace("Font=Arial,1,-2147483640,8,1,-2147483643", "Font= Courier ,, x,12")
                            .replace("Caption=A\r\n", "Caption=\xff\r\n"));
    // The replacements hit different items: Left and the caption change item 1 alone, while Width
    // and Font change both. That is why the position is checked on the two items and the font on
    // the second one.
    const TSchemaItem* a = window.Area().GetItem(0);
    const TSchemaItem* b = window.Area().GetItem(1);
    EXPECT_EQ(a->Caption(), QString(QChar::ReplacementCharacter));
    // Placed at 0,0 and sized to its rows; the values that are no numbers keep that.
    EXPECT_EQ(a->x(), 0);
    // The width 99999999999 does not fit an int and counts as no number, so the item keeps the
    // width that its rows gave it.
    EXPECT_LT(a->width(), 1000);
    EXPECT_EQ(b->x(), 400);
    // The blanks around the name are trimmed, and the empty field and the "x" after it do not stop
    // the reading. The color comes after the size in a full entry, is absent here and so keeps its
    // value too.
    EXPECT_EQ(b->Font().Name, "Courier");
    // The size had no comma after it, so it stays.
    EXPECT_EQ(b->Font().Size, 8);
    EXPECT_EQ(b->Color(), tavix::ui::clWindow);
}

TEST(SchemaDesignerFile, TruncatedFilesFailOrLoadCleanly)
{
    AreaWindow source;
    Draw(source);
    const QByteArray text = Save(source.Area());
    AreaWindow window;
    // Stepping by 7 bytes lands at changing places within heads, keys, values and line breaks
    // without loading the file once for each byte. The first cut is 0, an empty file. One window
    // serves all cuts, so each load also has to clear away what the last one left half done.
    for (qsizetype cut = 0; cut < text.size(); cut += 7) {
        std::string error;
        try {
            Load(window.Area(), text.left(cut));
        } catch (const tavix::sys::Exception& e) {
            error = e.Message();
        }
        // Whether a given cut throws or loads is left open; these checks look only at the state
        // afterwards. The area must have left its updating state and may hold no more than the
        // full drawing does.
        EXPECT_FALSE(window.Area().Updating()) << cut;
        EXPECT_LE(window.Area().ItemCount(), source.Area().ItemCount()) << cut;
        EXPECT_LE(window.Area().RelationCount(), source.Area().RelationCount()) << cut;
    }
    // After the whole series of broken loads the same area must still accept the complete file.
    Load(window.Area(), text);
    EXPECT_EQ(window.Area().ItemCount(), source.Area().ItemCount());
}

TEST(SchemaDesignerFile, FilesThatCannotBeOpenedOrWrittenFail)
{
    AreaWindow window;
    QTemporaryDir dir;
    EXPECT_THROW(window.Area().LoadFromFile(dir.filePath("missing.sch")), tavix::sys::Exception);
    // Saving does not create the folders on the way to the file, so a path through folders that do
    // not exist must end in an exception and not in a silently lost drawing.
    EXPECT_THROW(window.Area().SaveToFile(dir.filePath("no/such/folder/x.sch")), tavix::sys::Exception);
}
