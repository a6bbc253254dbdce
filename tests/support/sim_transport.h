#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/sim_server.h"

namespace Corvel::Testing {

// The tests that run over the simulator run over each of its transports.
enum class SimTransport { unixSocket, tcp };

inline const auto allSimTransports = ::testing::Values(SimTransport::unixSocket, SimTransport::tcp);

inline void PrintTo(SimTransport transport, std::ostream* out) {
    *out << (transport == SimTransport::tcp ? "tcp" : "unix socket");
}

inline std::string simTransportName(const ::testing::TestParamInfo<SimTransport>& info) {
    return info.param == SimTransport::tcp ? "Tcp" : "UnixSocket";
}

// Starts `server` on the socket `socketPath`, or on a free loopback TCP port; server.entry() then names it.
inline bool startSimServer(SimServer& server, SimTransport transport, const std::string& socketPath,
                           std::string& error) {
    return transport == SimTransport::tcp ? server.startTcp(":0", error) : server.start(socketPath, error);
}

}  // namespace Corvel::Testing
