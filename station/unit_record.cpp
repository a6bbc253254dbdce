/*
 * Builds and formats what is kept of one unit. recordFor() fills in the image facts and the host
 * name, and the update fills in the rest. recordLine() writes one JSON object per record with a
 * fixed key order: ordered_json keeps insertion order. Empty optional texts and a missing block
 * become null.
 */
#include "station/unit_record.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/system/host_name.h"

namespace Corvel {
namespace {

std::string hex32(std::uint32_t value, bool prefix) {
    char text[16];
    // For example, 0x1A2B gives "00001A2B" or "0x00001A2B"; 16 chars hold the 10 characters and
    // the terminator.
    std::snprintf(text, sizeof text, prefix ? "0x%08X" : "%08X", value);
    return text;
}

}  // namespace

UnitRecord recordFor(const ImageFacts& image) {
    UnitRecord record;
    record.host = hostName();
    record.imagePath = image.path;
    record.imageSize = image.size;
    record.imageCrc32 = image.crc32;
    record.imageVersion = image.version;
    return record;
}

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // The calendar of the standard library, so no C library's time zone state is touched.
    const auto millis = floor<milliseconds>(when);
    // floor, not truncation, keeps the time of day non-negative even for instants before 1970.
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    // Taken from milliseconds, so subseconds() counts milliseconds, 0 to 999.
    const hh_mm_ss time{millis - day};
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string recordLine(const UnitRecord& record) {
    // An empty text becomes JSON null rather than "".
    const auto optional = [](const std::string& text) {
        return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
    };
    nlohmann::ordered_json line;
    line["key"] = record.key;
    line["serial"] = optional(record.serial);
    line["host"] = record.host;
    line["image"] = record.imagePath;
    line["image_size"] = record.imageSize;
    line["image_crc32"] = hex32(record.imageCrc32, false);  // as `zpq4810 info` prints the file's
    line["image_version"] = optional(record.imageVersion);
    line["start"] = utcTimestamp(record.start);
    line["end"] = utcTimestamp(record.end);
    line["duration_ms"] = record.duration.count();
    line["result"] = record.succeeded ? "succeeded" : "failed";
    line["failed_step"] = optional(record.failedStep);
    // A failedBlock of -1 means no request failed at a block, so the address is null too, whatever
    // value it holds.
    line["failed_block"] = record.failedBlock >= 0 ? nlohmann::ordered_json(record.failedBlock) : nullptr;
    line["failed_address"] =
        record.failedBlock >= 0 ? nlohmann::ordered_json(hex32(record.failedAddress, true)) : nullptr;
    line["last_status"] = record.lastStatus;
    // Texts from a device or a file name may hold bytes that are not UTF-8: keep the line, mark the bytes.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace Corvel
