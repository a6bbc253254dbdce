#pragma once

#include <memory>
#include <string>

#include "sim/sim_listener.h"

namespace Corvel {

// Listens on a SOCK_SEQPACKET socket at `path`, where one host write is one message. An old socket file
// there is replaced, and removed again when the listener goes. Null with `error` set when it cannot.
std::unique_ptr<SimListener> listenUnix(const std::string& path, std::string& error);

}  // namespace Corvel
