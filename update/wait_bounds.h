#pragma once

#include <cstdint>

#include "platform/channel/usb_library.h"

namespace Corvel::WaitBounds {

// How long the controller waits for the device: in polls (one poll that finds nothing lasts the link's read
// timeout) or, for program requests, in seconds.
constexpr int replyPolls = 10;              // a link test, the erase-time query, each verify request
constexpr std::int32_t erasePolls = 5000;  // added to the erase time the device reports, itself in polls
// The erase time comes from the device: whatever it reports, its part of the wait lasts at most 10 minutes,
// far above any erase of this device family.
constexpr std::int32_t maxEraseWaitMs = 600000;
constexpr std::int32_t maxErasePolls = maxEraseWaitMs / usbReadTimeoutMs;
constexpr float programReplySeconds = 3.0f;

}  // namespace Corvel::WaitBounds
