// Starting and stopping the loopback TDS server.
#include "access/TdsLoopbackServer.h"
#include "support/BuildPaths.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavix::test {

namespace {

// Runs a Python TDS server as a child process that lives as long as the test process. The
// constructor makes a password and a scratch folder, forks the child with pipes on its stdin and
// stdout, sends the login line and blocks until the child prints its port, so Params() has a real
// port once Instance() returns. The destructor closes the stdin pipe, waits for the child and only
// then removes the folder.
std::string GeneratedPassword()
{
    std::random_device random;
    std::string password = "Tds-";
    for (int i = 0; i < 16; ++i)
        password += "abcdefghijkmnpqrstuvwxyz23456789"[random() % 32];
    return password;
}

} // namespace

TdsLoopbackServer& TdsLoopbackServer::Instance()
{
    static TdsLoopbackServer server;
    return server;
}

TdsLoopbackServer::TdsLoopbackServer() : password_(GeneratedPassword())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavix-tds-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make the server's folder");
    folder_ = pattern;
    databaseFile_ = folder_ + "/server.sqlite";
    int toServer[2], fromServer[2];
    // Close-on-exec keeps these ends out of other programs the tests start; a stray copy of the
    // write end would keep the server from seeing its input close. The dup2 copies on 0 and 1 do
    // not carry the flag.
    if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    const std::string serverScript = tavix::test::SourcePath("/tests/access/tds_server/tds_server.py");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toServer[0], 0);
        dup2(fromServer[1], 1);
        for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]})
            close(fd);
        execl("/usr/bin/python3", "python3", serverScript.c_str(), databaseFile_.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    close(toServer[0]);
    // With the parent's copy closed, a child that dies early gives end of file, so fscanf below
    // fails instead of waiting forever.
    close(fromServer[1]);
    input_ = toServer[1];
    std::string login = "tavix\t" + password_ + "\n";
    if (write(input_, login.data(), login.size()) != ssize_t(login.size()))
        throw std::runtime_error("cannot talk to the server");
    FILE* output = fdopen(fromServer[0], "r");
    if (!output || std::fscanf(output, "PORT %d", &port_) != 1)
        throw std::runtime_error("the loopback TDS server did not start");
    std::fclose(output);
}

TdsLoopbackServer::~TdsLoopbackServer()
{
    close(input_);
    // The server leaves when its input closes; a stuck one is stopped.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

tavix::access::TConnectionParams TdsLoopbackServer::Params() const
{
    tavix::access::TConnectionParams params;
    params.Host = "127.0.0.1";
    params.Port = port_;
    params.User = "tavix";
    params.Password = password_;
    params.Database = "tavix";
    params.ConnectTimeout = 10;
    return params;
}

} // namespace tavix::test
