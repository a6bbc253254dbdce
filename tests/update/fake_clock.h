#pragma once

#include <atomic>

#include "platform/system/clock.h"

namespace Corvel::Testing {

// Time that moves only when told: by sleeps, and by the fake device for every poll.
class FakeClock final : public Clock {
public:
    static constexpr std::int64_t frequency = 1000000;  // counts per second

    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(startTick + micros / 1000); }
    std::int64_t performanceCounter() override { return micros; }
    std::int64_t performanceFrequency() override { return frequency; }
    void sleep(std::chrono::milliseconds duration) override {
        slept += duration.count();
        micros += duration.count() * 1000;
    }
    void advance(std::chrono::microseconds duration) { micros += duration.count(); }

    std::uint32_t startTick = 0;
    std::int64_t micros = 0;
    std::int64_t slept = 0;  // milliseconds, all sleeps together
};

}  // namespace Corvel::Testing
