// Starting outside programs without a shell.
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

std::string formatCommand(const std::vector<std::string>& argv)
{
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += ' ';
        line += '\'';
        for (char c : argv[i]) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

namespace {

// Writes all of `data` to `fd` without letting a reader that went away kill
// the process with SIGPIPE: the signal is blocked on this thread only and a
// pending one is taken back before the mask is restored.
void writeAllNoSigpipe(int fd, const std::string& data)
{
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);

    size_t done = 0;
    bool brokenPipe = false;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            brokenPipe = (errno == EPIPE);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (brokenPipe) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kCommandNotStarted;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kCommandNotStarted;
}

}  // namespace

namespace {

// Starts argv[0] with the arguments argv[1..] (no shell), in `workingFolder`
// when it is not empty. With `inputWriteEnd`, the child's standard input is a
// pipe whose write end is handed back there. False when the program could
// not be started.
bool spawnProgram(const std::vector<std::string>& argv, const std::string& workingFolder, pid_t& pid,
                  int* inputWriteEnd)
{
    if (argv.empty() || argv[0].empty()) return false;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int inputPipe[2] = {-1, -1};
    if (inputWriteEnd && pipe2(inputPipe, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputWriteEnd) posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    // The change of folder happens in the child only: the caller's working
    // directory is shared by all its threads.
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    // The child starts with no blocked signals and default handlers, whatever
    // the calling thread had set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t emptyMask, defaults;
    sigemptyset(&emptyMask);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigmask(&attr, &emptyMask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    if (inputWriteEnd) {
        ::close(inputPipe[0]);
        if (err != 0)
            ::close(inputPipe[1]);
        else
            *inputWriteEnd = inputPipe[1];
    }
    return err == 0;
}

}  // namespace

int runCommand(const std::vector<std::string>& argv, const std::string* input,
               const std::string& workingFolder)
{
    pid_t pid = -1;
    int inputWriteEnd = -1;
    if (!spawnProgram(argv, workingFolder, pid, input ? &inputWriteEnd : nullptr))
        return kCommandNotStarted;
    if (input) {
        writeAllNoSigpipe(inputWriteEnd, *input);
        ::close(inputWriteEnd);
    }
    return waitForChild(pid);
}

bool startProgram(const std::vector<std::string>& argv)
{
    pid_t pid = -1;
    if (!spawnProgram(argv, std::string(), pid, nullptr)) return false;
    startDetachedThread([pid]() { waitForChild(pid); }, false);
    return true;
}

void startDetachedThread(std::function<void()> body, bool pauseBeforeDetach)
{
    std::thread worker(std::move(body));
    if (pauseBeforeDetach)
        std::this_thread::sleep_for(std::chrono::milliseconds(kDetachPauseMs));
    worker.detach();
}

void runCommandDetached(std::vector<std::string> argv, bool pauseBeforeDetach, std::string workingFolder)
{
    startDetachedThread([argv = std::move(argv), workingFolder = std::move(workingFolder)]() {
        runCommand(argv, nullptr, workingFolder);
    }, pauseBeforeDetach);
}

}  // namespace platform
