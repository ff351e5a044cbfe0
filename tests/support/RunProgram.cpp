// Starting a program with posix_spawn, its input from a scratch file, its
// output through a pipe and its error output into a scratch file, so neither
// side can block the other.
#include "support/RunProgram.h"

#include "platform/sys/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a child process to its end and gathers its output and exit status. RunProgram lays out the
// child's descriptors, environment and folder, spawns it, drains the pipe until end of file, and
// only then waits for it and reads the error file. RunPython is the same run with a fixed
// interpreter, while ProgramAvailable starts nothing and just searches for an executable.
extern char** environ;

namespace tavix::test {

namespace {

// Inherited entries named in changes are dropped before the new ones are added, so no changed name
// appears twice. An empty value removes the variable: LANG=C with an empty HOME sets LANG and
// leaves HOME out.
std::vector<std::string> ProgramEnvironment(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.find(name) == changes.end())
            result.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty())
            continue;
        std::string entry = name;
        entry += '=';
        entry += value;
        result.push_back(std::move(entry));
    }
    return result;
}

// The pointers lead into texts, which must outlive the spawn call and stay unmodified until then.
// The closing null ends the array, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options)
{
    ProgramRun run;
    sys::TempFile input;
    input.Write(options.Input);
    input.Close();
    sys::TempFile errors;
    errors.Close();

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.Path().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (options.MergeErrorOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errors.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    // File actions run in the order added, so the scratch files are opened before the folder
    // changes. A relative program path containing a slash is resolved in the new folder.
    if (!options.WorkingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingFolder.c_str());

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = ProgramEnvironment(options.Environment);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the read loop below would never see end of file.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    char chunk[4096];
    for (;;) {
        // Draining comes before waitpid because a child that fills the pipe would block and never
        // exit. A read interrupted by a signal is retried.
        const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got > 0)
            run.Output.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!options.MergeErrorOutput) {
        std::ifstream in(errors.Path(), std::ios::binary);
        run.ErrorOutput.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A child ended by a signal reports 128 plus its number, so signal 9 gives 137.
    if (WIFEXITED(status))
        run.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.ExitStatus = 128 + WTERMSIG(status);
    return run;
}

ProgramRun RunPython(const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    return RunProgram("/usr/bin/python3", arguments, options);
}

bool ProgramAvailable(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The bound includes the length itself so that a trailing colon still yields its empty last
    // entry: for "/bin:" the second round has start and end at 5 and tries the current folder.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry of PATH is the current folder.
        std::string candidate = end > start ? folders.substr(start, end - start) : std::string(1, '.');
        candidate += '/';
        candidate += program;
        struct stat info;
        // Folders can carry execute permission too, so the candidate must also be a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace tavix::test
