#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/file_copy.h"

namespace Corvel {

struct RecordInfo {
    int index = 0;
    std::uint32_t wordAddress = 0;
    std::uint64_t byteAddress = 0;
    std::int32_t size = 0;
    std::uint32_t crc32 = 0;             // of the data, as zlib computes it
    std::optional<std::string> version;  // "major.minor.patch" for the version record
};

std::vector<RecordInfo> describeRecords(const FileCopy& table);

// A CRC-32 as the records and the info of a whole file write it: 8 upper-case hexadecimal digits.
std::string crcText(std::uint32_t crc);

struct ImageFileInfo {
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;  // of the whole file: what unit records name the image by
};

// A table for people, and the same as one JSON object.
std::string imageInfoText(const ImageFileInfo& file, const std::vector<RecordInfo>& records);
std::string imageInfoJson(const ImageFileInfo& file, const std::vector<RecordInfo>& records);

}  // namespace Corvel
