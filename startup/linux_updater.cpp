/*
 * Builds the tokens from argv without the program name and a platform whose window is Qt's; argc
 * and argv go on by reference for Qt.
 */
#include "startup/linux_updater.h"

#include <string>
#include <vector>

#include "startup/qt_window_mode.h"
#include "startup/updater.h"

namespace Corvel {

int runUpdater(int& argc, char** argv) {
    // With argc 0 the range is empty rather than starting past argv's end.
    const std::vector<std::string> tokens(argv + (argc > 0 ? 1 : 0), argv + argc);
    UpdaterPlatform platform;
    platform.openWindow = [&](const std::string& fileName) { return runWindowMode(argc, argv, fileName); };
    platform.tokenRule = "Each argument is taken whole: a path with spaces is one argument.";
    return runUpdater(tokens, platform);
}

}  // namespace Corvel
