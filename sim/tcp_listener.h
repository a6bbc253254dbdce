#pragma once

#include <memory>
#include <string>

#include "sim/sim_listener.h"

namespace Corvel {

// Listens on TCP at `address`, "HOST:PORT": an empty HOST is 127.0.0.1, PORT 0 a free port that entry()
// then names. Every message in either direction is a 2-byte little-endian length and that many bytes.
// Null with `error` set when it cannot.
std::unique_ptr<SimListener> listenTcp(const std::string& address, std::string& error);

}  // namespace Corvel
