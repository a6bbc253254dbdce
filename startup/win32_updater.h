#pragma once

namespace Corvel {

// The updater on Windows: `commandLine` is the command line after the program's name, as the system gives
// it to the entry point, in the process's ANSI code page; it is split at single spaces. The window is made
// of the system's own controls. Returns the exit status.
int runUpdater(const char* commandLine);

}  // namespace Corvel
