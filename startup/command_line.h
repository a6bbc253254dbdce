#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Corvel {

constexpr const char* defaultImageName = "firmware.hex";

// What the command line asks for: build every release description in `buildTokens`, in order, or, when
// there is none, open the window on `fileName`.
struct LaunchPlan {
    std::vector<std::string> buildTokens;
    std::string fileName = defaultImageName;
    bool showVersion = false;  // a token is exactly "--version": print the version and run nothing else
    bool buildMode() const { return !buildTokens.empty(); }
};

// Splits the command-line text at single spaces. A token that is exactly "--version" asks for the version;
// a token containing ".ini" (case-sensitive) is a build token; any other token, the empty one included,
// replaces the file name. Tokens are held whole.
LaunchPlan planLaunch(std::string_view commandLine);

// The command-line text the start-up splits: the program's arguments joined by single spaces.
std::string joinArguments(int argc, const char* const* argv);

}  // namespace Corvel
