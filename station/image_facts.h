#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/file_copy.h"

namespace Corvel {

// An image read once for many units, and what their records say of it.
struct ImageFacts {
    std::string path;
    std::uint64_t size = 0;    // bytes of the file
    std::uint32_t crc32 = 0;   // of the whole file, as zlib computes it
    std::string version;       // "major.minor.patch" of its version record; empty when it has none
    std::shared_ptr<const FileCopy> table;
};

// Reads the image at `path` once and describes it; false with `reason` set (one line) when it cannot be read
// or cannot be flashed.
bool readImageFacts(const std::string& path, ImageFacts& facts, std::string& reason);

// The CRC-32 of bytes fed in pieces, as zlib computes it, and how many there were.
class Crc32Sum {
public:
    void add(const std::uint8_t* bytes, std::size_t count);
    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }

private:
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

// The CRC-32 of `path`'s bytes; false with `reason` set when the file cannot be read.
bool fileCrc32(const std::string& path, std::uint32_t& crc, std::uint64_t& size, std::string& reason);

}  // namespace Corvel
