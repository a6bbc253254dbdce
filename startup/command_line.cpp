/*
 * Turns a command line into a launch plan: splitCommandLine cuts Windows text into tokens, and
 * planLaunch sorts tokens into flags, build descriptions and the image name.
 */
#include "startup/command_line.h"

#include <algorithm>

namespace Corvel {

LaunchPlan planLaunch(const std::vector<std::string>& tokens) {
    LaunchPlan plan;
    for (const std::string& token : tokens) {
        if (token == "--version") {
            plan.showVersion = true;
        } else if (token == "--help") {
            plan.showHelp = true;
        } else if (token.find(".ini") != std::string::npos) {
            plan.buildTokens.push_back(token);
        } else {
            // The last such token wins: "a.hex b.hex" opens b.hex.
            plan.fileName = token;
        }
    }
    return plan;
}

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> tokens;
    std::size_t position = 0;
    while (position < commandLine.size()) {
        // With no space left find gives npos, and min turns it into the text's end. "a  b" yields
        // "a", "", "b"; "a " yields only "a".
        const std::size_t end = std::min(commandLine.find(' ', position), commandLine.size());
        tokens.emplace_back(commandLine.substr(position, end - position));
        // Only one separator is consumed, so two spaces in a row enclose an empty token.
        position = end < commandLine.size() ? end + 1 : end;
    }
    return tokens;
}

}  // namespace Corvel
