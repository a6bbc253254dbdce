#pragma once

#include <atomic>
#include <cstdio>

#include "tools/console_command.h"

namespace Corvel {

// update with --all, several --device or --report: many units at once. Returns the exit status.
int runUpdateUnits(const ConsoleCommand& command, std::FILE* out, std::FILE* err);
// station: until `interrupted` is raised or --count units have ended. Returns the exit status.
int runStationCommand(const ConsoleCommand& command, const std::atomic<bool>& interrupted, std::FILE* out,
                      std::FILE* err);

}  // namespace Corvel
