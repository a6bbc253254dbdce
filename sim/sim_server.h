#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim/device_model.h"

namespace Corvel {

// Serves a DeviceModel on a SOCK_SEQPACKET socket: each connection is one opening of the device; each
// reply packet goes out as one message to the connection that asked, when its delay has passed.
class SimServer {
public:
    explicit SimServer(DeviceModel& model) : model_(model) {}
    ~SimServer() { stop(); }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Listens on `socketPath` (an old socket file there is replaced) and serves on a thread of its own.
    bool start(const std::string& socketPath, std::string& error);
    // Closes every connection and the socket, and waits for the thread. Safe to call twice.
    void stop();

private:
    void serve();

    DeviceModel& model_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace Corvel
