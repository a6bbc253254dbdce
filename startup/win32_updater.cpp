/*
 * Wires the Windows updater: splits the entry point's text at single spaces and supplies the
 * native window and console attaching as its platform.
 */
#include "startup/win32_updater.h"

#include "startup/command_line.h"
#include "startup/updater.h"
#include "startup/win32_console.h"
#include "startup/win32_window_mode.h"

namespace Corvel {

int runUpdater(const char* commandLine) {
    UpdaterPlatform platform;
    platform.openWindow = [](const std::string& fileName) { return runWindowMode(fileName); };
    platform.beforeOutput = attachParentConsole;
    platform.tokenRule = "The command line is split at every single space, as written: a path with spaces "
                         "cannot be given.";
    // A null command line becomes empty text, which gives no tokens and so opens the window on the
    // default image.
    return runUpdater(splitCommandLine(commandLine ? commandLine : ""), platform);
}

}  // namespace Corvel
