#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel/device_channel.h"

namespace Corvel {

// One simulator named in ZPQ4810_SIM.
struct SimEntry {
    enum class Kind { socketPath, tcp, malformed };

    Kind kind = Kind::socketPath;
    std::string text;  // the entry as written: a socket path, or "tcp:HOST:PORT"
    std::string host;  // tcp: the host, 127.0.0.1 when the entry leaves it empty
    std::uint16_t port = 0;
    // One spelling per simulator, so that one unit never has two controllers: the absolute path with every
    // symbolic link, "." and "//" resolved, or "tcp:HOST:PORT" with the loopback host always 127.0.0.1.
    std::string place;

    // The device key: "sim:<place>", e.g. "sim:/run/a.sock" or "sim:tcp:127.0.0.1:4810".
    std::string key() const { return "sim:" + (place.empty() ? text : place); }
    bool operator==(const SimEntry&) const = default;
};

// Splits ZPQ4810_SIM at ':'. A field "tcp" starts an entry of three fields, tcp:HOST:PORT; any other
// non-empty field is a socket path; empty fields name nothing. An entry whose key an earlier one has is left
// out.
std::vector<SimEntry> parseSimEntries(const std::string& text);

// The one spelling of a device key: a "sim:" key as its entry's key() above; any other key as given.
std::string canonicalDeviceKey(const std::string& key);

// Connects to the simulator of `entry`; null with `error` set when it does not answer or is malformed.
std::unique_ptr<DeviceChannel> openSimEntry(const SimEntry& entry, std::string& error);

}  // namespace Corvel
