#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Corvel::Fuzzing {

// Ends the process with a message: libFuzzer saves the input that broke a property as a crash.
[[noreturn]] inline void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    std::abort();
}

// Runs `call` and fails when it took longer than `limit`. libFuzzer's own time-out cannot see a call that
// blocks in the kernel: its timer signal cuts the call short long before the time-out is reached.
template <typename Call>
auto withinTime(const char* what, std::chrono::seconds limit, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    auto result = call();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took > limit) fail("%s took %.1f s", what, took.count());
    return result;
}

}  // namespace Corvel::Fuzzing
