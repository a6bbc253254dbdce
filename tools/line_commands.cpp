#include "tools/line_commands.h"

#include "station/station.h"
#include "station/update_all.h"
#include "tools/exit_codes.h"

namespace Corvel {
namespace {

int exitStatus(LineOutcome outcome) {
    switch (outcome) {
        case LineOutcome::allSucceeded:
            return ExitCode::ok;
        case LineOutcome::imageRefused:
        case LineOutcome::reportRefused:  // nothing was sent either
            return ExitCode::imageRefused;
        case LineOutcome::noUnit:
            return ExitCode::noDevice;
        case LineOutcome::interrupted:
            return ExitCode::interrupted;
        case LineOutcome::someFailed:
            break;
    }
    return ExitCode::failed;
}

LineSetup lineSetup(const ConsoleCommand& command) {
    return {command.image, command.verifyAfter, command.report, command.options.quiet};
}

}  // namespace

int runUpdateUnits(const ConsoleCommand& command, std::FILE* out, std::FILE* err) {
    const std::vector<std::string> picked = command.allUnits ? std::vector<std::string>{} : command.devices;
    return exitStatus(updateAll(lineSetup(command), picked, out, err));
}

int runStationCommand(const ConsoleCommand& command, const std::atomic<bool>& interrupted, std::FILE* out,
                      std::FILE* err) {
    StationSetup setup;
    setup.line = lineSetup(command);
    setup.count = command.count;
    setup.settleSeconds = command.settleSeconds;
    return exitStatus(runStation(setup, interrupted, out, err));
}

}  // namespace Corvel
