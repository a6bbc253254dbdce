#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvel {

// Command words, sent low byte first; both bytes are ASCII letters.
constexpr std::int16_t cmdLinkTest = 0x4454;   // "TD": does the device answer?
constexpr std::int16_t cmdEraseTime = 0x5446;  // "FT": how long will the erase take, in ms
constexpr std::int16_t cmdEraseAll = 0x4146;   // "FA": erase the program memory
constexpr std::int16_t cmdProgram = 0x5046;    // "FP": write one piece
constexpr std::int16_t cmdVerify = 0x5646;     // "FV": compare one piece with the memory
constexpr std::int16_t cmdFinish = 0x4546;     // "FE": the update is complete; no reply

// Reply command bytes.
constexpr std::int8_t replyAck = 0x21;    // '!': carried out
constexpr std::int8_t replyError = 0x45;  // 'E': failed

constexpr std::uint8_t frameStart = 0x2A;  // '*'
constexpr std::uint8_t frameEnd = 0x2B;    // '+'
constexpr std::uint8_t finishCode = 0x03;  // the one payload byte of cmdFinish

constexpr std::size_t requestHeaderSize = 7;  // start, command word, size
constexpr std::size_t requestOverhead = 9;    // header, end byte, checksum
constexpr std::size_t replyHeaderSize = 6;    // start, command byte, size
constexpr std::size_t replyOverhead = 8;      // header, end byte, checksum
constexpr std::size_t pieceHeaderSize = 8;    // word address, length
constexpr std::size_t replyDataCapacity = 16384;

constexpr std::int32_t maxProgramChunk = 4000;  // image bytes per cmdProgram
constexpr std::int32_t maxVerifyChunk = 100;    // image bytes per cmdVerify

// The plain-text request that switches the device into its update mode.
constexpr char updateModeRequest[] = "FIRMWAREUPDATE\r";
constexpr std::size_t updateModeRequestSize = sizeof updateModeRequest - 1;

}  // namespace Corvel
