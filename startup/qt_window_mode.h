#pragma once

#include <string>

namespace Corvel {

// Creates the application and the window for the image `fileName`, and runs it until the window closes or
// the update ends the application. Returns the process exit status.
int runWindowMode(int& argc, char** argv, const std::string& fileName);

}  // namespace Corvel
