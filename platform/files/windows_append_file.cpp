#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files/append_file.h"

namespace Corvel {
namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const unsigned piece = static_cast<unsigned>(size - done > 1u << 30 ? 1u << 30 : size - done);
        const int wrote = ::_write(fd, data + done, piece);
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool endTornLine(int fd, std::string& error) {
    const __int64 size = ::_filelengthi64(fd);
    if (size <= 0) return true;
    char last = '\n';
    if (::_lseeki64(fd, size - 1, SEEK_SET) < 0 || ::_read(fd, &last, 1) != 1) {
        error = std::strerror(errno);
        return false;
    }
    if (last == '\n') return true;
    return appendWhole(fd, "\n", error);
}

}  // namespace

// Binary, so that a line ends in LF as on every other system. NTFS journals the new name itself.
int openAppendFile(const std::string& path, std::string& error) {
    const int fd = ::_open(path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (!endTornLine(fd, error)) {
        ::_close(fd);
        return -1;
    }
    return fd;
}

bool appendWhole(int fd, const std::string& bytes, std::string& error) {
    const __int64 before = ::_filelengthi64(fd);
    if (!writeAll(fd, bytes.data(), bytes.size())) {
        error = std::strerror(errno);
        // Half a line would glue the next record onto it: take back what was written.
        if (before >= 0 && ::_chsize_s(fd, before) != 0) error += "; the part written could not be taken back";
        return false;
    }
    if (::_commit(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace Corvel
