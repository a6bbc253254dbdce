/*
 * Implements append files on POSIX. openAppendFile creates the file or reopens it with O_APPEND.
 * For a new name it syncs the folder; for an existing file it ends a torn last line first.
 * appendWhole writes every byte, cuts the file back to its old size if the write fails, then
 * fsyncs. endTornLine uses appendWhole, so its added line end is synced like any other line.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/append_file.h"

namespace Corvel {
namespace {

// Read-write rather than write-only, because endTornLine reads the last byte with pread.
constexpr int appendFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // Examples: "log" gives ".", "/log" gives "/", "a/b/log" gives "a/b".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file's name must survive a power cut as well as its lines.
void syncFolderOf(const std::string& path) {
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder sync is best effort; failing to open or sync the folder is not reported.
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        // An interrupted write is retried from the same offset.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write that stores nothing sets ENOSPC, so the caller still gets a reason.
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool endTornLine(int fd, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Empty files and non-regular files such as pipes need no repair and are not read.
    if (!S_ISREG(info.st_mode) || info.st_size == 0) return true;
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) != 1) {
        error = std::strerror(errno);
        return false;
    }
    if (last == '\n') return true;
    return appendWhole(fd, "\n", error);
}

}  // namespace

int openAppendFile(const std::string& path, std::string& error) {
    // Exclusive creation tells whether the name is new, with no stat of its own that could fail.
    int fd = ::open(path.c_str(), appendFlags | O_CREAT | O_EXCL, 0644);
    const bool created = fd >= 0;
    // Only an existing name leads to the plain reopen; any other failure of the exclusive create
    // is reported.
    if (!created && errno == EEXIST) fd = ::open(path.c_str(), appendFlags);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (created) {
        syncFolderOf(path);
    } else if (!endTornLine(fd, error)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool appendWhole(int fd, const std::string& bytes, std::string& error) {
    struct stat before {};
    // The size to cut back to is taken only for a regular file.
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (!writeAll(fd, bytes.data(), bytes.size())) {
        error = std::strerror(errno);
        // Half a line would glue the next record onto it: take back what was written.
        if (regular && ::ftruncate(fd, before.st_size) != 0) error += "; the part written could not be taken back";
        return false;
    }
    // An fsync failure counts only for regular files; pipes and devices can refuse fsync.
    if (::fsync(fd) != 0 && regular) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace Corvel
