#pragma once

#include <mutex>
#include <string>

#include "station/unit_record.h"

namespace Corvel {

// The unit records of a line: one JSON object a line, appended, each on disk before append() returns, so
// a crash or a power cut loses no finished unit's record. One writer for many units' threads.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens `path` for appending, creating it; false with `error` set (one line).
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    // Appends the record and waits until the disk has it; false with `error` set.
    bool append(const UnitRecord& record, std::string& error);

private:
    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
};

}  // namespace Corvel
