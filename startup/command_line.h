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
    bool showHelp = false;     // a token is exactly "--help": print the usage and run nothing else
    bool buildMode() const { return !buildTokens.empty(); }
};

// Walks the tokens in order. A token that is exactly "--version" or "--help" asks for that; a token
// containing ".ini" (case-sensitive) is a build token; any other token, the empty one included, replaces
// the file name. Tokens are held whole, whatever characters they contain.
LaunchPlan planLaunch(const std::vector<std::string>& tokens);

// Splits a command-line text at single spaces, as the Windows start-up receives it: two spaces in a row
// enclose an empty token, one trailing space ends the text, tabs and quotes are ordinary characters.
// Linux hands over its arguments already split and takes each one whole instead.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

}  // namespace Corvel
