#include "station/image_facts.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_handle.h"
#include "platform/whole_file.h"
#include "image/image_check.h"
#include "image/image_builder.h"

namespace Corvel {

std::uint32_t crc32Of(const std::string& bytes) {
    uLong sum = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        sum = ::crc32(sum, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(piece));
        at += piece;
    }
    return static_cast<std::uint32_t>(sum);
}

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
    // The file is read once: its table and its CRC describe the same bytes, whatever happens to it later.
    const std::optional<std::string> bytes = readWholeFile(path.c_str(), reason);
    if (!bytes) return false;
    auto table = std::make_shared<FileCopy>();
    const ImageReadResult read = imageToSendFromBytes(*bytes, *table);
    if (!read.ok()) {
        reason = read.reason;
        return false;
    }
    facts.path = path;
    facts.size = bytes->size();
    facts.crc32 = crc32Of(*bytes);
    facts.version.clear();
    for (int b = 0; b < table->count && facts.version.empty(); ++b)
        facts.version = recordVersion(table->blocks[b]).value_or("");
    facts.table = std::move(table);
    return true;
}

}  // namespace Corvel
