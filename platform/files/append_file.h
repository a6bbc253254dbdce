#pragma once

#include <string>

namespace Corvel {

// A file that lines are appended to and that must keep them through a crash or a power cut.
// Opens `path` for appending, creating it (and making its name durable when it is new). A file whose last
// line was torn (a crash, a full disk) gets its line end first, so the next line is not glued onto it.
// A descriptor, or -1 with `error` set to the system's reason.
int openAppendFile(const std::string& path, std::string& error);
// Appends `bytes` whole and waits until the disk holds them. False with `error` set when they could not all
// be written (the file is then cut back to what it held before) or not synced.
bool appendWhole(int fd, const std::string& bytes, std::string& error);

}  // namespace Corvel
