#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel {

// Sum of the bytes modulo 256: the frame checksum covers start byte through end byte.
std::uint8_t frameChecksum(const std::uint8_t* bytes, std::size_t count, std::uint8_t start = 0);

// A whole request frame: start, command word low byte first, size, payload, end, checksum.
std::vector<std::uint8_t> encodeRequest(std::int16_t cmd, const std::uint8_t* payload, std::int32_t size);

// A whole reply frame: start, command byte, size, data (none when size <= 0), end, checksum.
std::vector<std::uint8_t> encodeReply(std::int8_t command, const std::uint8_t* data, std::int32_t size);

// The payload of cmdProgram and cmdVerify: word address, length, then the image bytes.
std::vector<std::uint8_t> encodePiece(std::uint32_t address, const std::uint8_t* bytes, std::int32_t length);

}  // namespace Corvel
