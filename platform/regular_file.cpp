// Files read by name. A FIFO opened for reading waits until something opens
// it for writing, which may never happen, and a device or a folder holds no
// file's bytes: every file is opened without waiting and kept only when it is
// a regular one.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int fail(FileProblem& problem, FileProblem::Kind kind, int error)
{
    problem.kind = kind;
    problem.error = error;
    return -1;
}

}  // namespace

std::string FileProblem::reason() const
{
    return kind == notRegular ? kNotRegularFile : std::strerror(error);
}

int openRegularFile(const std::string& path, FileProblem& problem, int flags, unsigned mode)
{
    problem = FileProblem();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all, a folder not for writing, and a
        // FIFO not for writing while nobody reads it: they are refused for
        // what they are, not for the error that says so.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            return fail(problem, FileProblem::notRegular, 0);
        return fail(problem, FileProblem::cannotOpen, error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(problem, FileProblem::cannotOpen, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(problem, FileProblem::notRegular, 0);
    }
    // Reads and writes of the file itself wait as usual.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(problem, FileProblem::cannotOpen, error);
    }
    return fd;
}

bool opensAsRegularFile(const std::string& path, FileProblem& problem)
{
    const int fd = openRegularFile(path, problem);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool readRegularFile(const std::string& path, std::string& bytes, FileProblem& problem)
{
    bytes.clear();
    const int fd = openRegularFile(path, problem);
    if (fd < 0) return false;
    struct stat status {};
    const size_t size = ::fstat(fd, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
    int error = 0;
    size_t used = 0;
    try {
        // One byte more than the file holds, so that the read that finds its
        // end needs no second buffer; a file that grows meanwhile is read on.
        bytes.resize(std::max<size_t>(size + 1, 4096));
        for (;;) {
            if (used == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t got = ::read(fd, &bytes[used], bytes.size() - used);
            if (got > 0) {
                used += static_cast<size_t>(got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                error = errno;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    ::close(fd);
    if (error != 0) {
        bytes.clear();
        bytes.shrink_to_fit();
        fail(problem, FileProblem::cannotRead, error);
        return false;
    }
    bytes.resize(used);
    return true;
}

}  // namespace platform
