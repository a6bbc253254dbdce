#include "link/frame_codec.h"

#include "link/protocol_words.h"
#include "platform/little_endian.h"

namespace Corvel {
namespace {

// `header` followed by the payload (none when size <= 0), the end byte and the checksum.
std::vector<std::uint8_t> completeFrame(std::vector<std::uint8_t> frame, const std::uint8_t* payload,
                                        std::int32_t size) {
    if (size > 0) frame.insert(frame.end(), payload, payload + size);
    frame.push_back(frameEnd);
    frame.push_back(frameChecksum(frame.data(), frame.size()));
    return frame;
}

}  // namespace

std::uint8_t frameChecksum(const std::uint8_t* bytes, std::size_t count, std::uint8_t start) {
    std::uint8_t sum = start;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

std::vector<std::uint8_t> encodeRequest(std::int16_t cmd, const std::uint8_t* payload, std::int32_t size) {
    std::vector<std::uint8_t> header(requestHeaderSize);
    header[0] = frameStart;
    putLe16(&header[1], static_cast<std::uint16_t>(cmd));
    putLe32(&header[3], static_cast<std::uint32_t>(size));
    return completeFrame(std::move(header), payload, size);
}

std::vector<std::uint8_t> encodeReply(std::int8_t command, const std::uint8_t* data, std::int32_t size) {
    std::vector<std::uint8_t> header(replyHeaderSize);
    header[0] = frameStart;
    header[1] = static_cast<std::uint8_t>(command);
    putLe32(&header[2], static_cast<std::uint32_t>(size));
    return completeFrame(std::move(header), data, size);
}

std::vector<std::uint8_t> encodePiece(std::uint32_t address, const std::uint8_t* bytes, std::int32_t length) {
    std::vector<std::uint8_t> piece(pieceHeaderSize);
    putLe32(&piece[0], address);
    putLe32(&piece[4], static_cast<std::uint32_t>(length));
    if (length > 0) piece.insert(piece.end(), bytes, bytes + length);
    return piece;
}

}  // namespace Corvel
