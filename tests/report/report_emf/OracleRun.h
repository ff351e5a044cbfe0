// Running the independent readers of the metafile tests: a sheet written to
// a file, a program run on it with a time limit, its exit code and output.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tavix::report::emf::testing {

struct TOracleResult {
    int ExitCode = -1;
    QByteArray Out, Err;
};

inline bool WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

inline TOracleResult RunOracle(const QString& program, const QStringList& arguments, int milliseconds = 60000) {
    QProcess process;
    process.start(program, arguments);
    TOracleResult result;
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished();
        result.Err = "timed out";
        return result;
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    return result;
}

} // namespace tavix::report::emf::testing
