#include "sim/fault_plan.h"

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

bool parseNumber(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || number < 0 || number > 1000000000) return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

std::optional<std::int16_t> commandByName(const std::string& name) {
    for (const auto& named : commandNames)
        if (name == named.name) return named.cmd;
    return std::nullopt;
}

std::string commandName(std::int16_t cmd) {
    for (const auto& named : commandNames)
        if (cmd == named.cmd) return named.name;
    return "unknown";
}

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
