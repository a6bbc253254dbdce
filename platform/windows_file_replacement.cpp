#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "platform/file_replacement.h"

namespace Corvel {

// Opening the file for writing asks Windows itself (read-only attribute, ACLs, another program holding it).
// Windows keeps no permission bits for the replacement to copy.
int FileReplacement::prepare(std::string& path, std::optional<unsigned>& keptMode) {
    keptMode.reset();
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    ::_close(fd);
    return 0;
}

// _O_EXCL on a fresh name keeps two writers from sharing the temporary file; binary, so the bytes written
// are the bytes stored.
int FileReplacement::openTemporary(const std::string& target, const std::optional<unsigned>&,
                                   std::string& path) {
    static std::atomic<unsigned> serial{0};
    const std::size_t separator = target.find_last_of("/\\:");
    const std::string folder = separator == std::string::npos ? std::string{} : target.substr(0, separator + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = temporaryName(folder, ::GetCurrentProcessId(), serial++);
        const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                               _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The C library's rename refuses an existing target on Windows; MoveFileEx replaces it in one step.
int FileReplacement::replace(const std::string& temporary, const std::string& target) {
    if (::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    switch (::GetLastError()) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

void FileReplacement::discard(const std::string& temporary) {
    ::DeleteFileA(temporary.c_str());
}

}  // namespace Corvel
