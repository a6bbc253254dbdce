#pragma once

#include <cstdint>

#include "platform/system/clock.h"

namespace Corvel::Fuzzing {

// Time that moves only by sleeps and, through the fuzzed device, by polls: a run never waits.
class FuzzClock final : public Clock {
public:
    static constexpr std::int64_t frequency = 1000000;  // counts per second

    explicit FuzzClock(std::uint32_t startTick) : startTick_(startTick) {}

    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(startTick_ + micros_ / 1000); }
    std::int64_t performanceCounter() override { return micros_; }
    std::int64_t performanceFrequency() override { return frequency; }
    void sleep(std::chrono::milliseconds duration) override { micros_ += duration.count() * 1000; }
    void advance(std::chrono::microseconds duration) { micros_ += duration.count(); }

private:
    std::uint32_t startTick_;
    std::int64_t micros_ = 0;
};

}  // namespace Corvel::Fuzzing
