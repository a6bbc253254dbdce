#include "station/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace Corvel {

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::open(const std::string& path, std::string& error) {
    const bool existed = std::filesystem::exists(path);
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    if (!existed) {
        // A new file's name must survive a power cut as well as its lines.
        const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
        const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

bool RecordFile::append(const UnitRecord& record, std::string& error) {
    const std::string line = recordLine(record) + "\n";
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        error = "no record file is open";
        return false;
    }
    // O_APPEND puts each write at the end; one line is written whole before the next starts.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = path_ + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd_) != 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace Corvel
