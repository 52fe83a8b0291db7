// A worker copy of the process that runs requests under memory and time bounds.
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The first field of /proc/self/statm counts the mapped pages: the address
// space a request starts from, which its bound comes on top of.
uint64_t mappedBytes()
{
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Only the soft limit moves: the hard one could never be raised again for the
// next request. Reaching the soft processor limit sends SIGXCPU, which ends
// the copy and names the cause.
void setSoftLimit(int resource, uint64_t value)
{
    rlimit limit{};
    getrlimit(resource, &limit);
    limit.rlim_cur = static_cast<rlim_t>(value);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    setrlimit(resource, &limit);
}

uint64_t processorSecondsUsed()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
}

bool sendAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a copy that has ended must not take us down with SIGPIPE.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false at the end of the stream or past the
// deadline (timedOut then set).
bool receiveAll(int fd, void* data, size_t size, const Clock::time_point* deadline, bool& timedOut)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (deadline != nullptr) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                return false;
            }
            pollfd watch{fd, POLLIN, 0};
            const int ready = poll(&watch, 1, static_cast<int>(left.count()));
            if (ready <= 0) continue;  // interrupted, or the deadline is checked again
        }
        const ssize_t n = ::recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct RequestHeader {
    uint64_t extraAddressSpace;
    uint64_t cpuSeconds;
    uint64_t size;
};

struct AnswerHeader {
    char tag;  // '+' result, '-' the work's exception
    uint64_t size;
};

// The copy's whole life: one request after another until the editor closes
// its end. It ends without the parent's exit handlers or buffers.
[[noreturn]] void serveRequests(const BoundedWorker::Work& work, int fd)
{
    // A copy that aborts must not leave a core file the size of the editor.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGXCPU, SIG_DFL);
    bool ignored = false;
    while (true) {
        RequestHeader header{};
        if (!receiveAll(fd, &header, sizeof header, nullptr, ignored)) _exit(0);
        std::string request(header.size, '\0');
        if (!receiveAll(fd, request.data(), request.size(), nullptr, ignored)) _exit(0);
        setSoftLimit(RLIMIT_AS, mappedBytes() + header.extraAddressSpace);
        setSoftLimit(RLIMIT_CPU, processorSecondsUsed() + header.cpuSeconds);

        AnswerHeader answer{'-', 0};
        std::string bytes;
        try {
            bytes = work(request);
            answer.tag = '+';
        } catch (const std::bad_alloc& error) {
            bytes = std::string(error.what()) + " (more than the " +
                    std::to_string(header.extraAddressSpace >> 20) + " MiB of memory allowed)";
        } catch (const std::exception& error) {
            bytes = error.what();
        } catch (...) {
            bytes = "unknown failure";
        }
        answer.size = bytes.size();
        if (!sendAll(fd, &answer, sizeof answer) || !sendAll(fd, bytes.data(), bytes.size())) _exit(0);
    }
}

}  // namespace

BoundedWorker::BoundedWorker(Work work) : work_(std::move(work)) {}

BoundedWorker::~BoundedWorker()
{
    stop(false);
}

bool BoundedWorker::start(std::string& failure)
{
    int fds[2];
    // Close-on-exec: a program another thread starts meanwhile must not hold
    // the editor's end open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        failure = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    // Buffered output would otherwise be written twice, by the copy as well.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        failure = std::string("no process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        serveRequests(work_, fds[1]);
    }
    ::close(fds[1]);
    socket_ = fds[0];
    pid_ = pid;
    return true;
}

std::string BoundedWorker::stop(bool kill)
{
    if (pid_ < 0) return "";
    if (kill) ::kill(pid_, SIGKILL);
    ::close(socket_);  // a copy waiting for a request ends at this
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    socket_ = -1;
    pid_ = -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return "it used more processor time than allowed";
    if (WIFSIGNALED(status)) return std::string("it ended abnormally (") + strsignal(WTERMSIG(status)) + ")";
    return "it ended without an answer";
}

BoundedResult BoundedWorker::call(const std::string& request, const CallBounds& bounds)
{
    BoundedResult result;
    if (pid_ < 0 && !start(result.failure)) {
        result.stopped = true;
        return result;
    }
    const RequestHeader header{bounds.extraAddressSpace, static_cast<uint64_t>(bounds.cpuSeconds), request.size()};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(bounds.wallSeconds);
    bool timedOut = false;
    AnswerHeader answer{};
    std::string bytes;
    bool answered = sendAll(socket_, &header, sizeof header) && sendAll(socket_, request.data(), request.size()) &&
                    receiveAll(socket_, &answer, sizeof answer, &deadline, timedOut);
    if (answered) {
        bytes.resize(answer.size);
        answered = receiveAll(socket_, bytes.data(), bytes.size(), &deadline, timedOut);
    }
    if (!answered) {
        // The copy is gone or past the clock: ended for good, a fresh one
        // serves the next request.
        const std::string reason = stop(true);
        result.stopped = true;
        result.failure = timedOut ? "it took longer than " + std::to_string(bounds.wallSeconds) + " s" : reason;
        return result;
    }
    if (answer.tag == '+') {
        result.completed = true;
        result.output = std::move(bytes);
    } else {
        result.failure = std::move(bytes);
    }
    return result;
}

}  // namespace platform
