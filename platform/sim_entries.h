#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_channel.h"

namespace Corvel {

// One simulator named in ZPQ4810_SIM.
struct SimEntry {
    enum class Kind { socketPath, tcp, malformed };

    Kind kind = Kind::socketPath;
    std::string text;  // the entry as written: a socket path, or "tcp:HOST:PORT"
    std::string host;  // tcp: the host, 127.0.0.1 when the entry leaves it empty
    std::uint16_t port = 0;

    // The device key: "sim:<path>" or "sim:tcp:HOST:PORT".
    std::string key() const { return "sim:" + text; }
    bool operator==(const SimEntry&) const = default;
};

// Splits ZPQ4810_SIM at ':'. A field "tcp" starts an entry of three fields, tcp:HOST:PORT; any other
// non-empty field is a socket path; empty fields name nothing.
std::vector<SimEntry> parseSimEntries(const std::string& text);

// Connects to the simulator of `entry`; null with `error` set when it does not answer or is malformed.
std::unique_ptr<DeviceChannel> openSimEntry(const SimEntry& entry, std::string& error);

}  // namespace Corvel
