#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "platform/files/file_replacement.h"

namespace Corvel {

namespace {

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

// The name of the file an open of `path` reaches, symbolic links and junctions followed; empty when it cannot
// be told.
std::string finalName(HANDLE file) {
    char name[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleA(file, name, sizeof name, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof name) return {};
    std::string result(name, length);
    // "\\?\C:\..." names a drive path: the plain form is what every other call takes.
    if (result.rfind("\\\\?\\", 0) == 0 && result.rfind("\\\\?\\UNC\\", 0) != 0) result.erase(0, 4);
    return result;
}

}  // namespace

// Opening the file for writing asks Windows itself (read-only attribute, ACLs, another program holding it);
// the name the open reached is where the image goes, so a symbolic link at the target stays a link. Windows
// keeps no permission bits for the replacement to copy: ReplaceFile keeps the attributes and the ACL.
int FileReplacement::prepare(std::string& path, std::optional<unsigned>& keptMode) {
    keptMode.reset();
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const int err = errnoOf(::GetLastError());
        return err == ENOENT ? 0 : err;
    }
    const std::string reached = finalName(file);
    ::CloseHandle(file);
    if (!reached.empty()) path = reached;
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

// An existing target is replaced with ReplaceFile, which keeps its attributes and its ACL; a new one is moved
// into place. The C library's rename would refuse an existing target on Windows.
int FileReplacement::replace(const std::string& temporary, const std::string& target) {
    if (::GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (::ReplaceFileA(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                           nullptr))
            return 0;
        return errnoOf(::GetLastError());
    }
    if (::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return errnoOf(::GetLastError());
}

void FileReplacement::discard(const std::string& temporary) {
    ::DeleteFileA(temporary.c_str());
}

}  // namespace Corvel
