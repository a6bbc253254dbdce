#include "startup/command_line.h"

#include <algorithm>

namespace Corvel {

LaunchPlan planLaunch(std::string_view commandLine) {
    LaunchPlan plan;
    std::size_t position = 0;
    while (position < commandLine.size()) {
        const std::size_t end = std::min(commandLine.find(' ', position), commandLine.size());
        std::string token(commandLine.substr(position, end - position));
        // Only one separator is consumed, so two spaces in a row enclose an empty token.
        position = end < commandLine.size() ? end + 1 : end;
        if (token == "--version") {
            plan.showVersion = true;
        } else if (token.find(".ini") != std::string::npos) {
            plan.buildTokens.push_back(std::move(token));
        } else {
            plan.fileName = std::move(token);
        }
    }
    return plan;
}

std::string joinArguments(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace Corvel
