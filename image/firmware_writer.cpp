#include "image/firmware_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/file_handle.h"
#include "platform/little_endian.h"

namespace Corvel {
namespace {

// O_EXCL on a fresh name keeps two writers, or a planted file, from sharing the temporary file; the
// kernel applies the umask to 0666 as it would for fopen.
int openTemporary(const std::string& target, std::string& path) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeRecords(std::FILE* file, const FileCopy& table) {
    const std::int32_t count = std::clamp(table.count, 0, FileCopy::capacity);
    for (std::int32_t i = 0; i < count; ++i) {
        const FileBlock& block = table.blocks[i];
        std::uint8_t header[8];
        putLe32(header, static_cast<std::uint32_t>(block.size));
        putLe32(header + 4, static_cast<std::uint32_t>(block.address));
        if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return false;
        const std::size_t size = block.size > 0 ? static_cast<std::size_t>(block.size) : 0;
        if (size > block.data.size()) return false;
        if (size > 0 && std::fwrite(block.data.data(), 1, size, file) != size) return false;
    }
    return true;
}

}  // namespace

ImageWriteResult writeFirmwareImage(const char* filename, const FileCopy& table) {
    if (filename == nullptr || *filename == '\0') return {false, "no file name"};
    std::string temporary;
    int fd = openTemporary(filename, temporary);
    if (fd < 0) return {false, std::strerror(errno)};
    FilePtr file(::fdopen(fd, "wb"));
    if (!file) {
        int err = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return {false, std::strerror(err)};
    }
    errno = 0;
    bool written = writeRecords(file.get(), table) && std::fflush(file.get()) == 0;
    int err = errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        err = errno;
    }
    if (written && std::rename(temporary.c_str(), filename) == 0) return {true, {}};
    if (written) err = errno;
    ::unlink(temporary.c_str());
    return {false, err != 0 ? std::strerror(err) : "write failed"};
}

}  // namespace Corvel

int firmwareCreate(const char* filename, const Corvel::FileCopy* filecopy) {
    if (filecopy == nullptr) return -1;
    return Corvel::writeFirmwareImage(filename, *filecopy).ok ? 0 : -1;
}
