#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "sim/device_model.h"
#include "sim/sim_listener.h"

namespace Corvel {

// Serves a DeviceModel on a Unix SOCK_SEQPACKET socket or on TCP: each connection is one opening of the
// device; each reply packet goes out as one message to the connection that asked, when its delay has passed.
class SimServer {
public:
    explicit SimServer(DeviceModel& model) : model_(model) {}
    ~SimServer() { stop(); }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Listens on `socketPath` (an old socket file there is replaced) and serves on a thread of its own.
    bool start(const std::string& socketPath, std::string& error);
    // Listens on TCP at "HOST:PORT" (see listenTcp) and serves on a thread of its own.
    bool startTcp(const std::string& address, std::string& error);
    // The ZPQ4810_SIM entry that reaches the server: its socket path, or tcp:HOST:PORT with the port it got.
    const std::string& entry() const { return entry_; }
    // Closes every connection and the socket, and waits for the thread. Safe to call twice.
    void stop();

private:
    bool serveOn(std::unique_ptr<SimListener> listener, std::string& error);
    void serve();

    DeviceModel& model_;
    std::unique_ptr<SimListener> listener_;
    std::string entry_;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace Corvel
