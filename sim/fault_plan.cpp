/*
 * Reads fault specifications from text and draws the seeded random faults that the device model
 * applies. A single table of command names serves both commandByName and commandName, so the names
 * parseFault accepts are the ones the logs print. randomFault depends only on the seed, the
 * request number and the command, so a run repeats its faults from the same seed whatever the
 * timing.
 */
#include "sim/fault_plan.h"

#include <algorithm>
#include <cstdlib>

#include "link/protocol_words.h"

namespace Corvel {
namespace {

struct NamedCommand {
    const char* name;
    std::int16_t cmd;
};
constexpr NamedCommand commandNames[] = {
    {"link", cmdLinkTest},   {"erase-time", cmdEraseTime}, {"erase", cmdEraseAll},
    {"program", cmdProgram}, {"verify", cmdVerify},        {"finish", cmdFinish},
};

// Accepts only a whole decimal number from 0 to 1000000000, so "12x", "-1" and "" fail. The upper
// bound keeps the cast to int in range. Because it uses strtol, a leading '+' or whitespace is let
// through.
bool parseNumber(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || number < 0 || number > 1000000000) return false;
    value = static_cast<int>(number);
    return true;
}

// SplitMix64's finaliser: neighbouring inputs give unrelated outputs.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// The seed is mixed before it is XORed with the request number, so neighbouring seeds give
// unrelated sequences. A rate of 1 faults every request, since uniform stays below 1. The action
// comes from a second mix of the same draw, and errorsOnly overrides it for the commands it lists.
std::optional<FaultAction> randomFault(const RandomFaults& faults, std::uint64_t requestNumber,
                                       std::int16_t cmd) {
    if (faults.rate <= 0.0) return std::nullopt;
    const std::uint64_t draw = mix(mix(faults.seed) ^ requestNumber);
    // The top 53 bits make a uniform double in [0, 1).
    const double uniform = static_cast<double>(draw >> 11) * 0x1.0p-53;
    if (uniform >= faults.rate) return std::nullopt;
    if (std::find(faults.errorsOnly.begin(), faults.errorsOnly.end(), cmd) != faults.errorsOnly.end())
        return FaultAction::error;
    constexpr FaultAction actions[] = {FaultAction::drop, FaultAction::corrupt, FaultAction::error,
                                       FaultAction::close};
    return actions[mix(draw) % 4];
}

std::optional<std::int16_t> commandByName(const std::string& name) {
    for (const auto& named : commandNames)
        if (name == named.name) return named.cmd;
    return std::nullopt;
}

// Command words missing from the table log as "unknown".
std::string commandName(std::int16_t cmd) {
    for (const auto& named : commandNames)
        if (cmd == named.cmd) return named.name;
    return "unknown";
}

// Splits on every colon: "program:3:error" gives three parts, "3:delay=200" gives two, and text
// with more than two colons fails. The count must be at least 1, since requests count from 1, and
// "delay=" needs a number after it. error is set first and cleared only on success, and fault is
// written only then, so a failure leaves fault as it was.
bool parseFault(const std::string& text, Fault& fault, std::string& error) {
    error = "fault \"" + text + "\" is not [COMMAND:]N:ACTION";
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    Fault parsed;
    if (parts.size() == 3) {
        parsed.cmd = commandByName(parts[0]);
        if (!parsed.cmd) return false;
    }
    if (!parseNumber(parts[parts.size() - 2], parsed.number) || parsed.number == 0) return false;
    const std::string& action = parts.back();
    if (action == "drop") {
        parsed.action = FaultAction::drop;
    } else if (action == "corrupt") {
        parsed.action = FaultAction::corrupt;
    } else if (action == "error") {
        parsed.action = FaultAction::error;
    } else if (action == "close") {
        parsed.action = FaultAction::close;
    } else if (action.rfind("delay=", 0) == 0 && parseNumber(action.substr(6), parsed.delayMs)) {
        parsed.action = FaultAction::delay;
    } else {
        return false;
    }
    error.clear();
    fault = parsed;
    return true;
}

}  // namespace Corvel
