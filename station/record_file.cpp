#include "station/record_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"

namespace Corvel {

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::open(const std::string& path, std::string& error) {
    std::string reason;
    fd_ = openAppendFile(path, reason);
    if (fd_ < 0) {
        error = path + ": " + reason;
        return false;
    }
    path_ = path;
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
    if (std::string reason; !syncAppendFile(fd_, reason)) {
        error = path_ + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace Corvel
