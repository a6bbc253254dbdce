#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"

namespace Corvel {

// Binary, so that a line ends in LF as on every other system. NTFS journals the new name itself.
int openAppendFile(const std::string& path, std::string& error) {
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) error = std::strerror(errno);
    return fd;
}

bool syncAppendFile(int fd, std::string& error) {
    if (::_commit(fd) == 0) return true;
    error = std::strerror(errno);
    return false;
}

}  // namespace Corvel
