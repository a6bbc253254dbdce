#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/files/file_replacement.h"

namespace Corvel {
namespace {

// The kernel's own bound, so a chain it would follow is followed here and a loop ends the same way.
constexpr int maxLinkHops = 40;

// Turns `path` into the name its chain of symbolic links ends at, so the file goes where opening the link
// would have put it and the links stay; returns 0 or an errno value.
int followLinks(std::string& path) {
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        if (hops == maxLinkHops) return ELOOP;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) == sizeof target) return ENAMETOOLONG;
        std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = std::move(next);
    }
}

// Really opening the file for writing gives the kernel's verdict (root, ACLs, read-only mounts) where
// rename would not ask; it also yields the mode the replacement keeps. Returns 0 or an errno value.
int checkWritable(const std::string& path, std::optional<unsigned>& keptMode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    struct stat status {};
    const int err = ::fstat(fd, &status) == 0 ? 0 : errno;
    ::close(fd);
    if (err == 0) keptMode = status.st_mode & 07777;
    return err;
}

}  // namespace

int FileReplacement::prepare(std::string& path, std::optional<unsigned>& keptMode) {
    if (const int err = followLinks(path); err != 0) return err;
    return checkWritable(path, keptMode);
}

// O_EXCL on a fresh name keeps two writers, or a planted file, from sharing the temporary file; the
// kernel applies the umask to 0666 as it would for fopen.
int FileReplacement::openTemporary(const std::string& target, const std::optional<unsigned>& keptMode,
                                   std::string& path) {
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string{} : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = temporaryName(folder, static_cast<unsigned long>(::getpid()), serial++);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0 && keptMode && ::fchmod(fd, static_cast<mode_t>(*keptMode)) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = err;
            return -1;
        }
        return fd;
    }
    return -1;
}

int FileReplacement::replace(const std::string& temporary, const std::string& target) {
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void FileReplacement::discard(const std::string& temporary) {
    ::unlink(temporary.c_str());
}

}  // namespace Corvel
