#include "link/frame_codec.h"

#include <algorithm>

#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

std::size_t lengthOf(std::int32_t size) {
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// A frame sized once, with room for a header of `headerSize`, then the payload and the end byte. Sized up
// front and copied into: GCC 12 takes an insert after the header for a read past the payload.
std::vector<std::uint8_t> frameWithPayload(std::size_t headerSize, const std::uint8_t* payload, std::int32_t size) {
    const std::size_t length = lengthOf(size);
    std::vector<std::uint8_t> frame(headerSize + length + 2);
    frame[0] = frameStart;
    if (length > 0) std::copy_n(payload, length, frame.begin() + static_cast<std::ptrdiff_t>(headerSize));
    frame[headerSize + length] = frameEnd;
    return frame;
}

// The checksum of everything before it, once the header is filled in.
std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> frame) {
    frame.back() = frameChecksum(frame.data(), frame.size() - 1);
    return frame;
}

}  // namespace

std::uint8_t frameChecksum(const std::uint8_t* bytes, std::size_t count, std::uint8_t start) {
    std::uint8_t sum = start;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

std::vector<std::uint8_t> encodeRequest(std::int16_t cmd, const std::uint8_t* payload, std::int32_t size) {
    std::vector<std::uint8_t> frame = frameWithPayload(requestHeaderSize, payload, size);
    putLe16(&frame[1], static_cast<std::uint16_t>(cmd));
    putLe32(&frame[3], static_cast<std::uint32_t>(size));
    return sealed(std::move(frame));
}

std::vector<std::uint8_t> encodeReply(std::int8_t command, const std::uint8_t* data, std::int32_t size) {
    std::vector<std::uint8_t> frame = frameWithPayload(replyHeaderSize, data, size);
    frame[1] = static_cast<std::uint8_t>(command);
    putLe32(&frame[2], static_cast<std::uint32_t>(size));
    return sealed(std::move(frame));
}

std::vector<std::uint8_t> encodePiece(std::uint32_t address, const std::uint8_t* bytes, std::int32_t length) {
    const std::size_t count = lengthOf(length);
    std::vector<std::uint8_t> piece(pieceHeaderSize + count);
    putLe32(&piece[0], address);
    putLe32(&piece[4], static_cast<std::uint32_t>(length));
    if (count > 0) std::copy_n(bytes, count, piece.begin() + static_cast<std::ptrdiff_t>(pieceHeaderSize));
    return piece;
}

}  // namespace Corvel
