/*
 * Appends unit records as lines to a file opened once; append formats outside the lock and writes
 * under it, so threads never interleave lines.
 */
#include "station/record_file.h"

#include <unistd.h>

#include "platform/files/append_file.h"

namespace Corvel {

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::open(const std::string& path, std::string& error) {
    std::string reason;
    // A failed open leaves fd_ negative, so isOpen stays false and append refuses.
    fd_ = openAppendFile(path, reason);
    if (fd_ < 0) {
        error = path + ": " + reason;
        return false;
    }
    path_ = path;
    return true;
}

bool RecordFile::append(const UnitRecord& record, std::string& error) {
    // Formatting comes before the lock so other threads wait only for the write.
    const std::string line = recordLine(record) + "\n";
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        error = "no record file is open";
        return false;
    }
    // One line at a time, whole or not at all.
    if (std::string reason; !appendWhole(fd_, line, reason)) {
        error = path_ + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace Corvel
