#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files/regular_file.h"

namespace Corvel {

// Windows opens neither a pipe nor a directory without a caller asking for it, so checking what was opened
// is enough. Binary mode: the C library would otherwise turn CR LF into LF.
int openRegularFile(const char* path, std::string& reason) {
    const int fd = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        struct _stat64 info {};
        reason = errno == EACCES && ::_stat64(path, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR
                     ? "is a directory"
                     : std::strerror(errno);
        return -1;
    }
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        reason = (info.st_mode & _S_IFMT) == _S_IFDIR ? "is a directory" : "not a regular file";
        ::_close(fd);
        return -1;
    }
    return fd;
}

}  // namespace Corvel
