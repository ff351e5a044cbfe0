// A `tarnctl run` process driven line by line: commands go to its standard
// input, answers come back one line each. Reading gives up after a generous
// while, so a process that never answers fails the test instead of hanging it.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarn::test {

class TTarnCtlProcess {
public:
    TTarnCtlProcess(const std::string& folder, const std::string& table)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            std::abort();
        const std::string program = TarnCtlPath();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
                close(fd);
            execl(program.c_str(), program.c_str(), "run", folder.c_str(), table.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
    }
    ~TTarnCtlProcess()
    {
        if (in_ >= 0)
            close(in_);
        if (out_ >= 0)
            close(out_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TTarnCtlProcess(const TTarnCtlProcess&) = delete;
    TTarnCtlProcess& operator=(const TTarnCtlProcess&) = delete;

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        [[maybe_unused]] const ssize_t written = write(in_, line.data(), line.size());
    }
    // The next line of output; "<no answer>" when none comes.
    std::string Receive()
    {
        while (true) {
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, 60000) <= 0)
                return "<no answer>";
            char chunk[4096];
            const ssize_t count = read(out_, chunk, sizeof chunk);
            if (count <= 0)
                return "<no answer>";
            buffered_.append(chunk, static_cast<size_t>(count));
        }
    }
    std::string Ask(const std::string& command)
    {
        Send(command);
        return Receive();
    }
    // Ends the process at once, as a crash would.
    void Kill()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

} // namespace tarn::test
