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

// Reads "[COMMAND:]N:ACTION" where COMMAND is link, erase-time, erase, program, verify or finish, and ACTION
// is drop, corrupt, error, close or delay=MS. Returns false and sets `error` on a malformed text.
bool parseFault(const std::string& text, Fault& fault, std::string& error);

// The command word named by `name` (as in parseFault), if any.
std::optional<std::int16_t> commandByName(const std::string& name);
// A short name of a command word, for logs.
std::string commandName(std::int16_t cmd);

}  // namespace Corvel
