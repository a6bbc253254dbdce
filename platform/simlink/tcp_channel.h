#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/channel/device_channel.h"

namespace Corvel {

// Connects to a device simulator listening on TCP at `host`:`port`, with TCP_NODELAY. Every message in
// either direction is a 2-byte little-endian length and that many bytes: one write is one message, one
// message from the simulator one packet. Returns null and sets `error` when it does not answer within the
// write timeout.
std::unique_ptr<DeviceChannel> openTcpChannel(const std::string& host, std::uint16_t port,
                                              std::string& error);

}  // namespace Corvel
