// What many unit tests need around the code under test: a throw-away folder,
// a working directory that is given back, and whole-file reads and writes.
//   TempFolder            a new empty folder, removed with its contents at the end
//   TempFolder::file      the full path of a name in it
//   TempFolder::write     writes a file in it and returns its full path
//   WorkingFolder         makes a folder the working directory while it lives
//   readFile, writeFile   a whole file as bytes in a string
//   FailIfStuck           ends the test program when the code under test waits too long
//   runWithoutRoot        runs code in a child process that has given up root, for what root may ignore
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Made with mkdtemp, so tests that run at the same time never share one.
// The prefix shows up in the name, and may hold blanks or quotes for tests
// that need paths like that.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "korva-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    std::string write(const std::string& name, const std::string& text) const {
        const std::string full = file(name);
        writeFile(full, text);
        return full;
    }

private:
    std::filesystem::path path_;
};

// The program works in its run folder with relative paths; tests that drive
// such code run inside a folder of their own and leave the old one current
// again afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// Code that opens a FIFO for reading can wait forever: while one of these
// lives, the test program ends with a message and exit code 1 after
// `seconds`, so that such a wait fails the test instead of holding it.
class FailIfStuck {
public:
    explicit FailIfStuck(unsigned seconds = 20) {
        struct sigaction action {};
        action.sa_handler = [](int) {
            static const char message[] = "\nFailIfStuck: still waiting, most likely on a FIFO\n";
            ssize_t ignored = ::write(2, message, sizeof message - 1);
            (void)ignored;
            ::_exit(1);
        };
        ::sigaction(SIGALRM, &action, &previous_);
        ::alarm(seconds);
    }
    ~FailIfStuck() {
        ::alarm(0);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }
    FailIfStuck(const FailIfStuck&) = delete;
    FailIfStuck& operator=(const FailIfStuck&) = delete;

private:
    struct sigaction previous_ {};
};

// Root reads and writes whatever the permissions say: code whose answer
// depends on them runs here in a forked child that is user nobody (65534)
// when the test runs as root. What the child writes to standard output comes
// back in `output`. The result is the child's exit code: 0 when `body` ran
// to its end, kRootKept when root could not be given up, -1 when the child
// did not end normally.
constexpr int kRootKept = 77;

inline int runWithoutRoot(const std::function<void()>& body, std::string& output) {
    const std::string outputFile = "/tmp/korva-without-root-" + std::to_string(::getpid());
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kRootKept);
        if (!std::freopen(outputFile.c_str(), "w", stdout)) ::_exit(78);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    const bool waited = ::waitpid(child, &status, 0) == child;
    output = readFile(outputFile);
    std::remove(outputFile.c_str());
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
