#include "platform/simlink/sim_channel.h"

namespace Corvel {

// Windows has no sequenced-packet Unix sockets: simulators are reached over TCP there.
std::unique_ptr<DeviceChannel> openSimChannel(const std::string& path, std::string& error) {
    error = "sim:" + path + ": simulator sockets are not available on Windows; name it as tcp:HOST:PORT";
    return nullptr;
}

}  // namespace Corvel
