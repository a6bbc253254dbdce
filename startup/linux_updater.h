#pragma once

namespace Corvel {

// The updater on Linux: each of argv[1..] is one token, whole, so a path with spaces stays one path; the
// window is Qt's. Returns the exit status.
int runUpdater(int& argc, char** argv);

}  // namespace Corvel
