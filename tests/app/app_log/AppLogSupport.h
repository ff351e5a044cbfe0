// Helpers of the logger's tests: child processes, files, and the independent
// reading of code addresses with binutils' addr2line and nm.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace applog_test {

struct ProcessResult {
    bool started = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult Run(const QString& program, const QStringList& arguments, const QByteArray& input = {});

std::string ReadFile(const QString& path);
void WriteFile(const QString& path, const std::string& bytes);

// The probe program built with its map beside it.
QString ProbePath();

// Lets a probe that crashes on purpose meet its own signal handler: in the
// sanitizer build the sanitizer's SEGV handler would take the crash first.
void LetProbeCrash(QProcess& probe);

struct SourceLocation {
    std::string function;  // demangled, "??" when unknown
    std::string file;
    std::uint32_t line = 0;  // 0 when unknown
};

// addr2line -f -C on offsets (the executable's own addresses).
std::vector<SourceLocation> Addr2Line(const QString& executable, const std::vector<std::uint32_t>& offsets);

struct Symbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::string name;  // demangled
};

// nm --defined-only -S -C: the code symbols with a size.
std::vector<Symbol> CodeSymbols(const QString& executable);

// The line number of the first line of a source file holding the marker.
std::uint32_t LineOf(const std::string& sourceFile, const std::string& marker);

} // namespace applog_test
