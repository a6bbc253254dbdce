/*
 * Runs the many-unit commands, update over several units and station, and turns their outcome into
 * the process exit status. Both build the same LineSetup from the command, pass the stop flag
 * through unchanged and map the resulting LineOutcome to an ExitCode value.
 */
#include "tools/line_commands.h"

#include "station/station.h"
#include "station/update_all.h"
#include "tools/exit_codes.h"

namespace Corvel {
namespace {

// someFailed, and any value not listed, ends as failed; interrupted adds the signal number, so
// SIGINT (2) gives 130.
int exitStatus(LineOutcome outcome, int signal) {
    switch (outcome) {
        case LineOutcome::allSucceeded:
            return ExitCode::ok;
        case LineOutcome::imageRefused:
        case LineOutcome::reportRefused:  // nothing was sent either
            return ExitCode::imageRefused;
        case LineOutcome::noUnit:
            return ExitCode::noDevice;
        case LineOutcome::interrupted:
            return ExitCode::signalBase + signal;
        case LineOutcome::someFailed:
            break;
    }
    return ExitCode::failed;
}

LineSetup lineSetup(const ConsoleCommand& command) {
    return {command.image, command.verifyAfter, command.report, command.options.quiet};
}

}  // namespace

int runUpdateUnits(const ConsoleCommand& command, const std::atomic<int>& stopSignal, std::FILE* out,
                   std::FILE* err) {
    // With --all the device list is dropped and updateAll gets an empty one.
    const std::vector<std::string> picked = command.allUnits ? std::vector<std::string>{} : command.devices;
    const LineOutcome outcome = updateAll(lineSetup(command), picked, stopSignal, out, err);
    // The signal number is read after the run and matters only when the outcome is interrupted.
    return exitStatus(outcome, stopSignal);
}

int runStationCommand(const ConsoleCommand& command, const std::atomic<int>& stopSignal, std::FILE* out,
                      std::FILE* err) {
    StationSetup setup;
    setup.line = lineSetup(command);
    setup.count = command.count;
    setup.settleSeconds = command.settleSeconds;
    const LineOutcome outcome = runStation(setup, stopSignal, out, err);
    return exitStatus(outcome, stopSignal);
}

}  // namespace Corvel
