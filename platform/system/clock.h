#pragma once

#include <chrono>
#include <cstdint>

namespace Corvel {

// The time sources of the update operations.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual std::uint32_t tickCount() = 0;
    // A high-resolution counter and its counts per second.
    virtual std::int64_t performanceCounter() = 0;
    virtual std::int64_t performanceFrequency() = 0;
    // Blocks the calling thread for `duration`.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The system's clock: std::chrono::steady_clock.
class SteadyClock final : public Clock {
public:
    std::uint32_t tickCount() override;
    std::int64_t performanceCounter() override;
    std::int64_t performanceFrequency() override;
    void sleep(std::chrono::milliseconds duration) override;

    static SteadyClock& instance();
};

}  // namespace Corvel
