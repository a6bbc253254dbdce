#include "station/image_facts.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/file_handle.h"
#include "image/image_check.h"
#include "image/image_builder.h"

namespace Corvel {

bool fileCrc32(const std::string& path, std::uint32_t& crc, std::uint64_t& size, std::string& reason) {
    FilePtr file = openRegularForReading(path.c_str(), reason);
    if (!file) return false;
    uLong sum = ::crc32(0L, Z_NULL, 0);
    size = 0;
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        sum = ::crc32(sum, buffer, static_cast<uInt>(got));
        size += got;
    }
    if (std::ferror(file.get())) {
        reason = std::strerror(errno);
        return false;
    }
    crc = static_cast<std::uint32_t>(sum);
    return true;
}

bool readImageFacts(const std::string& path, ImageFacts& facts, std::string& reason) {
    auto table = std::make_shared<FileCopy>();
    const ImageReadResult read = readImageToSend(path.c_str(), *table);
    if (!read.ok()) {
        reason = read.reason;
        return false;
    }
    facts.path = path;
    if (!fileCrc32(path, facts.crc32, facts.size, reason)) return false;
    facts.version.clear();
    for (int b = 0; b < table->count && facts.version.empty(); ++b)
        facts.version = recordVersion(table->blocks[b]).value_or("");
    facts.table = std::move(table);
    return true;
}

}  // namespace Corvel
