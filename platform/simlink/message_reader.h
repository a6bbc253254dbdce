#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Corvel {

// A stream transport carries messages as a 2-byte little-endian length followed by that many bytes.
constexpr std::size_t maxMessageLength = 0xFFFF;

// The bytes on the wire for one message of at most maxMessageLength bytes.
std::vector<std::uint8_t> frameMessage(const std::uint8_t* data, std::size_t count);

// Cuts a byte stream, however it arrives, into whole messages. Bytes of a message that is not complete yet
// are kept for later.
class MessageReader {
public:
    enum class Next { none, message, tooLong };

    explicit MessageReader(std::size_t longest) : longest_(longest) {}

    void feed(const std::uint8_t* bytes, std::size_t count);
    // `message` is the next whole message, valid until the next feed(). tooLong: the next message announces
    // more than `longest` bytes, and the stream cannot be followed past it.
    Next next(std::span<const std::uint8_t>& message);
    // Some bytes of a message that has not come whole.
    bool partial() const { return start_ < buffer_.size(); }
    // What the announced but refused message would have held.
    std::size_t announced() const;

private:
    std::size_t longest_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // the first byte not handed out yet
};

}  // namespace Corvel
