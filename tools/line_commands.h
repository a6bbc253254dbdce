#pragma once

#include <atomic>
#include <cstdio>

#include "tools/console_command.h"

namespace Corvel {

// update with --all, several --device or --report: many units at once. `stopSignal`, once raised to a signal's
// number, stops them gently. Returns the exit status: 128 + the signal when stopped.
int runUpdateUnits(const ConsoleCommand& command, const std::atomic<int>& stopSignal, std::FILE* out,
                   std::FILE* err);
// station: until `stopSignal` is raised or --count units have ended. Returns the exit status, as above.
int runStationCommand(const ConsoleCommand& command, const std::atomic<int>& stopSignal, std::FILE* out,
                      std::FILE* err);

}  // namespace Corvel
