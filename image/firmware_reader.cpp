#include "image/firmware_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/file_handle.h"
#include "platform/little_endian.h"

namespace Corvel {
namespace {

constexpr std::size_t readPiece = std::size_t{1} << 20;

ImageReadResult refuse(ImageReadError error, std::string reason) {
    return {error, std::move(reason)};
}

// Grows the buffer only as bytes arrive, so a lying size word never costs more memory than the file holds.
bool readData(std::FILE* file, std::size_t size, std::vector<std::uint8_t>& data) {
    data.clear();
    while (data.size() < size) {
        const std::size_t want = std::min(size - data.size(), readPiece);
        const std::size_t old = data.size();
        data.resize(old + want);
        const std::size_t got = std::fread(data.data() + old, 1, want, file);
        data.resize(old + got);
        if (got < want) return false;
    }
    return true;
}

}  // namespace

ImageReadResult readFirmwareImage(const char* filename, FileCopy& table) {
    if (filename == nullptr || *filename == '\0') return refuse(ImageReadError::noFileName, "no file name");
    std::string reason;
    FilePtr file = openRegularForReading(filename, reason);
    if (!file) return refuse(ImageReadError::cannotOpen, reason);

    std::optional<long long> fileSize;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) fileSize = info.st_size;

    std::vector<FileBlock> records;
    long long position = 0;
    const auto readError = [&] { return refuse(ImageReadError::readError, std::strerror(errno)); };
    for (std::size_t index = 0;; ++index) {
        std::uint8_t header[8];
        const std::size_t got = std::fread(header, 1, sizeof header, file.get());
        if (got < sizeof header) {
            if (std::ferror(file.get())) return readError();
            if (got == 0) break;
            return refuse(ImageReadError::cutRecord,
                          std::to_string(got) + " bytes after the last whole record at byte " +
                              std::to_string(position) + ": a cut file or trailing garbage");
        }
        const std::int32_t size = getLe32Signed(header);
        const std::int32_t address = getLe32Signed(header + 4);
        position += 8;
        const long long offset = position - 8;
        if (size < 0) {
            return refuse(ImageReadError::negativeSize, "record " + std::to_string(index) + " at byte " +
                                                            std::to_string(offset) + " has a negative size");
        }
        if (table.count + static_cast<long long>(records.size()) >= FileCopy::capacity) {
            return refuse(ImageReadError::tooManyRecords,
                          "more than " + std::to_string(FileCopy::capacity) + " records");
        }
        const auto truncated = [&] {
            return refuse(ImageReadError::truncatedData,
                          "record " + std::to_string(index) + " at byte " + std::to_string(offset) +
                              " holds " + std::to_string(size) + " bytes but the file ends before them");
        };
        if (fileSize && size > *fileSize - position) return truncated();
        FileBlock block;
        block.size = size;
        block.address = address;
        if (!readData(file.get(), static_cast<std::size_t>(size), block.data)) {
            if (std::ferror(file.get())) return readError();
            return truncated();
        }
        position += size;
        records.push_back(std::move(block));
    }
    for (auto& record : records) table.blocks[table.count++] = std::move(record);
    return {};
}

}  // namespace Corvel

int firmwareExtract(const char* filename, Corvel::FileCopy* filecopy) {
    if (filecopy == nullptr) return -1;
    return Corvel::readFirmwareImage(filename, *filecopy).ok() ? 0 : -1;
}
