#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <fstream>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would clash with gtest's names.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::readFile;

// A fresh folder whose own name holds a blank and a quote, so every path built
// from it needs its argument boundaries kept.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir);
        // Writes each argument after the first, NUL-terminated, into the file
        // named by the first.
        recorder = (dir / "record args.sh").string();
        std::ofstream(recorder) << "#!/bin/sh\nout=\"$1\"; shift\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n";
        fs::permissions(recorder, fs::perms::owner_all);
    }
    static std::vector<std::string> splitNul(const std::string& s)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\0') {
                parts.push_back(s.substr(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    }
    static bool waitForFile(const fs::path& p, std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(p) && fs::file_size(p) > 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    testsupport::TempFolder top{"korva platform"};
    const fs::path dir = top / "it's here";
    std::string recorder;
};

// Arguments that a shell would split, expand or run; each one must arrive
// byte for byte and nothing in it may run.
// The marker is a plain path, so that a command that did run would hit it.
std::string markerPath()
{
    return "/tmp/korva_platform_pwned_" + std::to_string(getpid());
}

std::vector<std::string> hostileArguments()
{
    std::string marker = markerPath();
    return {
        "plain",
        "two words",
        "C:/Program Files/KorvaEngine/Projects/assets/my scene.xml/",
        "trailing backslash\\",
        "it's",
        "\"double\"",
        "; touch '" + marker + "'",
        "$(touch '" + marker + "')",
        "`touch '" + marker + "'`",
        "line one\nline two",
        "&& touch " + marker + " &",
        "| tee " + marker,
        "${HOME} $PATH *",
        "",
        "-n",
        "\t lead and trail \t",
    };
}

TEST_F(PlatformTest, ArgumentsArriveWholeAndRunNothing)
{
    fs::path out = dir / "args out";
    std::vector<std::string> args = hostileArguments();
    std::vector<std::string> argv = {recorder, out.string()};
    argv.insert(argv.end(), args.begin(), args.end());

    ASSERT_EQ(platform::runCommand(argv), 0);
    EXPECT_EQ(splitNul(readFile(out)), args);
    EXPECT_FALSE(fs::exists(markerPath()));
}

TEST_F(PlatformTest, FormattedCommandKeepsBoundariesWhenPastedIntoAShell)
{
    // The printed line is meant for people, but it must not lie about where
    // arguments start and end: a POSIX shell reading it sees the same argv.
    fs::path out = dir / "shell out";
    std::vector<std::string> args = hostileArguments();
    std::vector<std::string> argv = {recorder, out.string()};
    argv.insert(argv.end(), args.begin(), args.end());

    std::string line = platform::formatCommand(argv);
    ASSERT_EQ(platform::runCommand({"/bin/sh", "-c", line}), 0) << line;
    EXPECT_EQ(splitNul(readFile(out)), args);
    EXPECT_FALSE(fs::exists(markerPath()));
}

TEST(PlatformFormat, QuotesEveryArgument)
{
    struct Case {
        std::vector<std::string> argv;
        std::string printed;
    };
    const Case cases[] = {
        {{}, ""},
        {{"xdg-open"}, "'xdg-open'"},
        {{"xdg-open", "/home/me/my projects/"}, "'xdg-open' '/home/me/my projects/'"},
        {{"code", "it's.lua"}, "'code' 'it'\\''s.lua'"},
        {{"a", ""}, "'a' ''"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::formatCommand(c.argv), c.printed);
}

TEST_F(PlatformTest, ExitCodes)
{
    struct Case {
        std::vector<std::string> argv;
        int code;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, 0},
        {{"/bin/sh", "-c", "exit 3"}, 3},
        {{"/bin/sh", "-c", "exit 255"}, 255},
        {{"/bin/sh", "-c", "kill -9 $$"}, 128 + SIGKILL},
        {{"true"}, 0},  // found on PATH
        {{"false"}, 1},
        {{(dir / "no such program").string()}, platform::kCommandNotStarted},
        {{"korva-no-such-program-on-path"}, platform::kCommandNotStarted},
        {{}, platform::kCommandNotStarted},
        {{""}, platform::kCommandNotStarted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::runCommand(c.argv), c.code) << platform::formatCommand(c.argv);
}

TEST_F(PlatformTest, AWorkingFolderIsTheProgramsAndNotOurs)
{
    const std::filesystem::path folder = dir / "game folder";
    std::filesystem::create_directory(folder);
    testsupport::writeFile(folder / "probe", "#!/bin/sh\n[ -f probe ] && exit 7\nexit 1\n");
    std::filesystem::permissions(folder / "probe", std::filesystem::perms::owner_all);
    const std::filesystem::path ours = std::filesystem::current_path();

    EXPECT_EQ(platform::runCommand({"./probe"}, nullptr, folder.string()), 7);
    EXPECT_EQ(std::filesystem::current_path(), ours);
    EXPECT_EQ(platform::runCommand({"./probe"}), platform::kCommandNotStarted);
    EXPECT_EQ(platform::runCommand({"./probe"}, nullptr, (dir / "missing").string()),
              platform::kCommandNotStarted);
}

TEST_F(PlatformTest, InputReachesTheProgramAndAnEarlyExitIsNoCrash)
{
    fs::path out = dir / "stdin copy";
    std::string text = "-title not an option\n'quoted' $(nothing)\nlast line without end";
    ASSERT_EQ(platform::runCommand({"/bin/sh", "-c", "cat > \"$0\"", out.string()}, &text), 0);
    EXPECT_EQ(readFile(out), text);

    // A program that never reads a large input: the write fails with EPIPE and
    // must neither kill this process nor hang.
    std::string big(4 << 20, 'x');
    EXPECT_EQ(platform::runCommand({"/bin/sh", "-c", "exit 7"}, &big), 7);
}

TEST_F(PlatformTest, DetachedRunsPauseOnlyWhenAsked)
{
    for (bool pause : {true, false}) {
        fs::path out = dir / (pause ? "paused" : "unpaused");
        auto start = std::chrono::steady_clock::now();
        platform::runCommandDetached({"/bin/sh", "-c", "sleep 0.3; echo done > \"$0\"", out.string()},
                                     pause);
        auto took = std::chrono::steady_clock::now() - start;
        if (pause)
            EXPECT_GE(took, std::chrono::milliseconds(platform::kDetachPauseMs));
        else
            EXPECT_LT(took, std::chrono::milliseconds(platform::kDetachPauseMs));
        // The caller is back long before the program has finished.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(waitForFile(out, 10s)) << "the worker never ran the command";
    }
}

TEST(PlatformSystem, ExecutableFolderHoldsThisProgram)
{
    std::string folder = platform::executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back() == '/', folder == "/");
    struct stat self {}, found {};
    ASSERT_EQ(stat("/proc/self/exe", &self), 0);
    ASSERT_EQ(stat((folder + "/platform_test").c_str(), &found), 0);
    EXPECT_EQ(self.st_ino, found.st_ino);
    EXPECT_EQ(self.st_dev, found.st_dev);
}

TEST(PlatformSystem, DeleteFile)
{
    testsupport::TempFolder folder;
    fs::path p = folder / "korva delete me";
    std::ofstream(p) << "x";
    EXPECT_TRUE(platform::deleteFile(p.string()));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(platform::deleteFile(p.string()));
}

// Temporarily points DISPLAY elsewhere (or nowhere) for one test.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY")) saved = old, hadOld = true;
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayOverride()
    {
        if (hadOld)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::string saved;
    bool hadOld = false;
};

TEST(PlatformScreen, NoDisplayGivesZeroSize)
{
    DisplayOverride none(nullptr);
    platform::ScreenSize size = platform::screenSize();
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
}

// A private Xvfb with a 640x480 screen for the tests that need a display.
class PlatformXvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        // Xvfb picks a free display number and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            std::string fd = std::to_string(fds[1]);
            // -noreset: without it the server resets when its last client
            // leaves (the notice's display check does), and on a loaded
            // machine the next client's connection fails during the reset.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                  "-nolisten", "tcp", noReset ? "-noreset" : static_cast<char*>(nullptr),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = std::make_unique<DisplayOverride>((":" + number).c_str());
    }
    void TearDown() override
    {
        display.reset();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    bool noReset = true;
    pid_t pid = -1;
    std::unique_ptr<DisplayOverride> display;
};

// A server that resets whenever its last client leaves, as xvfb-run starts it.
class PlatformResettingXvfbTest : public PlatformXvfbTest {
protected:
    PlatformResettingXvfbTest() { noReset = false; }
};

TEST_F(PlatformXvfbTest, ScreenSizeIsTheServersScreen)
{
    platform::ScreenSize size = platform::screenSize();
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
}

// Asking for the screen size must not leave the server without clients: it
// would reset, and the window system's connection right after would fail.
TEST_F(PlatformResettingXvfbTest, ScreenSizeKeepsTheServerFromResetting)
{
    // The program connects right after it has asked, as the window system does.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(platform::screenSize().width, 640);
        Display* next = XOpenDisplay(nullptr);
        ASSERT_NE(next, nullptr) << "connection " << i << " met a resetting server";
        XCloseDisplay(next);
    }
}

TEST_F(PlatformXvfbTest, NoticeOpensADialogWithItsTitle)
{
    if (platform::runCommand({"/bin/sh", "-c", "command -v xmessage && command -v xdotool"}) != 0)
        GTEST_SKIP() << "xmessage or xdotool is not installed";
    auto start = std::chrono::steady_clock::now();
    platform::showNotice("Asset filesystem NOTICE", "-title is text here; $(not run)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "the notice held up its caller";
    // The dialog stays open until its OK button is pressed; Xvfb's end closes it.
    EXPECT_EQ(platform::runCommand({"timeout", "10", "xdotool", "search", "--sync", "--name",
                                    "^Asset filesystem NOTICE$"}),
              0);
}

TEST(PlatformNotice, WithoutADisplayTheNoticeGoesToStandardOutput)
{
    DisplayOverride none(nullptr);
    testsupport::TempFolder folder;
    fs::path capture = folder / "korva notice";
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);

    auto start = std::chrono::steady_clock::now();
    platform::showNotice("Asset filesystem NOTICE", "take a copy; $(not run)");
    auto took = std::chrono::steady_clock::now() - start;

    std::string expected = "Asset filesystem NOTICE: take a copy; $(not run)\n";
    std::string got;
    for (int i = 0; i < 500 && got.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(10ms);
        got = readFile(capture);
    }
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    EXPECT_LT(took, 100ms) << "the notice must not hold up its caller";
    EXPECT_EQ(got, expected);
}

TEST_F(PlatformTest, StartedProgramRunsOnWithoutTheCaller)
{
    fs::path out = dir / "started";
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::startProgram({"/bin/sh", "-c", "sleep 0.3; echo done > \"$0\"", out.string()}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(waitForFile(out, 10s));

    EXPECT_FALSE(platform::startProgram({(dir / "no such program").string()}));
    EXPECT_FALSE(platform::startProgram({}));
}

// Another process's lock is seen while that process runs and is gone with
// it; our own life-long lock is seen as held too.
TEST_F(PlatformTest, LifeLockIsHeldWhileItsHolderRuns)
{
    std::string lock = (dir / "engine lock").string();
    EXPECT_FALSE(platform::lifeLockHeld(lock)) << "a missing lock file";

    fs::path ready = dir / "holding";
    ASSERT_TRUE(platform::startProgram({"flock", "-s", lock, "/bin/sh", "-c",
                                        "echo yes > \"$0\"; sleep 0.5", ready.string()}));
    ASSERT_TRUE(waitForFile(ready, 10s));
    EXPECT_TRUE(platform::lifeLockHeld(lock));
    auto end = std::chrono::steady_clock::now() + 10s;
    while (platform::lifeLockHeld(lock) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(platform::lifeLockHeld(lock)) << "still held after its holder ended";

    ASSERT_TRUE(platform::holdLifeLock(lock));
    EXPECT_TRUE(platform::lifeLockHeld(lock));
}

// Whatever stands at a path, the read returns at once: a regular file with
// every byte, anything else refused with its reason.
TEST_F(PlatformTest, OnlyARegularFileIsReadAndNothingWaits)
{
    testsupport::FailIfStuck guard;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (dir / "socket").string();
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string large(300000, 'k');
    std::ofstream(dir / "large") << large;
    std::ofstream(dir / "empty").close();
    std::ofstream(dir / "zeros", std::ios::binary) << std::string("a\0b\0", 4);

    const struct {
        const char* what;
        std::string path;
        platform::FileProblem::Kind kind;
        std::string expected;  // the bytes read, or the reason given
    } cases[] = {
        {"regular file", (dir / "zeros").string(), platform::FileProblem::none, std::string("a\0b\0", 4)},
        {"empty file", (dir / "empty").string(), platform::FileProblem::none, ""},
        {"larger than a first guess", (dir / "large").string(), platform::FileProblem::none, large},
        {"missing", (dir / "none").string(), platform::FileProblem::cannotOpen, "No such file or directory"},
        {"below a file", (dir / "empty" / "x").string(), platform::FileProblem::cannotOpen, "Not a directory"},
        {"FIFO", fifo, platform::FileProblem::notRegular, "not a regular file"},
        {"folder", dir.string(), platform::FileProblem::notRegular, "not a regular file"},
        {"device", "/dev/zero", platform::FileProblem::notRegular, "not a regular file"},
        {"socket", socketPath, platform::FileProblem::notRegular, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = "left over";
        platform::FileProblem problem;
        const bool read = platform::readRegularFile(c.path, bytes, problem);
        EXPECT_EQ(read, c.kind == platform::FileProblem::none);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(read ? bytes : problem.reason(), c.expected);
        if (!read) {
            EXPECT_EQ(bytes, "");
        }
    }
    ::close(listening);

    // A file whose size says nothing of its content is read to its end.
    std::string status;
    platform::FileProblem problem;
    ASSERT_TRUE(platform::readRegularFile("/proc/self/status", status, problem));
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
}

// Opened for writing or creation too, a FIFO is refused without waiting for
// a reader; what is kept is an ordinary blocking descriptor.
TEST_F(PlatformTest, OpeningWithOtherFlagsRefusesTheSameAndKeepsNoFlagsOfItsOwn)
{
    testsupport::FailIfStuck guard;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const int flags : {O_RDONLY | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC}) {
        SCOPED_TRACE(flags);
        platform::FileProblem problem;
        EXPECT_EQ(platform::openRegularFile(fifo, problem, flags), -1);
        EXPECT_EQ(problem.kind, platform::FileProblem::notRegular);
    }

    platform::FileProblem problem;
    const std::string made = (dir / "made").string();
    const int fd = platform::openRegularFile(made, problem, O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << problem.reason();
    EXPECT_TRUE(fs::is_regular_file(made));
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
}

// A lock file that is no regular file carries no lock: the holder goes on
// without one and the updater's question is answered at once.
TEST_F(PlatformTest, NothingButARegularFileCarriesTheLifeLock)
{
    testsupport::FailIfStuck guard;
    const std::string fifo = (dir / "engine lock").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(platform::holdLifeLock(path));
        EXPECT_FALSE(platform::lifeLockHeld(path));
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace

TEST(PlatformBoundedWorker, WhateverTheWorkDoesOnlyItsCopyEndsAndTheNextCallGetsANewOne)
{
    platform::CallBounds tight;
    tight.extraAddressSpace = uint64_t(64) << 20;
    tight.cpuSeconds = 1;
    tight.wallSeconds = 20;
    const std::string large(3 << 20, 'x');  // far more than a pipe holds at once
    const struct {
        const char* what;
        std::function<std::string()> work;
        bool completed;
        const char* failureHolds;  // "" when any reason will do
        char stopped;              // 'y', 'n', or '?' where the sanitizers change how it ends
    } cases[] = {
        {"answer larger than the pipe", [&] { return large; }, true, "", 'n'},
        {"throws", []() -> std::string { throw std::runtime_error("no such model"); }, false, "no such model", 'n'},
        {"aborts", []() -> std::string { std::abort(); }, false, "Aborted", 'y'},
        // Under AddressSanitizer a crash and an allocation past the bound end
        // the copy through the sanitizer's report instead: refused either way.
        {"crashes", []() -> std::string { std::raise(SIGSEGV); return ""; }, false, "", 'y'},
        {"asks for more memory than allowed",
         []() { return std::string(size_t(256) << 20, 'm').substr(0, 1); }, false, "", '?'},
        {"spins", []() -> std::string { for (volatile uint64_t i = 0;; i = i + 1) {} }, false, "processor time", 'y'},
    };
    // One worker for every case in turn: each that ends the copy is followed
    // by one that needs a working copy again. The request names the case;
    // the copy has its own copy of the table. Past the table, the copy waits
    // for nothing that will come, or echoes the request.
    const size_t caseCount = std::size(cases);
    platform::BoundedWorker worker([&](const std::string& request) -> std::string {
        if (request == "wait") {
            pause();
            return "";
        }
        if (request.size() > 4) return request;
        return cases[std::stoul(request)].work();
    });
    for (size_t i = 0; i < caseCount; ++i) {
        const auto& c = cases[i];
        const platform::BoundedResult result = worker.call(std::to_string(i), tight);
        EXPECT_EQ(result.completed, c.completed) << c.what << ": " << result.failure;
        if (c.stopped != '?') EXPECT_EQ(result.stopped, c.stopped == 'y') << c.what;
        if (c.completed) {
            EXPECT_EQ(result.output, large) << c.what;
        } else {
            EXPECT_FALSE(result.failure.empty()) << c.what;
            EXPECT_NE(result.failure.find(c.failureHolds), std::string::npos) << c.what << ": " << result.failure;
        }
    }

    // A copy that waits without using the processor is stopped by the clock.
    platform::CallBounds shortClock = tight;
    shortClock.wallSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const platform::BoundedResult waited = worker.call("wait", shortClock);
    EXPECT_FALSE(waited.completed);
    EXPECT_TRUE(waited.stopped);
    EXPECT_EQ(waited.failure, "it took longer than 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // Requests reach the copy whole, and one copy serves many of them.
    EXPECT_EQ(worker.call(large, tight).output, large);
    EXPECT_EQ(worker.call("second", tight).output, "second");
}
