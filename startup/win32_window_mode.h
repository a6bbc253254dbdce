#pragma once

#include <string>

namespace Corvel {

// Marks the thread as a single-threaded apartment, creates the window for the image `fileName` in the
// system's own controls, and runs it until it closes or the update ends the application. Returns the
// process exit status.
int runWindowMode(const std::string& fileName);

}  // namespace Corvel
