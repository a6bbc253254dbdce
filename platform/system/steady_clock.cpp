/*
 * Implements Clock on std::chrono::steady_clock, with one instance shared by the process.
 */
#include <thread>

#include "platform/system/clock.h"

namespace Corvel {

std::uint32_t SteadyClock::tickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncating the millisecond count to 32 bits gives the wrap at 2^32 that tickCount promises.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::int64_t SteadyClock::performanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t SteadyClock::performanceFrequency() {
    // The counter counts nanoseconds, so it ticks 10^9 times per second.
    return 1000000000;
}

void SteadyClock::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

SteadyClock& SteadyClock::instance() {
    static SteadyClock clock;
    return clock;
}

}  // namespace Corvel
