// The settings file: what a first start writes, how fonts, switches, the
// recent list and the filter history come back, and that passwords never
// reach the file. Python's configparser reads every file we write.
#include "MainWindowFixture.h"

#include "app/settings/Settings.h"
#include "platform/sys/IniFile.h"
#include "support/RunProgram.h"

#include <QFile>

namespace tavix::app::testing {

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The ASSERT leaves only this helper, so after a failed open the calling test still runs on.
// Truncate drops the old text, which matters where a test writes several files of different length
// to the same path.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs a check script under Debian's Python with the file as argv[1]; the
// script prints what it found, and the output is returned.
QString Python(const QString& path, const QString& script)
{
    // A failed assert in the script ends Python with a nonzero status and shows up here with its
    // error output. trimmed() drops the line feed of the last print, so expected reports end
    // without one.
    const auto run = tavix::test::RunPython({"-c", script.toStdString(), path.toStdString()});
    EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    return QString::fromStdString(run.Output).trimmed();
}

// Common start of the check scripts; a test appends its own print lines. Strict mode refuses a
// section or key that occurs twice, RawConfigParser leaves the percent signs of Header and Footer
// alone, and optionxform = str keeps the case of keys, which would otherwise be lowered.
// newline='' stops Python from translating line ends, without which the CR LF assert could not
// hold.
const char* const ReadWithConfigParser = R"(
import configparser, sys
parser = configparser.RawConfigParser(strict=True)
parser.optionxform = str
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    text = f.read()
assert '\r\n' in text and '\n' not in text.replace('\r\n', ''), 'lines end with CR LF'
parser.read_string(text)
)";

} // namespace

// A first start without a settings file: every section is written at exit
// with the defaults, in the file's key order.
TEST_F(MainWindowTest, FirstStartWritesEverySectionWithDefaults)
{
    ASSERT_FALSE(QFile::exists(SettingsPath()));
    TfrmMain& main = CreateMain();
    EXPECT_TRUE(main.TavixOptions().RecentList.empty());
    EXPECT_TRUE(main.TavixOptions().FilterHistory.isEmpty());
    // The file is written when the window goes away, so it can be read only after this. References
    // taken from the window dangle from here on.
    Main.reset();

    // FontColor is a signed 32-bit number in the file: -2147483640 is the bit pattern 0x80000008.
    // The sign before %PN and %BN is written as its three UTF-8 bytes; the percent sign after them
    // is no hex digit and so ends the last escape. An empty line parts the sections, with none
    // after the last.
    const QByteArray golden =
        "[SQLEditor]\r\n"
        "FontName=MS Sans Serif\r\n"
        "FontCharSet=1\r\n"
        "FontColor=-2147483640\r\n"
        "FontSize=8\r\n"
        "FontStyle=0\r\n"
        "LiveQuery=1\r\n"
        "ThreadQuery=0\r\n"
        "ShowTipStartUp=1\r\n"
        "\r\n"
        "[Grid]\r\n"
        "FontName=MS Sans Serif\r\n"
        "FontCharSet=1\r\n"
        "FontColor=-2147483640\r\n"
        "FontSize=8\r\n"
        "FontStyle=0\r\n"
        "\r\n"
        "[GridTitle]\r\n"
        "FontName=MS Sans Serif\r\n"
        "FontCharSet=1\r\n"
        "FontColor=-2147483640\r\n"
        "FontSize=8\r\n"
        "FontStyle=0\r\n"
        "\r\n"
        "[PrintData]\r\n"
        "AutoFit=0\r\n"
        "WordWrapHeader=1\r\n"
        "WordWrap=1\r\n"
        "BlankIfZero=1\r\n"
        "PrintRecNo=0\r\n"
        "Header=%A%L%DT%FB\r\n"
        "Footer=%A%R page \xE2\x84\x96%PN/bar \xE2\x84\x96%BN\r\n"
        "\r\n"
        "[ReOpen]\r\n"
        "Count=0\r\n"
        "\r\n"
        "[Filters]\r\n"
        "Count=0\r\n";
    EXPECT_EQ(ReadAll(SettingsPath()).toStdString(), golden.toStdString());

    const QString report = Python(SettingsPath(), QString(ReadWithConfigParser) + R"(
print(','.join(parser.sections()))
print(parser['SQLEditor']['FontColor'], parser['PrintData']['Footer'], parser['ReOpen']['Count'])
)");
    EXPECT_EQ(report, QString::fromUtf8("SQLEditor,Grid,GridTitle,PrintData,ReOpen,Filters\n"
                                        "-2147483640 %A%R page \u2116%PN/bar \u2116%BN 0"));
}

// Two windows use the same file in turn: the first changes the options in memory and writes them
// when it is destroyed, the second loads them. The values differ from the defaults pinned by the
// first-start test, so a key that is not written or not read shows up as its default.
TEST_F(MainWindowTest, FontsSwitchesAndPrintOptionsRoundTrip)
{
    {
        TfrmMain& main = CreateMain();
        TTavixOptions& options = main.TavixOptions();
        options.SQLEditorFont = {"Courier New", 204, 0x00FF8000, 11, fsBold | fsItalic};
        // With its top bit set this colour is negative in the file: -2147483648 + 15 =
        // -2147483633, as the Python check below expects.
        options.GridFont = {"Arial", 0, static_cast<TColor>(0x8000000F), 9, fsUnderline | fsStrikeOut};
        options.GridTitleFont = {"Tahoma", 238, 255, 12, fsBold};
        options.LiveQuery = false;
        options.ThreadQuery = true;
        options.ShowTipStartUp = false;
        options.AutoFit = true;
        options.WordWrapHeader = false;
        options.WordWrap = false;
        options.BlankIfZero = false;
        options.PrintRecNo = 2;
        // Holds characters an ini reader could take for syntax: another equals sign, a semicolon,
        // brackets and quotes. They must come back as plain text.
        options.Header = "%C=Orders; [draft] \"quoted\"";
        options.Footer = "%R%PN/%PC";
        options.FilterHistory = {"NAME LIKE 'A%'", "ID > 10", "CITY = 'K\xC3\xB6ln'"};
        Main.reset();
    }
    TfrmMain& main = CreateMain();
    const TTavixOptions& options = main.TavixOptions();
    EXPECT_EQ(options.SQLEditorFont, (TFontSpec{"Courier New", 204, 0x00FF8000, 11, fsBold | fsItalic}));
    EXPECT_EQ(options.GridFont, (TFontSpec{"Arial", 0, static_cast<TColor>(0x8000000F), 9, fsUnderline | fsStrikeOut}));
    EXPECT_EQ(options.GridTitleFont, (TFontSpec{"Tahoma", 238, 255, 12, fsBold}));
    EXPECT_FALSE(options.LiveQuery);
    EXPECT_TRUE(options.ThreadQuery);
    EXPECT_FALSE(options.ShowTipStartUp);
    EXPECT_TRUE(options.AutoFit);
    EXPECT_FALSE(options.WordWrapHeader);
    EXPECT_FALSE(options.WordWrap);
    EXPECT_FALSE(options.BlankIfZero);
    EXPECT_EQ(options.PrintRecNo, 2);
    EXPECT_EQ(options.Header, "%C=Orders; [draft] \"quoted\"");
    EXPECT_EQ(options.Footer, "%R%PN/%PC");
    EXPECT_EQ(options.FilterHistory, QStringList({"NAME LIKE 'A%'", "ID > 10", "CITY = 'K\xC3\xB6ln'"}));
    Main.reset();

    // 0x00FF8000 is 255 * 65536 + 128 * 256 = 16744448 in decimal, and bold with italic gives 3.
    // Filters are numbered from 1, so Filter3 is the last of the three.
    const QString report = Python(SettingsPath(), QString(ReadWithConfigParser) + R"(
e = parser['SQLEditor']
print(e['FontName'], e['FontCharSet'], e['FontColor'], e['FontSize'], e['FontStyle'])
print(parser['Grid']['FontColor'], parser['PrintData']['Header'])
print(parser['Filters']['Count'], parser['Filters']['Filter3'])
)");
    EXPECT_EQ(report, QString::fromUtf8("Courier New 204 16744448 11 3\n"
                                        "-2147483633 %C=Orders; [draft] \"quoted\"\n"
                                        "3 CITY = 'K\xC3\xB6ln'"));
}

TEST_F(MainWindowTest, StyleBitsBecomeFontStyles)
{
    // 3 stands for bold and italic, 12 for underline and strike-out. Both sections are left
    // incomplete on purpose for the default checks further down.
    WriteAll(SettingsPath(), "[SQLEditor]\r\nFontName=Courier New\r\nFontStyle=3\r\nFontSize=10\r\n"
                             "[Grid]\r\nFontStyle=12\r\n");
    TfrmMain& main = CreateMain();
    const QFont editor = ToQFont(main.TavixOptions().SQLEditorFont);
    EXPECT_TRUE(editor.bold());
    EXPECT_TRUE(editor.italic());
    EXPECT_FALSE(editor.underline());
    EXPECT_EQ(editor.pointSize(), 10);
    const QFont grid = ToQFont(main.TavixOptions().GridFont);
    EXPECT_FALSE(grid.bold());
    EXPECT_TRUE(grid.underline());
    EXPECT_TRUE(grid.strikeOut());
    // Keys missing from the file keep the defaults.
    EXPECT_EQ(main.TavixOptions().SQLEditorFont.CharSet, 1);
    EXPECT_EQ(main.TavixOptions().GridFont.Name, "MS Sans Serif");
    // A QFont holds no colour and no character set, so the old spec goes along as the second
    // argument. The way there and back has to give an equal spec.
    EXPECT_EQ(FromQFont(editor, main.TavixOptions().SQLEditorFont), main.TavixOptions().SQLEditorFont);
}

TEST_F(MainWindowTest, FilterCountDecidesTheHistory)
{
    struct Case {
        const char* file;
        QStringList history;
    };
    // With Count=3 the numbers 1 to 3 are tried: 2 is missing and skipped, and A comes before C
    // because the number decides, not the place in the file. A missing Count, or one that is no
    // number, reads as no entries, so Filter1 is ignored.
    const Case cases[] = {
        {"[Filters]\r\nCount=0\r\nFilter1=stale\r\n", {}},
        {"[Filters]\r\nFilter1=stale\r\n", {}},
        {"[Filters]\r\nCount=1\r\nFilter1=A = 1\r\nFilter2=stale\r\n", {"A = 1"}},
        // Only entries that are there are read.
        {"[Filters]\r\nCount=2\r\nFilter1=A = 1\r\n", {"A = 1"}},
        {"[Filters]\r\nCount=3\r\nFilter3=C\r\nFilter1=A\r\n", {"A", "C"}},
        {"[Filters]\r\nCount=x\r\nFilter1=A = 1\r\n", {}},
    };
    for (const Case& c : cases) {
        WriteAll(SettingsPath(), c.file);
        TTavixOptions options;
        ReadSettings(sys::IniFile(SettingsPath().toStdString()), options);
        EXPECT_EQ(options.FilterHistory, c.history) << c.file;
    }
}

TEST_F(MainWindowTest, RecentListRoundTripsAndCollapsesDuplicates)
{
    Secrets = std::make_shared<TMemorySecretStore>();
    {
        TfrmMain& main = CreateMain();
        TDBPickItem first;
        first.DBType = dkDriverPack;
        first.DBName = "orders";
        first.UserName = "sa";
        first.Password = "s3cret";
        first.IsAlias = false;
        first.Host = "db.example";
        first.Port = 5432;
        first.Protocol = "postgresql-7.3";
        first.SQLDialect = 3;
        TDBPickItem second;
        second.DBType = dkISAM;
        second.DBName = "/data/tarn";
        second.UserName = "J\xC3\xBCrgen";
        main.AddRecent(first);
        // The entry added last goes to the front: second is written as number 1 and first as
        // number 2. That is why RDBName1 is the ISAM path and RPort2 is 5432 below.
        main.AddRecent(second);
        Main.reset();
    }
    const QByteArray file = ReadAll(SettingsPath());
    EXPECT_FALSE(file.contains("s3cret"));
    // UnscrambleText can undo this form, so the file must not hold it any more than the plain
    // password.
    EXPECT_FALSE(file.contains(ScrambleText("s3cret").toUtf8()));
    const QString report = Python(SettingsPath(), QString(ReadWithConfigParser) + R"(
r = parser['ReOpen']
print(list(r.keys()))
print(r['RPW1'] == '' and r['RPW2'] == '', r['RDBName1'], r['RPort2'], r['RIsAlias2'])
)");
    EXPECT_EQ(report, "['Count', 'RDBType1', 'RDBName1', 'RUserName1', 'RPW1', 'RIsAlias1', 'RSQLDialect1', "
                      "'RHost1', 'RPort1', 'RProtocol1', 'RDBType2', 'RDBName2', 'RUserName2', 'RPW2', "
                      "'RIsAlias2', 'RSQLDialect2', 'RHost2', 'RPort2', 'RProtocol2']\n"
                      "True /data/tarn 5432 0");

    // A second copy of entry 2 as entry 3 collapses into it on load.
    sys::IniFile ini(SettingsPath().toStdString());
    ini.WriteInteger("ReOpen", "Count", 3);
    // Copying all nine keys makes the entries agree in full, whichever fields the load compares.
    // Count was raised to 3 first, as an entry beyond it would not be read at all.
    for (const char* key : {"RDBType", "RDBName", "RUserName", "RPW", "RIsAlias", "RSQLDialect", "RHost", "RPort",
             "RProtocol"})
        ini.WriteString("ReOpen", std::string(key) + "3", ini.ReadString("ReOpen", std::string(key) + "2", ""));

    TfrmMain& main = CreateMain();
    const TRecentList& list = main.TavixOptions().RecentList;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].DBName, "/data/tarn");
    EXPECT_EQ(list[0].UserName, "J\xC3\xBCrgen");
    EXPECT_EQ(list[0].DBType, dkISAM);
    EXPECT_EQ(list[1].DBName, "orders");
    EXPECT_EQ(list[1].UserName, "sa");
    EXPECT_TRUE(list[1].Password.isEmpty()) << "passwords are not read from the file";
    EXPECT_FALSE(list[1].IsAlias);
    EXPECT_EQ(list[1].Host, "db.example");
    EXPECT_EQ(list[1].Port, 5432);
    EXPECT_EQ(list[1].Protocol, "postgresql-7.3");
    EXPECT_EQ(list[1].SQLDialect, 3);
    // The key is worked out from the loaded entry, whose Password is empty, and still finds what
    // the first window stored. It has to rest on fields that survive the trip through the file.
    EXPECT_EQ(Secrets->Secrets.at(RecentSecretKey(list[1])), "s3cret");
}

// A Count beyond the entries reads only the entries there; a missing key of
// an entry that is there keeps its default.
TEST_F(MainWindowTest, CountBeyondTheEntriesReadsOnlyTheEntriesThere)
{
    // Entry 1 is partial, entry 2 has no key at all and entry 3 only an empty name. A key with an
    // empty value still makes its entry present, so two entries load and entry 3 moves up to index
    // 1, with -1 for the dialect, 0 for the port and true for the alias as defaults.
    WriteAll(SettingsPath(), "[ReOpen]\r\nCount=3\r\nRDBType1=2\r\nRDBName1=DSN1\r\nRIsAlias1=1\r\nRDBName3=\r\n");
    TfrmMain& main = CreateMain();
    const TRecentList& list = main.TavixOptions().RecentList;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].DBName, "DSN1");
    EXPECT_EQ(list[0].DBType, dkODBC);
    EXPECT_EQ(list[1].DBType, 0);
    EXPECT_EQ(list[1].DBName, "");
    EXPECT_TRUE(list[1].IsAlias);
    EXPECT_EQ(list[1].SQLDialect, -1);
    EXPECT_EQ(list[1].Port, 0);
}

// An old file's password goes to the secret store and is blanked in the file;
// without a store it is dropped. Stale entries beyond Count lose theirs too.
TEST_F(MainWindowTest, LegacyPasswordsLeaveTheFile)
{
    for (bool withStore : {true, false}) {
        SCOPED_TRACE(withStore ? "with store" : "without store");
        Secrets = withStore ? std::make_shared<TMemorySecretStore>() : nullptr;
        // User name and password stand scrambled here. RPW7 belongs to no loaded entry, as Count
        // is 1, so blanking only the passwords of the loaded entries would leave it behind.
        const QByteArray old = "[ReOpen]\r\nCount=1\r\nRDBType1=6\r\nRDBName1=/db/employee.fdb\r\nRUserName1="
            + ScrambleText("SYSDBA").toUtf8() + "\r\nRPW1=" + ScrambleText("masterkey").toUtf8()
            + "\r\nRPW7=" + ScrambleText("older").toUtf8() + "\r\n";
        WriteAll(SettingsPath(), old);
        TfrmMain& main = CreateMain();
        ASSERT_EQ(main.TavixOptions().RecentList.size(), 1u);
        const TDBPickItem entry = main.TavixOptions().RecentList[0];
        EXPECT_EQ(entry.UserName, "SYSDBA");
        if (withStore)
            EXPECT_EQ(Secrets->Secrets.at(RecentSecretKey(entry)), "masterkey");
        else
            EXPECT_TRUE(entry.Password.isEmpty());
        Main.reset();
        // repr shows an empty value as two quotes. The password keys stay in the file without
        // their values, and the user name is still not in plain text.
        const QString report = Python(SettingsPath(), QString(ReadWithConfigParser) + R"(
r = parser['ReOpen']
print(repr(r['RPW1']), repr(r['RPW7']), r['RUserName1'] != 'SYSDBA')
)");
        EXPECT_EQ(report, "'' '' True");
    }
}

TEST_F(MainWindowTest, ScrambledTextsRoundTripAndRejectNoise)
{
    // The scrambled form has one number and one blank for each UTF-8 byte. The last text has four
    // characters but 2 + 3 + 1 + 1 = 7 bytes, hence seven blanks; its own blank becomes a number
    // too. QString() is null, which Qt compares as equal to an empty string.
    for (const QString& text : {QString(), QString("a"), QString("SYSDBA"), QString::fromUtf8("\xC3\xBC\xE2\x84\x96 x")}) {
        const QString scrambled = ScrambleText(text);
        EXPECT_EQ(UnscrambleText(scrambled), text);
        const QByteArray bytes = text.toUtf8();
        EXPECT_EQ(scrambled.count(' '), bytes.size());
        if (!text.isEmpty()) {
            EXPECT_TRUE(scrambled.endsWith(' '));
        }
    }
    EXPECT_NE(ScrambleText("SYSDBA").split(' ').first().toInt(), 'A');
    // One part that is no number voids the whole text, so 12 and 14 are not kept. Text that was
    // never scrambled also gives an empty result, not itself.
    EXPECT_EQ(UnscrambleText("12 x 14 "), "");
    EXPECT_EQ(UnscrambleText("SYSDBA"), "");
}

} // namespace tavix::app::testing

namespace tavix::app::testing {

// A value with a line break cannot be one line of the file: filters keep the
// text with blanks, a recent entry that holds one is left out, and everything
// after it is still written.
TEST_F(MainWindowTest, LineBreaksNeverSplitTheFile)
{
    {
        TfrmMain& main = CreateMain();
        // Added after plain, so it stands in front of it in the list: the writer has to leave it
        // out and still go on to orders.
        TDBPickItem broken;
        broken.DBName = "Provider=X;\r\nData Source=y";
        TDBPickItem plain;
        plain.DBName = "orders";
        main.AddRecent(plain);
        main.AddRecent(broken);
        // The CR LF pair turns into one blank, not two. Filters is the last section, so C = 3
        // coming back shows that the writer got past the broken entry and the first filter.
        main.TavixOptions().FilterHistory = {"A = 1\r\nAND B = 2", "C = 3"};
        Main.reset();
    }
    TfrmMain& main = CreateMain();
    ASSERT_EQ(main.TavixOptions().RecentList.size(), 1u);
    EXPECT_EQ(main.TavixOptions().RecentList[0].DBName, "orders");
    EXPECT_EQ(main.TavixOptions().FilterHistory, QStringList({"A = 1 AND B = 2", "C = 3"}));
}

} // namespace tavix::app::testing
