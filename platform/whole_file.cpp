/*
 * Reads a whole file into one string after openRegularFile has opened it, and checks that a
 * profile file can be read in full and holds no NUL byte; both report why they failed through
 * `reason`.
 */
#include "platform/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/regular_file.h"
#include "platform/private_profile.h"

namespace Corvel {

std::optional<std::string> readWholeFile(const char* fileName, std::string& reason) {
    const int fd = openRegularFile(fileName, reason);
    if (fd < 0) return std::nullopt;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it, so the reason names the read's failure.
    const int err = errno;
    std::fclose(file);
    if (failed) {
        reason = std::strerror(err);
        return std::nullopt;
    }
    return text;
}

bool profileReadable(const char* fileName, std::string& reason) {
    const std::optional<std::string> text = readWholeFile(fileName, reason);
    if (!text) return false;
    if (text->find('\0') != std::string::npos) {
        reason = "it holds a NUL byte";
        return false;
    }
    return true;
}

}  // namespace Corvel
