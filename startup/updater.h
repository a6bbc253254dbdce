#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Corvel {

// What differs between the systems the updater runs on.
struct UpdaterPlatform {
    // Opens the window on the image and runs it; returns the exit status.
    std::function<int(const std::string& fileName)> openWindow;
    // Runs first whenever the program prints rather than opens a window.
    std::function<void()> beforeOutput;
    // How the command line became tokens, for the usage.
    std::string tokenRule;
};

// The updater program over its command-line tokens: prints the usage or the version, builds the release
// descriptions, or runs the window. Returns the exit status.
int runUpdater(const std::vector<std::string>& tokens, const UpdaterPlatform& platform);

}  // namespace Corvel
