#include "image/firmware_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "image/file_handle.h"
#include "platform/little_endian.h"

namespace Corvel {
namespace {

// O_EXCL on a fresh name keeps two writers, or a planted file, from sharing the temporary file; the
// kernel applies the umask to 0666 as it would for fopen.
int openTemporary(const std::string& target, std::string& path) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The kernel's own bound, so a chain it would follow is followed here and a loop ends the same way.
constexpr int maxLinkHops = 40;

// Turns `path` into the name its chain of symbolic links ends at, so the image goes where opening the link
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
int checkWritable(const std::string& path, std::optional<mode_t>& keptMode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    struct stat status {};
    const int err = ::fstat(fd, &status) == 0 ? 0 : errno;
    ::close(fd);
    if (err == 0) keptMode = status.st_mode & 07777;
    return err;
}

bool writeRecords(std::FILE* file, const FileCopy& table) {
    const std::int32_t count = std::clamp(table.count, 0, FileCopy::capacity);
    for (std::int32_t i = 0; i < count; ++i) {
        const FileBlock& block = table.blocks[i];
        std::uint8_t header[8];
        putLe32(header, static_cast<std::uint32_t>(block.size));
        putLe32(header + 4, static_cast<std::uint32_t>(block.address));
        if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return false;
        const std::size_t size = block.size > 0 ? static_cast<std::size_t>(block.size) : 0;
        if (size > block.data.size()) return false;
        if (size > 0 && std::fwrite(block.data.data(), 1, size, file) != size) return false;
    }
    return true;
}

}  // namespace

ImageWriteResult writeFirmwareImage(const char* filename, const FileCopy& table) {
    if (filename == nullptr || *filename == '\0') return {false, "no file name"};
    std::string target = filename;
    std::optional<mode_t> keptMode;
    if (int err = followLinks(target); err != 0) return {false, std::strerror(err)};
    if (int err = checkWritable(target, keptMode); err != 0) return {false, std::strerror(err)};
    std::string temporary;
    int fd = openTemporary(target, temporary);
    if (fd < 0) return {false, std::strerror(errno)};
    const bool modeKept = !keptMode || ::fchmod(fd, *keptMode) == 0;
    FilePtr file(modeKept ? ::fdopen(fd, "wb") : nullptr);
    if (!file) {
        int err = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return {false, std::strerror(err)};
    }
    errno = 0;
    bool written = writeRecords(file.get(), table) && std::fflush(file.get()) == 0;
    int err = errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        err = errno;
    }
    if (written && std::rename(temporary.c_str(), target.c_str()) == 0) return {true, {}};
    if (written) err = errno;
    ::unlink(temporary.c_str());
    return {false, err != 0 ? std::strerror(err) : "write failed"};
}

}  // namespace Corvel

int firmwareCreate(const char* filename, const Corvel::FileCopy* filecopy) {
    if (filecopy == nullptr) return -1;
    return Corvel::writeFirmwareImage(filename, *filecopy).ok ? 0 : -1;
}
