/*
 * Opens a file for appending, creating it with mode 0644 when absent and reporting failures as
 * errno text. When the open creates the file, its directory is synced as well, and syncAppendFile
 * flushes written data with fsync.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/append_file.h"

namespace Corvel {

int openAppendFile(const std::string& path, std::string& error) {
    // Checked before open, because O_CREAT makes the file exist afterwards either way.
    const bool existed = std::filesystem::exists(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (!existed) {
        // A new file's name must survive a power cut as well as its lines.
        const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
        const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return fd;
}

bool syncAppendFile(int fd, std::string& error) {
    if (::fsync(fd) == 0) return true;
    error = std::strerror(errno);
    return false;
}

}  // namespace Corvel
