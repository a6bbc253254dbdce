/*
 * Summarises a firmware image for people or for scripts. describeRecords turns each block of a
 * FileCopy table into a RecordInfo with word and byte address, size, a zlib CRC-32 of the data and
 * the version when the block has one. imageInfoText and imageInfoJson then render the whole-file
 * details and those records, as an aligned table or as one JSON object on a single line.
 */
#include "tools/image_info.h"

#include <zlib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "image/image_builder.h"

namespace Corvel {
namespace {

// Zero-pads to at least `digits` digits: hex(0x1A, 8) gives "0x0000001A"; a longer value simply
// widens.
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string crcText(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

std::vector<RecordInfo> describeRecords(const FileCopy& table) {
    std::vector<RecordInfo> records;
    for (int i = 0; i < table.count; ++i) {
        const FileBlock& block = table.blocks[i];
        RecordInfo info;
        info.index = i;
        info.wordAddress = static_cast<std::uint32_t>(block.address);
        // The table addresses words of two bytes, so word 0x1000 is byte 0x2000; the 64-bit field
        // keeps the doubling of any 32-bit address from overflowing.
        info.byteAddress = 2ull * info.wordAddress;
        info.size = block.size;
        info.crc32 = static_cast<std::uint32_t>(
            ::crc32(::crc32(0L, Z_NULL, 0), block.data.data(), static_cast<uInt>(block.data.size())));
        info.version = recordVersion(block);
        records.push_back(info);
    }
    return records;
}

std::string imageInfoText(const ImageFileInfo& file, const std::vector<RecordInfo>& records) {
    // Summed as long long so many 32-bit sizes cannot overflow the total.
    long long total = 0;
    for (const auto& r : records) total += r.size;
    std::string text = file.path + ": " + std::to_string(records.size()) + " records, " + std::to_string(total) +
                       " data bytes; file " + std::to_string(file.size) + " bytes, crc32 " + crcText(file.crc32) +
                       "\n";
    char line[160];
    std::snprintf(line, sizeof line, "%5s  %-10s  %-10s  %8s  %-10s\n", "index", "word addr", "byte addr",
                  "size", "crc32");
    text += line;
    for (const auto& r : records) {
        // The version suffix is added only to records that carry one; the temporary string lives
        // until snprintf returns.
        std::snprintf(line, sizeof line, "%5d  %s  %s  %8d  %s%s\n", r.index, hex(r.wordAddress, 8).c_str(),
                      hex(r.byteAddress, 8).c_str(), r.size, hex(r.crc32, 8).c_str(),
                      r.version ? ("  version " + *r.version).c_str() : "");
        text += line;
    }
    return text;
}

std::string imageInfoJson(const ImageFileInfo& file, const std::vector<RecordInfo>& records) {
    nlohmann::ordered_json json;
    json["file"] = file.path;
    json["size"] = file.size;
    json["crc32"] = crcText(file.crc32);
    json["records"] = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        nlohmann::ordered_json record;
        record["index"] = r.index;
        record["wordAddress"] = r.wordAddress;
        record["byteAddress"] = r.byteAddress;
        record["size"] = r.size;
        record["crc32"] = crcText(r.crc32);
        if (r.version) record["version"] = *r.version;
        json["records"].push_back(std::move(record));
    }
    // An indent of -1 gives compact one-line output; the replace handler substitutes invalid UTF-8
    // in the path or version instead of throwing.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace Corvel
