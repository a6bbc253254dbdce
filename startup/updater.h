#pragma once

namespace Corvel {

// The updater program: each of argv[1..] is one token, whole, so a path with spaces stays one path. Prints
// the usage or the version, builds the release descriptions, or runs the window. Returns the exit status.
int runUpdater(int& argc, char** argv);

}  // namespace Corvel
