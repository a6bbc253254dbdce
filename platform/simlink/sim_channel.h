#pragma once

#include <memory>
#include <string>

#include "platform/channel/device_channel.h"

namespace Corvel {

// Connects to a device simulator listening on the SOCK_SEQPACKET socket `path`. One write is one message;
// one message from the simulator is one packet. Returns null and sets `error` when it does not answer.
std::unique_ptr<DeviceChannel> openSimChannel(const std::string& path, std::string& error);

}  // namespace Corvel
