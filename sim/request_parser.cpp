/*
 * Implements the byte-at-a-time frame parser. A frame is a start byte, a little-endian 16-bit
 * command, a little-endian signed 32-bit payload size, the payload, an end byte, and an 8-bit sum
 * of everything before it. state_ records how far the current frame has got.
 */
#include "sim/request_parser.h"

#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel {

// The byte that caused a drop is not examined again, so a frame start is looked for only from the
// next byte on.
void RequestParser::drop() {
    ++badFrames_;
    state_ = 0;
}

bool RequestParser::push(std::uint8_t byte) {
    switch (state_) {
        case 0:  // bytes between frames are skipped
            if (byte == frameStart) {
                header_[0] = byte;
                sum_ = byte;
                sizeBytes_ = 0;
                state_ = 1;
            }
            return false;
        case 1:
        case 2:
            header_[state_] = byte;
            sum_ = static_cast<std::uint8_t>(sum_ + byte);
            ++state_;
            return false;
        case 3:
            // The four size bytes fill header_[3..6]. sizeBytes_ counts them, because state_ stays
            // at 3 until all four have arrived.
            header_[3 + sizeBytes_++] = byte;
            sum_ = static_cast<std::uint8_t>(sum_ + byte);
            if (sizeBytes_ < 4) return false;
            size_ = getLe32Signed(&header_[3]);
            // An impossible size is dropped at once, without reading a payload for it.
            if (size_ < 0 || size_ > maxPayload) {
                drop();
                return false;
            }
            frame_.cmd = static_cast<std::int16_t>(header_[1] | header_[2] << 8);
            frame_.payload.clear();
            // A zero size goes straight to the end byte.
            state_ = size_ > 0 ? 4 : 5;
            return false;
        case 4:
            frame_.payload.push_back(byte);
            sum_ = static_cast<std::uint8_t>(sum_ + byte);
            if (static_cast<std::int32_t>(frame_.payload.size()) == size_) state_ = 5;
            return false;
        case 5:
            if (byte != frameEnd) {
                drop();
                return false;
            }
            sum_ = static_cast<std::uint8_t>(sum_ + byte);
            state_ = 6;
            return false;
        default:
            state_ = 0;
            // The sum wraps at 8 bits, so bytes summing to 0x104 need a checksum byte of 0x04.
            // frame_ is only cleared when the next frame's size arrives, so frame() holds this
            // frame right after push returns true.
            if (byte != sum_) {
                ++badFrames_;
                return false;
            }
            return true;
    }
}

}  // namespace Corvel
