#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/channel/usb_library.h"

namespace Corvel {

// Writes every frame that crosses the link to `out`, one line each: milliseconds since the trace began,
// direction, command, size, checksum verdict and the bytes in hex. Writes are gathered into whole frames,
// however a frame was split; each packet read is one reply.
class FrameTrace {
public:
    explicit FrameTrace(std::FILE* out);

    void sent(const std::uint8_t* bytes, std::size_t count);
    void received(const std::uint8_t* bytes, std::size_t count);

private:
    void line(const char* direction, const std::string& what, const std::uint8_t* bytes, std::size_t count);
    void flushSent();

    std::FILE* out_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
    std::vector<std::uint8_t> pending_;  // host bytes not yet a whole frame
};

// A device library that shows its traffic to a FrameTrace.
class TracingUsbLibrary final : public UsbLibrary {
public:
    TracingUsbLibrary(std::unique_ptr<UsbLibrary> inner, FrameTrace& trace);

    bool OpenDevices(std::int32_t flags, bool exclusive) override;
    std::vector<std::string> GetDeviceTable() const override;
    std::int32_t ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) override;
    std::int32_t WriteBinary(const std::string& key, const std::uint8_t* data, std::int32_t count) override;
    std::string lastError() const override;

private:
    std::unique_ptr<UsbLibrary> inner_;
    FrameTrace& trace_;
};

}  // namespace Corvel
