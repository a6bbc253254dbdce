#include "tools/image_info.h"

#include <zlib.h>

#include <cstdio>

#include "image/image_builder.h"

namespace Corvel {
namespace {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::vector<RecordInfo> describeRecords(const FileCopy& table) {
    std::vector<RecordInfo> records;
    for (int i = 0; i < table.count; ++i) {
        const FileBlock& block = table.blocks[i];
        RecordInfo info;
        info.index = i;
        info.wordAddress = static_cast<std::uint32_t>(block.address);
        info.byteAddress = 2ull * info.wordAddress;
        info.size = block.size;
        info.crc32 = static_cast<std::uint32_t>(
            ::crc32(::crc32(0L, Z_NULL, 0), block.data.data(), static_cast<uInt>(block.data.size())));
        if (block.size == 4 && block.address == versionAddress && block.data[3] == 0x56) {
            info.version = std::to_string(block.data[2]) + "." + std::to_string(block.data[1]) + "." +
                           std::to_string(block.data[0]);
        }
        records.push_back(info);
    }
    return records;
}

std::string imageInfoText(const std::string& path, const std::vector<RecordInfo>& records) {
    long long total = 0;
    for (const auto& r : records) total += r.size;
    std::string text =
        path + ": " + std::to_string(records.size()) + " records, " + std::to_string(total) + " data bytes\n";
    char line[160];
    std::snprintf(line, sizeof line, "%5s  %-10s  %-10s  %8s  %-10s\n", "index", "word addr", "byte addr",
                  "size", "crc32");
    text += line;
    for (const auto& r : records) {
        std::snprintf(line, sizeof line, "%5d  %s  %s  %8d  %s%s\n", r.index, hex(r.wordAddress, 8).c_str(),
                      hex(r.byteAddress, 8).c_str(), r.size, hex(r.crc32, 8).c_str(),
                      r.version ? ("  version " + *r.version).c_str() : "");
        text += line;
    }
    return text;
}

std::string imageInfoJson(const std::string& path, const std::vector<RecordInfo>& records) {
    std::string json = "{\"file\": " + jsonString(path) + ", \"records\": [";
    for (const auto& r : records) {
        json += (r.index ? ", " : "") + std::string("{\"index\": ") + std::to_string(r.index) +
                ", \"wordAddress\": " + std::to_string(r.wordAddress) +
                ", \"byteAddress\": " + std::to_string(r.byteAddress) +
                ", \"size\": " + std::to_string(r.size) + ", \"crc32\": " + jsonString(hex(r.crc32, 8));
        if (r.version) json += ", \"version\": " + jsonString(*r.version);
        json += "}";
    }
    return json + "]}\n";
}

}  // namespace Corvel
