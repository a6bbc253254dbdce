#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "station/image_facts.h"

namespace Corvel {

// What a production line keeps of one unit's update: which unit, which image, when, and how it ended.
struct UnitRecord {
    std::string key;
    std::string serial;  // the USB serial number; empty when unknown
    std::string host;
    std::string imagePath;
    std::uint64_t imageSize = 0;
    std::uint32_t imageCrc32 = 0;
    std::string imageVersion;
    std::chrono::system_clock::time_point start;  // wall-clock times, for people and other records
    std::chrono::system_clock::time_point end;
    std::chrono::milliseconds duration{0};  // measured on the steady clock: a clock step changes nothing
    bool succeeded = false;
    bool deviceGone = false;  // the unit vanished during its update: whatever answers there next is new
    std::string failedStep;  // connect, erase, program, verify or finish; empty on success
    int failedBlock = -1;    // where a program or verify request failed
    std::uint32_t failedAddress = 0;
    std::string lastStatus;
};

// A record filled with what it says of the image and of this machine.
UnitRecord recordFor(const ImageFacts& image);

// The record as one line of JSON, without the line end.
std::string recordLine(const UnitRecord& record);

// "2026-12-13T18:22:01.123Z"
std::string utcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace Corvel
