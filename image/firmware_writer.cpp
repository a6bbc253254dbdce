/*
 * Writes a FileCopy as an image file in the record layout the reader parses: an 8-byte
 * little-endian header holding size and address, then the data bytes. The bytes go to a temporary
 * file from FileReplacement, which replaces the target only when writing, flushing and closing all
 * succeeded; otherwise the temporary is discarded. firmwareCreate reduces the result to 0 or -1.
 */
#include "image/firmware_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/files/file_handle.h"
#include "platform/files/file_replacement.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

bool writeRecords(std::FILE* file, const FileCopy& table) {
    // Clamping keeps a count outside 0..64 from indexing past the array.
    const std::int32_t count = std::clamp(table.count, 0, FileCopy::capacity);
    for (std::int32_t i = 0; i < count; ++i) {
        const FileBlock& block = table.blocks[i];
        std::uint8_t header[8];
        putLe32(header, static_cast<std::uint32_t>(block.size));
        putLe32(header + 4, static_cast<std::uint32_t>(block.address));
        if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return false;
        // A negative size is written as its 32-bit pattern with no data bytes; a size beyond the
        // data held stops the write with false.
        const std::size_t size = block.size > 0 ? static_cast<std::size_t>(block.size) : 0;
        if (size > block.data.size()) return false;
        if (size > 0 && std::fwrite(block.data.data(), 1, size, file) != size) return false;
    }
    return true;
}

}  // namespace

ImageWriteResult writeFirmwareImage(const char* filename, const FileCopy& table) {
    if (filename == nullptr || *filename == '\0') return {false, "no file name"};
    std::string target = filename;
    std::optional<unsigned> keptMode;
    if (int err = FileReplacement::prepare(target, keptMode); err != 0) return {false, std::strerror(err)};
    std::string temporary;
    const int fd = FileReplacement::openTemporary(target, keptMode, temporary);
    if (fd < 0) return {false, std::strerror(errno)};
    FilePtr file(::fdopen(fd, "wb"));
    // No stream owns the descriptor yet, so it is closed directly.
    if (!file) {
        const int err = errno;
        ::close(fd);
        FileReplacement::discard(temporary);
        return {false, std::strerror(err)};
    }
    // Cleared so a failure that sets no errno leaves err at 0 and yields "write failed".
    errno = 0;
    bool written = writeRecords(file.get(), table) && std::fflush(file.get()) == 0;
    int err = errno;
    // release() hands the stream to fclose so FilePtr does not close it again; a close error only
    // counts when writing had succeeded, keeping the earlier errno otherwise.
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        err = errno;
    }
    if (written) {
        err = FileReplacement::replace(temporary, target);
        if (err == 0) return {true, {}};
    }
    FileReplacement::discard(temporary);
    return {false, err != 0 ? std::strerror(err) : "write failed"};
}

}  // namespace Corvel

int firmwareCreate(const char* filename, const Corvel::FileCopy* filecopy) {
    if (filecopy == nullptr) return -1;
    return Corvel::writeFirmwareImage(filename, *filecopy).ok ? 0 : -1;
}
