#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvel {

enum class FaultAction {
    drop,     // no reply
    corrupt,  // the reply's checksum is wrong
    error,    // replyError instead of the reply
    delay,    // the reply comes delayMs later
    close,    // the connection is closed instead of replying
};

// One fault: the `number`-th request (1-based) of command `cmd`, or of any command when cmd is empty.
struct Fault {
    std::optional<std::int16_t> cmd;
    int number = 0;
    FaultAction action = FaultAction::drop;
    int delayMs = 0;
};

// Faults drawn at random, the same ones for the same seed: each request, whatever its command, meets one
// with probability `rate`, its action one of drop, corrupt, error and close.
struct RandomFaults {
    double rate = 0.0;
    std::uint64_t seed = 0;
    // Commands whose drawn faults all become refusals (error), which the host hears at once, so that a
    // short run need not sit out the long wait a lost reply to them costs.
    std::vector<std::int16_t> errorsOnly;
};

// The random fault of the `requestNumber`-th request (1-based), of command `cmd`, if it meets one. Depends
// on its arguments alone, so that a run can be repeated from its seed.
std::optional<FaultAction> randomFault(const RandomFaults& faults, std::uint64_t requestNumber,
                                       std::int16_t cmd);

// Reads "[COMMAND:]N:ACTION" where COMMAND is link, erase-time, erase, program, verify or finish, and ACTION
// is drop, corrupt, error, close or delay=MS. Returns false and sets `error` on a malformed text.
bool parseFault(const std::string& text, Fault& fault, std::string& error);

// The command word named by `name` (as in parseFault), if any.
std::optional<std::int16_t> commandByName(const std::string& name);
// A short name of a command word, for logs.
std::string commandName(std::int16_t cmd);

}  // namespace Corvel
