#pragma once

#include <memory>
#include <string>

#include "sim/sim_stream.h"

namespace Corvel {

// Where the simulator takes connections: a Unix socket or a TCP port.
class SimListener {
public:
    virtual ~SimListener() = default;

    virtual int fd() const = 0;
    // The connection waiting to be accepted; null when there is none.
    virtual std::unique_ptr<SimStream> accept() = 0;
    // The ZPQ4810_SIM entry that reaches this listener.
    virtual std::string entry() const = 0;
};

}  // namespace Corvel
