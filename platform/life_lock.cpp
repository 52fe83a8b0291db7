// Advisory locks: the one that marks a running process (flock on a lock
// file) and the one that keeps installs in a folder one at a time.
#include "platform/platform.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool holdLifeLock(const std::string& path)
{
    // Only a regular file can carry the lock: anything else at the path
    // (a FIFO would not even let the open return) means no lock is taken.
    FileProblem problem;
    const int fd = openRegularFile(path, problem, O_RDONLY | O_CREAT, 0644);
    if (fd < 0) return false;
    while (flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    // The descriptor is never closed: the lock ends with the process.
    return true;
}

bool lifeLockHeld(const std::string& path)
{
    // Nobody can hold a lock on what is not a regular file, as on a missing one.
    FileProblem problem;
    const int fd = openRegularFile(path, problem);
    if (fd < 0) return false;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    bool held = (rc != 0 && errno == EWOULDBLOCK);
    ::close(fd);
    return held;
}

int lockFolder(const std::string& path, const std::function<void()>& beforeWaiting)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    bool waiting = false;
    for (;;) {
        if (flock(fd, waiting ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK && !waiting) {
            beforeWaiting();
            waiting = true;
            continue;
        }
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
}

}  // namespace platform
