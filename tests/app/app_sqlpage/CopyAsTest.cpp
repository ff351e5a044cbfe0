// The editor's lines copied as string literals: every form is compiled and run
// by its language's own tools, which must print exactly the lines joined by
// CR LF; the VB form is read back by a decoder of VB's literal rule.
#include "app/datasources/SQLPageText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavix::app::testing {

namespace {

// Each line holds something one of the languages treats specially: quotes and backslashes,
// trigraphs, PHP variables, ends of comments, a non-ASCII letter and an empty line. The trigraphs
// are split over two adjacent literals so that this file's own compiler does not see them.
const QStringList HostileLines{
    "SELECT 'it''s' AS \"quoted\", 'C:\\temp\\' AS path",
    "\tWHERE x = '?" "?=' AND y = '?" "?/' -- trigraphs",
    "FROM V$SESSION /* comment */",
    "*/ \"$name\" {$x} \\n",
    "Zürich",
    "",
    "end",
};

// The line break stands between lines only: "a" and "b" give "a", CR LF, "b" with nothing after
// it.
QByteArray JoinedCrLf(const QStringList& lines)
{
    return lines.join("\r\n").toUtf8();
}

// ASSERT_TRUE needs a function that returns void. A failure ends only this function, and the
// calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs a program, failing the test on a non-zero exit; answers its output.
QByteArray RunTool(const QString& program, const QStringList& arguments, const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(program, arguments);
    // This is also false when the program could not be started, so a missing program is reported
    // here as not finished. The limit is three minutes.
    if (!process.waitForFinished(180000)) {
        process.kill();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    // The failure does not stop the test. Printing the output uses it up, so the caller then gets
    // an empty result.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " failed:\n"
                      << process.readAllStandardOutput().toStdString() << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

bool Have(const QStringList& tools)
{
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

// A test program is head, copied text and tail put together, and the tools named are the ones
// CompileAndRun calls for the tag.
struct Form {
    int tag;
    QStringList tools;
    // Java needs the file named after its public class, hence Main.java.
    QString source;   // file name
    QByteArray head;  // program text before the copied text
    QByteArray tail;  // and after it
};

// Head and tail supply just what each copied form leaves out. The Pascal form is a bare
// expression, so its head ends in an assignment; the Java string form assigns to a variable its
// head must declare; the StringBuffer form declares its own; the C form copies into a buffer that
// has to exist already.
QList<Form> Forms()
{
    const QByteArray javaHead = "import java.nio.charset.StandardCharsets;\r\n"
                                "public class Main { public static void main(String[] a) throws Exception {\r\n";
    const QByteArray csHead = "using System; using System.Text;\r\n"
                              "public class P { public static void Main() {\r\n";
    // The programs write bytes to standard output themselves. In C# the raw stream and an encoder
    // without a byte order mark keep the console's own encoding out of the comparison.
    return {
        {caVC, {"gcc"}, "p.c",
            "#include <stdio.h>\r\n#include <string.h>\r\nint main(void) { static char varSQL[4096];\r\n",
            "fwrite(varSQL, 1, strlen(varSQL), stdout); return 0; }\r\n"},
        {caPascal, {"fpc"}, "p.pas", "program p;\r\n{$H+}\r\nvar s: AnsiString;\r\nbegin\r\ns := ",
            ";\r\nWrite(s);\r\nend.\r\n"},
        {caJava, {"javac", "java"}, "Main.java", javaHead + "String varSQL;\r\n",
            ";\r\nSystem.out.write(varSQL.getBytes(StandardCharsets.UTF_8)); System.out.flush(); } }\r\n"},
        {caJavaStringBuffer, {"javac", "java"}, "Main.java", javaHead,
            "System.out.write(varSQL.toString().getBytes(StandardCharsets.UTF_8)); System.out.flush(); } }\r\n"},
        {caCSharp, {"mcs", "mono"}, "p.cs", csHead,
            "byte[] b = new UTF8Encoding(false).GetBytes(varSQL.ToString());\r\n"
            "Console.OpenStandardOutput().Write(b, 0, b.Length); } }\r\n"},
        {caCSharpStringBuilder, {"mcs", "mono"}, "p.cs", csHead,
            "byte[] b = new UTF8Encoding(false).GetBytes(varSQL.ToString());\r\n"
            "Console.OpenStandardOutput().Write(b, 0, b.Length); } }\r\n"},
        {caPHP, {"php"}, "p.php", "<?php\r\n", "fwrite(STDOUT, $varSQL);\r\n"},
    };
}

QByteArray CompileAndRun(const Form& form, const QString& dir)
{
    const QString source = dir + "/" + form.source;
    // The compile step's result is not looked at here: RunTool has already reported a failure, and
    // the run after it then fails as well.
    switch (form.tag) {
    case caVC:
        // With -std=c99 gcc replaces trigraphs, which its default GNU mode ignores. Making the
        // warning an error means that a sequence left unescaped stops the compile.
        RunTool("gcc", {"-std=c99", "-Wall", "-Werror=trigraphs", "-o", dir + "/p", source}, dir);
        return RunTool(dir + "/p", {}, dir);
    case caPascal:
        RunTool("fpc", {"-v0", "-FE" + dir, source}, dir);
        return RunTool(dir + "/p", {}, dir);
    case caJava:
    case caJavaStringBuffer:
        // The encoding is named so that the non-ASCII line does not depend on the machine's
        // locale; the C# compile does the same.
        RunTool("javac", {"-encoding", "UTF-8", "-d", dir, source}, dir);
        return RunTool("java", {"-cp", dir, "Main"}, dir);
    case caCSharp:
    case caCSharpStringBuilder:
        RunTool("mcs", {"-codepage:utf8", "-out:" + dir + "/p.exe", source}, dir);
        return RunTool("mono", {dir + "/p.exe"}, dir);
    default:
        // With -n PHP reads no php.ini, so local settings cannot change the output.
        return RunTool("php", {"-n", source}, dir);
    }
}

} // namespace

TEST(AppSqlpageCopyAs, EachFormCompiledAndRunPrintsTheLinesJoinedByCrLf)
{
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.tag);
        // A missing tool counts as a failure, not a skip, and the remaining forms still run.
        if (!Have(form.tools)) {
            ADD_FAILURE() << "missing tool " << form.tools.join(' ').toStdString()
                          << " (scripts/install-deps installs it)";
            continue;
        }
        // Every form gets its own directory, as both Java forms write Main.java and its class, and
        // both C# forms write p.cs and p.exe.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray text = CopyAsStringLiteral(HostileLines, form.tag).toUtf8();
        WriteFile(dir.path() + "/" + form.source, form.head + text + form.tail);
        EXPECT_EQ(CompileAndRun(form, dir.path()), JoinedCrLf(HostileLines))
            << "program:\n" << (form.head + text + form.tail).toStdString();
    }
}

TEST(AppSqlpageCopyAs, VbLiteralsDecodeToTheLines)
{
    const QString text = CopyAsStringLiteral(HostileLines, caVBASP);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.path() + "/vb.txt", text.toUtf8());
    // A VB string literal: quotes around, "" for one quote, nothing else special.
    const char* decoder = R"(
import re, sys
text = open(sys.argv[1], 'rb').read().decode('utf-8')
assert text.endswith('\r\n'), 'last line not ended'
out = []
for n, line in enumerate(text[:-2].split('\r\n')):
    head = 'varSQL = ' if n == 0 else 'varSQL = varSQL & '
    assert line.startswith(head), line
    lit = line[len(head):]
    assert re.fullmatch(r'"(?:[^"]|"")*"', lit), lit
    out.append(lit[1:-1].replace('""', '"'))
sys.stdout.buffer.write('\r\n'.join(out).encode('utf-8'))
)";
    // The decoder checks the assignment in front of each literal, strips the outer quotes and
    // halves the doubled ones. The VB literals carry no line breaks, so it joins the lines with CR
    // LF itself. A failed assert exits non-zero, which RunTool reports.
    WriteFile(dir.path() + "/decode.py", decoder);
    EXPECT_EQ(RunTool("/usr/bin/python3", {dir.path() + "/decode.py", dir.path() + "/vb.txt"}, dir.path()),
              JoinedCrLf(HostileLines));
}

TEST(AppSqlpageCopyAs, StructureOfEachFormByteForByte)
{
    // Two lines are enough to show the first, the joining and the last piece of a form. In the
    // Pascal text the three quotes after the letter a are the doubled quote of the SQL followed by
    // the end of the literal.
    const QStringList lines{"SELECT 'a'", "FROM t"};
    const struct {
        int tag;
        const char* text;
    } cases[] = {
        {caPascal, "'SELECT ''a''' + #13#10 + \r\n'FROM t'\r\n"},
        {caCSharp, "String varSQL = \"SELECT 'a'\\r\\n\";\r\nvarSQL = varSQL + \"FROM t\";\r\n"},
        {caCSharpStringBuilder,
            "StringBuilder varSQL = new StringBuilder(\"SELECT 'a'\\r\\n\");\r\nvarSQL.Append(\"FROM t\");\r\n"},
        {caJava, "varSQL = \"SELECT 'a'\\r\\n\" +\r\n \"FROM t\"\r\n"},
        {caJavaStringBuffer, "StringBuffer varSQL = new StringBuffer();\r\nvarSQL.append(\"SELECT 'a'\\r\\n\");\r\n"
                             "varSQL.append(\"FROM t\");\r\n"},
        {caPHP, "$varSQL = \"SELECT 'a'\\r\\n\";\r\n$varSQL .= \"FROM t\";\r\n"},
        {caVBASP, "varSQL = \"SELECT 'a'\"\r\nvarSQL = varSQL & \"FROM t\"\r\n"},
        {caVC, "strcpy(varSQL, \"SELECT 'a'\\r\\n\");\r\nstrcat(varSQL, \"FROM t\");\r\n"},
    };
    // The tag is printed on a mismatch because the loop itself does not tell which form failed.
    for (const auto& c : cases)
        EXPECT_EQ(CopyAsStringLiteral(lines, c.tag), QString::fromUtf8(c.text)) << c.tag;
}

TEST(AppSqlpageCopyAs, EmptyEditorGivesTheStartTextAlone)
{
    // With no lines a form stops after its opening text, even where that is not complete code,
    // such as "strcpy(". Spaces at the end count: the Java form has none after the equals sign,
    // while the C# form has one.
    const struct {
        int tag;
        const char* start;
    } cases[] = {{caPascal, ""}, {caCSharp, "String varSQL = "},
        {caCSharpStringBuilder, "StringBuilder varSQL = new StringBuilder("}, {caJava, "varSQL ="},
        {caJavaStringBuffer, "StringBuffer varSQL = new StringBuffer();\r\n"}, {caPHP, "$varSQL = "},
        {caVBASP, "varSQL = "}, {caVC, "strcpy("}};
    for (const auto& c : cases)
        EXPECT_EQ(CopyAsStringLiteral({}, c.tag), QString::fromUtf8(c.start)) << c.tag;
}

} // namespace tavix::app::testing
