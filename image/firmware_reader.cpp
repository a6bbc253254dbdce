/*
 * Reads an image file as a run of records, each an 8-byte little-endian header (signed size, then
 * address) followed by `size` data bytes, and appends them to a FileCopy. FileSource wraps the
 * stream: it passes every byte read to the observer, counts the position and, for a regular file,
 * knows how many bytes remain. readRecords gathers the records in a local vector and moves them
 * into the table only once the whole file has parsed, so any refusal leaves the table untouched.
 * readData grows each block's buffer in pieces as bytes arrive, and firmwareExtract reduces the
 * result to 0 or -1.
 */
#include "image/firmware_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/files/file_handle.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

// 1 MiB, the most a block's buffer grows ahead of bytes actually read.
constexpr std::size_t readPiece = std::size_t{1} << 20;

ImageReadResult refuse(ImageReadError error, std::string reason) {
    return {error, std::move(reason)};
}

// The image file as the records are read from it; every byte read is shown to the observer.
class FileSource {
public:
    FileSource(std::FILE* file, const ByteObserver& seen) : file_(file), seen_(seen) {
        struct stat info {};
        // The size is only known when fstat works and the file is regular; otherwise size_ stays
        // empty, left() reports nothing and readRecords skips its early length check.
        if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) size_ = info.st_size;
    }
    // Stores up to `count` bytes; fewer at the end or on an error.
    std::size_t read(std::uint8_t* into, std::size_t count) {
        const std::size_t got = std::fread(into, 1, count, file_);
        // Only the first error's text is kept, taken from errno right after the failing fread.
        if (std::ferror(file_) && error_.empty()) error_ = std::strerror(errno);
        if (got > 0 && seen_) seen_(into, got);
        position_ += static_cast<long long>(got);
        return got;
    }
    // The reason of a read that failed; empty at a plain end.
    const std::string& error() const { return error_; }
    // How many bytes are left, when that is known.
    std::optional<long long> left() const {
        if (!size_) return std::nullopt;
        return *size_ - position_;
    }

private:
    std::FILE* file_;
    const ByteObserver& seen_;
    std::optional<long long> size_;
    long long position_ = 0;
    std::string error_;
};

// Grows the buffer only as bytes arrive, so a lying size word never costs more memory than the file holds.
bool readData(FileSource& source, std::size_t size, std::vector<std::uint8_t>& data) {
    data.clear();
    // Example: size 3,000,000 with 1,500,000 bytes left: a piece of 1,048,576 arrives whole, then
    // the next asks 1,048,576 and gets 451,424, so it returns false with 1,500,000 bytes held.
    while (data.size() < size) {
        const std::size_t want = std::min(size - data.size(), readPiece);
        const std::size_t old = data.size();
        data.resize(old + want);
        const std::size_t got = source.read(data.data() + old, want);
        data.resize(old + got);
        if (got < want) return false;
    }
    return true;
}

ImageReadResult readRecords(FileSource& source, FileCopy& table) {
    std::vector<FileBlock> records;
    long long position = 0;
    const auto readError = [&] { return refuse(ImageReadError::readError, source.error()); };
    for (std::size_t index = 0;; ++index) {
        std::uint8_t header[8];
        const std::size_t got = source.read(header, sizeof header);
        // A read error is reported first; zero bytes is the clean end of the file, and 1 to 7
        // bytes are refused as a cut record.
        if (got < sizeof header) {
            if (!source.error().empty()) return readError();
            if (got == 0) break;
            return refuse(ImageReadError::cutRecord,
                          std::to_string(got) + " bytes after the last whole record at byte " +
                              std::to_string(position) + ": a cut file or trailing garbage");
        }
        // Both words are read as signed, so a size word with its top bit set is negative and
        // refused below.
        const std::int32_t size = getLe32Signed(header);
        const std::int32_t address = getLe32Signed(header + 4);
        position += 8;
        const long long offset = position - 8;
        if (size < 0) {
            return refuse(ImageReadError::negativeSize, "record " + std::to_string(index) + " at byte " +
                                                            std::to_string(offset) + " has a negative size");
        }
        // Counts the entries already in the table plus those gathered, checked after each header:
        // with an empty table, a 65th header is refused, while exactly 64 records followed by the
        // end pass.
        if (table.count + static_cast<long long>(records.size()) >= FileCopy::capacity) {
            return refuse(ImageReadError::tooManyRecords,
                          "more than " + std::to_string(FileCopy::capacity) + " records");
        }
        const auto truncated = [&] {
            return refuse(ImageReadError::truncatedData,
                          "record " + std::to_string(index) + " at byte " + std::to_string(offset) +
                              " holds " + std::to_string(size) + " bytes but the file ends before them");
        };
        // When the remaining length is known, a size beyond it is refused before any buffer grows;
        // otherwise readData finds the short read.
        if (const auto left = source.left(); left && size > *left) return truncated();
        FileBlock block;
        block.size = size;
        block.address = address;
        if (!readData(source, static_cast<std::size_t>(size), block.data)) {
            if (!source.error().empty()) return readError();
            return truncated();
        }
        position += size;
        records.push_back(std::move(block));
    }
    // Committing only here keeps the table unchanged on every refusal above.
    for (auto& record : records) table.blocks[table.count++] = std::move(record);
    return {};
}

}  // namespace

ImageReadResult readFirmwareImage(const char* filename, FileCopy& table, const ByteObserver& seen) {
    if (filename == nullptr || *filename == '\0') return refuse(ImageReadError::noFileName, "no file name");
    std::string reason;
    FilePtr file = openRegularForReading(filename, reason);
    if (!file) return refuse(ImageReadError::cannotOpen, reason);
    FileSource source(file.get(), seen);
    return readRecords(source, table);
}

}  // namespace Corvel

int firmwareExtract(const char* filename, Corvel::FileCopy* filecopy) {
    if (filecopy == nullptr) return -1;
    // The observer is left empty, so no bytes are reported to anyone.
    return Corvel::readFirmwareImage(filename, *filecopy).ok() ? 0 : -1;
}
