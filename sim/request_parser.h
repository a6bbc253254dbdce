#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel {

struct RequestFrame {
    std::int16_t cmd = 0;
    std::vector<std::uint8_t> payload;
};

// The device's side of the frame protocol: turns the host's byte stream, however it is split into writes,
// into whole request frames. Frames with a bad end byte or checksum are dropped and counted.
class RequestParser {
public:
    static constexpr std::int32_t maxPayload = 65536;

    // Takes one byte; true when it completed a valid frame, which frame() then holds.
    bool push(std::uint8_t byte);
    const RequestFrame& frame() const { return frame_; }
    std::uint64_t badFrames() const { return badFrames_; }
    void reset() { state_ = 0; }

private:
    void drop();

    int state_ = 0;
    int sizeBytes_ = 0;
    std::uint8_t header_[7] = {};
    std::int32_t size_ = 0;
    std::uint8_t sum_ = 0;
    RequestFrame frame_;
    std::uint64_t badFrames_ = 0;
};

}  // namespace Corvel
