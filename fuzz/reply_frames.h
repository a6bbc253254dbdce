#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel::Fuzzing {

// One whole reply frame found in a packet.
struct ReplyFrame {
    std::size_t start = 0;  // index of its start byte
    std::int8_t command = 0;
    std::int32_t size = 0;  // the size word as sent
    std::vector<std::uint8_t> data;
};

// Every whole reply frame with a matching checksum that lies within the packet, in order of its start;
// found by encoding the candidate again, so it does not share the link's parser.
std::vector<ReplyFrame> wholeReplyFrames(const std::uint8_t* packet, std::size_t count);

}  // namespace Corvel::Fuzzing
