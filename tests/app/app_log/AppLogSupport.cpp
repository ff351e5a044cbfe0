// Test helpers; see AppLogSupport.h.
#include "AppLogSupport.h"
#include "support/BuildPaths.h"

#include <QFile>

#include <fstream>
#include <sstream>

namespace applog_test {

// Blocks until the child ends, with no time limit, and collects both output streams whole. When
// the program cannot be started, started is false, exitCode stays -1 and out is empty, so callers
// that read only out see no output rather than an error.
ProcessResult Run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    ProcessResult result;
    QProcess process;
    process.start(program, arguments);
    result.started = process.waitForStarted();
    if (!result.started)
        return result;
    if (!input.isEmpty())
        process.write(input);
    // The child sees end of input only after this. A program that reads its standard input to the
    // end, as addr2line does here, would otherwise keep waiting, and the unlimited wait below
    // would never return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A file that cannot be opened reads as an empty string, so tests that expect "" accept a log that
// was never created.
std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void WriteFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

QString ProbePath()
{
    return QString::fromStdString(tavix::test::BuiltProgram("applog_probe"));
}

// Has to run before the probe is started, as a running process keeps the environment it got.
// Options already set are kept: "a=1" becomes "a=1:handle_segv=0".
void LetProbeCrash(QProcess& probe)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + (options.isEmpty() ? "" : ":") + QStringLiteral("handle_segv=0"));
    probe.setProcessEnvironment(environment);
}

std::vector<SourceLocation> Addr2Line(const QString& executable, const std::vector<std::uint32_t>& offsets)
{
    QByteArray input;
    for (std::uint32_t offset : offsets)
        input += "0x" + QByteArray::number(offset, 16) + "\n";
    const ProcessResult run = Run(QStringLiteral("addr2line"), {"-f", "-C", "-e", executable}, input);
    std::vector<SourceLocation> locations;
    const QList<QByteArray> lines = run.out.split('\n');
    // With -f each address yields two lines, the function and then file:line, in input order. The
    // final newline leaves an empty last item: one address gives 3 items, so i = 0 is used and i =
    // 2 ends the loop.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        SourceLocation location;
        location.function = lines[i].toStdString();
        QByteArray where = lines[i + 1];
        // Cuts "a.cpp:42 (discriminator 3)" to "a.cpp:42"; with the suffix left on, toUInt would
        // fail and the line would be taken as unknown.
        if (const auto discriminator = where.indexOf(" ("); discriminator >= 0)
            where.truncate(discriminator);
        const auto colon = where.lastIndexOf(':');
        location.file = where.left(colon).toStdString();
        bool ok = false;
        const uint line = where.mid(colon + 1).toUInt(&ok);
        location.line = ok ? line : 0;
        locations.push_back(location);
    }
    return locations;
}

std::vector<Symbol> CodeSymbols(const QString& executable)
{
    const ProcessResult run = Run(QStringLiteral("nm"), {"--defined-only", "-S", "-C", executable});
    std::vector<Symbol> symbols;
    for (const QByteArray& line : run.out.split('\n')) {
        // "address size type name", the name possibly with blanks. "i" is a
        // function chosen at load time (its resolver shares the address).
        const QList<QByteArray> fields = line.split(' ');
        // A symbol without a size has one field less and drops out here, as does the empty item
        // after the last newline.
        if (fields.size() < 4 || fields[2].size() != 1 || !QByteArray("tTwWi").contains(fields[2][0]))
            continue;
        Symbol symbol;
        symbol.address = static_cast<std::uint32_t>(fields[0].toULongLong(nullptr, 16));
        symbol.size = static_cast<std::uint32_t>(fields[1].toULongLong(nullptr, 16));
        // The 3 stands for the blanks after address, size and type; taking the rest of the line
        // keeps a demangled name such as "f(int, char)" whole.
        symbol.name = line.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3).toStdString();
        symbols.push_back(symbol);
    }
    return symbols;
}

// Counts from 1, so 0 can mean that the marker, or the file itself, was not found.
std::uint32_t LineOf(const std::string& sourceFile, const std::string& marker)
{
    std::ifstream source(sourceFile);
    std::uint32_t number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.find(marker) != std::string::npos)
            return number;
    }
    return 0;
}

} // namespace applog_test
