/*
 * Finds each whole reply frame in a packet. At every offset holding the start byte it reads a
 * size, re-encodes the command and data, and keeps the frame only when those bytes match the
 * packet, so frames that start inside other frames are found too.
 */
#include "reply_frames.h"

#include <algorithm>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel::Fuzzing {

std::vector<ReplyFrame> wholeReplyFrames(const std::uint8_t* packet, std::size_t count) {
    std::vector<ReplyFrame> frames;
    for (std::size_t start = 0; start + replyOverhead <= count; ++start) {
        if (packet[start] != frameStart) continue;
        const std::int32_t size = getLe32Signed(&packet[start + 2]);
        const std::size_t dataSize = size > 0 ? static_cast<std::size_t>(size) : 0;
        // The loop bound keeps this subtraction from wrapping; data that would run past the packet
        // skips this offset.
        if (dataSize > count - start - replyOverhead) continue;
        const std::uint8_t* data = &packet[start + replyHeaderSize];
        const std::vector<std::uint8_t> encoded =
            encodeReply(static_cast<std::int8_t>(packet[start + 1]), data, size);
        // Matching a fresh encoding checks every header and trailer byte without parsing them
        // here.
        if (!std::equal(encoded.begin(), encoded.end(), &packet[start])) continue;
        frames.push_back({start, static_cast<std::int8_t>(packet[start + 1]), size,
                          std::vector<std::uint8_t>(data, data + dataSize)});
    }
    return frames;
}

}  // namespace Corvel::Fuzzing
