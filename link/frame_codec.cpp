#include "link/frame_codec.h"

#include "link/protocol_words.h"
#include "platform/little_endian.h"

namespace Corvel {

std::uint8_t frameChecksum(const std::uint8_t* bytes, std::size_t count, std::uint8_t start) {
    std::uint8_t sum = start;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

std::vector<std::uint8_t> encodeRequest(std::int16_t cmd, const std::uint8_t* payload, std::int32_t size) {
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<std::uint8_t> frame(requestOverhead + n);
    frame[0] = frameStart;
    putLe16(&frame[1], static_cast<std::uint16_t>(cmd));
    putLe32(&frame[3], static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < n; ++i) frame[requestHeaderSize + i] = payload[i];
    frame[requestHeaderSize + n] = frameEnd;
    frame[requestHeaderSize + n + 1] = frameChecksum(frame.data(), requestHeaderSize + n + 1);
    return frame;
}

std::vector<std::uint8_t> encodeReply(std::int8_t command, const std::uint8_t* data, std::int32_t size) {
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<std::uint8_t> frame(replyOverhead + n);
    frame[0] = frameStart;
    frame[1] = static_cast<std::uint8_t>(command);
    putLe32(&frame[2], static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < n; ++i) frame[replyHeaderSize + i] = data[i];
    frame[replyHeaderSize + n] = frameEnd;
    frame[replyHeaderSize + n + 1] = frameChecksum(frame.data(), replyHeaderSize + n + 1);
    return frame;
}

std::vector<std::uint8_t> encodePiece(std::uint32_t address, const std::uint8_t* bytes, std::int32_t length) {
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::vector<std::uint8_t> piece(pieceHeaderSize + n);
    putLe32(&piece[0], address);
    putLe32(&piece[4], static_cast<std::uint32_t>(length));
    for (std::size_t i = 0; i < n; ++i) piece[pieceHeaderSize + i] = bytes[i];
    return piece;
}

}  // namespace Corvel
