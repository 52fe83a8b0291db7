// The operating-system layer: everything the engine, the editor and the
// updater need from the machine beyond the C++ library and GLFW.
//
// Public operations:
//   screenSize()                 width and height of the X server's default screen; 0x0 without a display
//   executableFolder()           folder of the running executable, without a trailing separator
//   formatCommand(argv)          one printable line for a command, each argument quoted
//   runCommand(argv, input, folder)  start a program (no shell), optionally in another working folder, and wait; its exit code
//   runCommandDetached(argv, pause, folder)  runCommand on a detached worker thread, optionally after a 100 ms pause
//   startProgram(argv)           start a program (no shell) without waiting; whether it started
//   startDetachedThread(body, pause) any worker body on a detached thread, same pause rule
//   showNotice(title, text)      a notice box on its own detached thread (stdout without a display)
//   deleteFile(path)             remove one file; true on success
//   keepSecondName(file, name, why)  make `name` a second name (a link, else a copy) of `file`
//   openRegularFile(path, problem, flags, mode)  a descriptor of a regular file, opened without ever waiting
//   readRegularFile(path, bytes, problem)  the whole content of a regular file
//   opensAsRegularFile(path, problem)  whether a regular file there opens for reading
//   holdLifeLock(path)           a shared lock on a lock file, held until the process ends
//   lifeLockHeld(path)           whether a running process holds such a lock
//   lockFolder(path, beforeWaiting)  an exclusive lock on a folder, waited for; its descriptor
//   BoundedWorker::call(request, bounds)  run work in a forked copy of the process under memory and time bounds
//
// Outside programs are started with posix_spawn from an argument vector and
// never through a shell, so no character of a path can end its argument or
// add a command. argv[0] is looked up on PATH when it holds no "/".
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Exit code reported when a program could not be started at all (as a shell
// reports a missing command).
constexpr int kCommandNotStarted = 127;

// How long a caller that starts a worker thread waits before detaching it.
constexpr int kDetachPauseMs = 100;

ScreenSize screenSize();

std::string executableFolder();

// Each element in single quotes (a quote inside becomes '\''), joined by
// blanks, so the printed line shows where every argument starts and ends and
// could be pasted into a POSIX shell unchanged.
std::string formatCommand(const std::vector<std::string>& argv);

// Runs argv[0] with the arguments argv[1..] and waits for it. The result is
// the program's exit status, 128 + the signal number when a signal ended it,
// or kCommandNotStarted when it could not be started (empty argv included).
// When `input` is given it is written to the program's standard input, which
// is then closed; otherwise the program inherits ours. A non-empty
// `workingFolder` is the program's working directory (a relative argv[0]
// such as "./Game" is found there); ours never changes.
int runCommand(const std::vector<std::string>& argv, const std::string* input = nullptr,
               const std::string& workingFolder = std::string());

// Starts argv[0] like runCommand but returns at once: true when the program
// was started. A detached thread collects its exit status, which nobody reads.
bool startProgram(const std::vector<std::string>& argv);

// Starts `body` on a new thread. With pauseBeforeDetach the caller sleeps
// kDetachPauseMs first; either way the thread is detached and never joined.
void startDetachedThread(std::function<void()> body, bool pauseBeforeDetach);

// runCommand on a detached worker thread that owns its own copy of argv; the
// exit code is not looked at.
void runCommandDetached(std::vector<std::string> argv, bool pauseBeforeDetach,
                        std::string workingFolder = std::string());

// A message box with an OK button, shown by a small X dialog program on its
// own detached thread when a display is available; otherwise (or when the
// dialog cannot be started) "<title>: <text>" goes to standard output.
// Returns at once.
void showNotice(std::string title, std::string text);

bool deleteFile(const std::string& path);

// Makes `name` a second name of the file `file`, unless it already is one: a
// hard link, or where the file system has none a copy, made whole beside
// `name` before it takes that name. False with the reason in `why` when
// neither can be made; a file that stood at `name` is then left as it was.
bool keepSecondName(const std::string& file, const std::string& name, std::string& why);

// The reason given for a path that names something other than a regular file.
constexpr const char* kNotRegularFile = "not a regular file";

// Why a file named by a path could not be opened or read.
struct FileProblem {
    enum Kind { none, cannotOpen, notRegular, cannotRead };
    Kind kind = none;
    int error = 0;  // errno of the call that failed; 0 for notRegular
    // In words for the user: the system's text for `error`, or kNotRegularFile.
    std::string reason() const;
};

// Opens `path` with the open(2) `flags` (O_RDONLY, with O_CREAT, O_WRONLY or
// O_TRUNC where wanted; `mode` for a file it creates) without ever waiting:
// opened for reading, a FIFO waits for a writer, forever when none comes.
// Anything but a regular file (a FIFO, a folder, a device, a socket) is
// refused as notRegular and no byte of it is read. The descriptor is
// close-on-exec and blocking; -1 with `problem` set otherwise.
int openRegularFile(const std::string& path, FileProblem& problem, int flags = O_RDONLY, unsigned mode = 0666);

// The whole content of the regular file at `path`, as openRegularFile opens
// it. False with `problem` set (and `bytes` empty) otherwise.
bool readRegularFile(const std::string& path, std::string& bytes, FileProblem& problem);

// Whether openRegularFile opens `path` for reading; the file is closed again.
// For callers that only ask, or that hand the name to a library afterwards.
bool opensAsRegularFile(const std::string& path, FileProblem& problem);

// The lock file in the working directory by which KorvaEngine shows that it
// runs: a running program's executable can be deleted here, so Updater
// cannot learn from a failed deletion that the engine still runs.
constexpr const char* kEngineLockFile = "KorvaEngine.lock";

// Takes a shared advisory lock on `path` (created when missing) and keeps it
// until the process ends; several processes can hold it at once. The file
// stays open close-on-exec, so programs started from this one do not hold
// the lock for it. False when the lock could not be taken, as on anything
// but a regular file.
bool holdLifeLock(const std::string& path);

// Whether some running process holds the lock of holdLifeLock on `path`; a
// missing file, or anything but a regular file, means that none does.
bool lifeLockHeld(const std::string& path);

// Takes an exclusive advisory lock on the folder at `path` (flock on the
// open folder, as flock(1) takes it), waiting while another process holds
// it; `beforeWaiting` runs once, before the wait, when there is one. The
// folder itself carries the lock, so nothing has to be created for it and
// nothing is left when a holder is killed. Returns the close-on-exec
// descriptor that holds the lock (closing it releases the lock), or -1 with
// errno set when the lock cannot be taken.
int lockFolder(const std::string& path, const std::function<void()>& beforeWaiting);

// What one bounded request may use: address space beyond what the copy has
// mapped when it starts, processor time, and time on the clock.
struct CallBounds {
    uint64_t extraAddressSpace = uint64_t(1) << 30;
    int cpuSeconds = 30;
    int wallSeconds = 30;
};

struct BoundedResult {
    bool completed = false;  // work returned; its bytes are in output
    std::string output;
    std::string failure;     // otherwise why not, in words for the user
    bool stopped = false;    // ended by a bound, a signal or the clock, not by the work's own exception
};

// A forked copy of this process that runs `work` on request, each request
// under its own bounds, and hands back the bytes the work returns. Whatever
// the work does (aborts, crashes, loops, runs out of the memory it is
// allowed) ends only the copy: the result then says why in `failure`, as
// does an exception the work throws (its what()). A copy that overruns the
// clock is killed. The copy is made at the first call and serves every later
// one until it ends, so a request costs a round trip rather than a fork; the
// call after an ended copy makes a new one. It holds only the thread that
// made it, so `work` must not wait for anything another thread would do.
class BoundedWorker {
public:
    using Work = std::function<std::string(const std::string& request)>;
    explicit BoundedWorker(Work work);
    ~BoundedWorker();
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    BoundedResult call(const std::string& request, const CallBounds& bounds);

private:
    bool start(std::string& failure);
    // Ends the copy (killing it first when asked) and says how it ended.
    std::string stop(bool kill);

    Work work_;
    int socket_ = -1;
    int pid_ = -1;
};

}  // namespace platform
