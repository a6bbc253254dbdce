#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/files/regular_file.h"

namespace Corvel {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A C stream that is closed when it goes out of scope.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened for binary reading, or null with `reason` set (see openRegularFile).
inline FilePtr openRegularForReading(const char* path, std::string& reason) {
    const int fd = openRegularFile(path, reason);
    if (fd < 0) return nullptr;
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        reason = "cannot read";
        ::close(fd);
    }
    return file;
}

}  // namespace Corvel
