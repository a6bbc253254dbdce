#pragma once

#include <string>

namespace Corvel {

// A file that lines are appended to and that must keep them through a crash or a power cut.
// Opens `path` for appending, creating it (and making its name durable when it is new); a descriptor, or
// -1 with `error` set to the system's reason.
int openAppendFile(const std::string& path, std::string& error);
// Waits until the disk holds what was written to `fd`; false with `error` set.
bool syncAppendFile(int fd, std::string& error);

}  // namespace Corvel
