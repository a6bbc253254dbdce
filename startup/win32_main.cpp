#include <windows.h>

#include "startup/win32_updater.h"

// The system hands over the command line after the program's own name, by its own rule for that name.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    return Corvel::runUpdater(commandLine);
}
