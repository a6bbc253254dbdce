/*
 * Reads a regular file whole in 64 KiB chunks until fread returns zero, then uses ferror to tell
 * end of file from a read error, reporting the error's text in `reason`.
 */
#include "platform/files/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/file_handle.h"

namespace Corvel {

std::optional<std::string> readWholeFile(const char* fileName, std::string& reason) {
    const FilePtr file = openRegularForReading(fileName, reason);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get()) != 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

}  // namespace Corvel
