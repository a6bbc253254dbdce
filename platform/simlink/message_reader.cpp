/*
 * Frames outgoing messages with a 2-byte little-endian length and cuts an incoming byte stream
 * back into messages. Bytes of an incomplete message stay in the buffer.
 */
#include "platform/simlink/message_reader.h"

#include <algorithm>

#include "platform/system/little_endian.h"

namespace Corvel {

namespace {
constexpr std::size_t lengthBytes = 2;
}

std::vector<std::uint8_t> frameMessage(const std::uint8_t* data, std::size_t count) {
    std::vector<std::uint8_t> wire(lengthBytes + count);
    // Only 16 bits fit, so callers keep count within maxMessageLength. 300 bytes gives the header
    // 0x2C, 0x01.
    putLe16(wire.data(), static_cast<std::uint16_t>(count));
    if (count > 0) std::copy(data, data + count, wire.begin() + lengthBytes);
    return wire;
}

void MessageReader::feed(const std::uint8_t* bytes, std::size_t count) {
    // Drops bytes already handed out before appending. This is why a span from next() is valid
    // only until the next feed().
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

std::size_t MessageReader::announced() const {
    if (buffer_.size() - start_ < lengthBytes) return 0;
    return static_cast<std::size_t>(buffer_[start_]) | static_cast<std::size_t>(buffer_[start_ + 1]) << 8;
}

MessageReader::Next MessageReader::next(std::span<const std::uint8_t>& message) {
    if (buffer_.size() - start_ < lengthBytes) return Next::none;
    const std::size_t length = announced();
    // Checked before the body arrives, so an oversized length is refused as soon as its two bytes
    // are in.
    if (length > longest_) return Next::tooLong;
    if (buffer_.size() - start_ - lengthBytes < length) return Next::none;
    message = std::span<const std::uint8_t>(buffer_.data() + start_ + lengthBytes, length);
    start_ += lengthBytes + length;
    return Next::message;
}

}  // namespace Corvel
