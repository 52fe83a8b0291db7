// Advisory locks that mark a running process (flock on a lock file).
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool holdLifeLock(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    bool held = (rc != 0 && errno == EWOULDBLOCK);
    ::close(fd);
    return held;
}

}  // namespace platform
