// Helpers of the engine base tests: a scratch folder per test, a run of
// Debian's python3 as an independent oracle, and a forked child process that
// holds a file while the parent checks what the engine allows.
#pragma once

#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarn::test {

using TScratchFolder = tavix::test::ScratchFolder;

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs a script with /usr/bin/python3 (where Debian's modules load) and
// returns what it prints; the arguments reach the script as sys.argv[1:].
inline std::string RunPython(const std::string& script, const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return tavix::test::RunPython(all).Output;
}

// A child process that runs `hold`, reports whether it succeeded, and keeps
// what it holds until Release; its exit code tells the outcome of `after`.
class TForkedHolder {
public:
    explicit TForkedHolder(const std::function<bool()>& hold, const std::function<bool()>& after = [] { return true; })
    {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            const char ready = hold() ? 'Y' : 'N';
            (void)!write(toParent_[1], &ready, 1);
            char go = 0;
            (void)!read(toChild_[0], &go, 1);
            _exit(after() ? 0 : 1);
        }
        char ready = 0;
        held_ = read(toParent_[0], &ready, 1) == 1 && ready == 'Y';
    }
    ~TForkedHolder() { Release(); }

    bool Held() const { return held_; }

    // Lets the child finish and returns its exit code.
    int Release()
    {
        if (pid_ <= 0)
            return exitCode_;
        const char go = 'G';
        (void)!write(toChild_[1], &go, 1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]})
            close(fd);
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
    int exitCode_ = -1;
};

} // namespace tarn::test
