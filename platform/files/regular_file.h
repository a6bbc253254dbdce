#pragma once

#include <string>

namespace Corvel {

// Opens `path` for reading only if it is a regular file, without waiting: a named pipe with no writer, a
// device or a directory would otherwise block the open or the reads, or give bytes that are not a file's.
// Returns a descriptor in blocking mode, or -1 with `reason` set to one line for the user.
int openRegularFile(const char* path, std::string& reason);

}  // namespace Corvel
