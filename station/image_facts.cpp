/*
 * Computes what a station needs of an image. Crc32Sum feeds bytes to zlib in pieces and fileCrc32
 * runs it over a whole file. readImageFacts runs it over the bytes readImageToSend reads, keeping
 * the block table and the first version record found.
 */
#include "station/image_facts.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/file_handle.h"
#include "image/image_check.h"
#include "image/image_builder.h"

namespace Corvel {

void Crc32Sum::add(const std::uint8_t* bytes, std::size_t count) {
    // zlib takes at most 4 GiB a call.
    for (std::size_t at = 0; at < count;) {
        // Pieces of 1 GiB stay inside zlib's length type; a 3 GiB buffer goes in as three calls.
        const std::size_t piece = std::min<std::size_t>(count - at, std::size_t{1} << 30);
        // crc_ starts at 0, zlib's initial value, and each call continues from the last, so any
        // split of the bytes gives the CRC of the whole.
        crc_ = static_cast<std::uint32_t>(::crc32(crc_, bytes + at, static_cast<uInt>(piece)));
        at += piece;
        size_ += piece;
    }
}

bool fileCrc32(const std::string& path, std::uint32_t& crc, std::uint64_t& size, std::string& reason) {
    FilePtr file = openRegularForReading(path.c_str(), reason);
    if (!file) return false;
    Crc32Sum sum;
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) sum.add(buffer, got);
    if (std::ferror(file.get())) {
        reason = std::strerror(errno);
        return false;
    }
    crc = sum.crc();
    size = sum.size();
    return true;
}

bool readImageFacts(const std::string& path, ImageFacts& facts, std::string& reason) {
    // The file is read once: its table and its CRC describe the same bytes, whatever happens to it later.
    Crc32Sum sum;
    // Held by shared pointer and moved into facts.table at the end; the callback feeds the same
    // bytes the table is read from into the sum.
    auto table = std::make_shared<FileCopy>();
    const ImageReadResult read = readImageToSend(path.c_str(), *table, [&sum](const std::uint8_t* bytes,
                                                                               std::size_t count) {
        sum.add(bytes, count);
    });
    if (!read.ok()) {
        reason = read.reason;
        return false;
    }
    facts.path = path;
    facts.size = sum.size();
    facts.crc32 = sum.crc();
    facts.version.clear();
    // The version comes from the first block, in table order, whose record yields one; blocks
    // after it are not looked at, and with none it stays empty.
    for (int b = 0; b < table->count && facts.version.empty(); ++b)
        facts.version = recordVersion(table->blocks[b]).value_or("");
    facts.table = std::move(table);
    return true;
}

}  // namespace Corvel
