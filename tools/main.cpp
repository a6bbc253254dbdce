#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "platform/usb/usb_session.h"
#include "tools/console_command.h"
#include "tools/console_session.h"
#include "tools/exit_codes.h"
#include "tools/line_commands.h"
#include "zpq_version.h"

namespace {

constexpr const char* programName = "zpq4810";

std::atomic<int> stopSignal{0};

// Ctrl-C, a kill and a dropped SSH session end a run over many units gently: nothing new starts, running units
// stop at their next request boundary, each gets its record and the summary prints.
void stopGently() {
    const auto handler = [](int signal) { stopSignal = signal; };
    constexpr int gentle[] = {SIGINT, SIGTERM,
#ifdef SIGHUP
                              SIGHUP,  // a dropped SSH session; Windows has no such signal
#endif
    };
    for (const int signal : gentle) std::signal(signal, handler);
}

// A malformed id would otherwise read as "no device": name the setting instead.
bool usbIdUnderstood(Corvel::ConsoleCommand::Run run) {
    using Run = Corvel::ConsoleCommand::Run;
    if (run == Run::nothing || run == Run::version || run == Run::build || run == Run::info) return true;
    std::string error;
    Corvel::usbIdFromEnvironment(error);
    if (error.empty()) return true;
    std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using Run = Corvel::ConsoleCommand::Run;
    const Corvel::ConsoleCommand command = Corvel::parseCommandLine(argc, argv, std::cout, std::cerr);
    if (!usbIdUnderstood(command.run)) return Corvel::ExitCode::usage;
    switch (command.run) {
        case Run::nothing:
            return command.status;
        case Run::version:
            std::printf("%s %s\n", programName, Corvel::projectVersion);
            return Corvel::ExitCode::ok;
        case Run::build:
            return Corvel::runBuild(command.descriptions, stderr);
        case Run::info:
            return Corvel::runInfo(command.image, command.json, stdout, stderr);
        case Run::list:
            return Corvel::runList(command.options, command.json, stdout, stderr);
        case Run::updateUnits:
            stopGently();
            return Corvel::runUpdateUnits(command, stopSignal, stdout, stderr);
        case Run::station:
            stopGently();
            return Corvel::runStationCommand(command, stopSignal, stdout, stderr);
        case Run::update:
        case Run::verify:
        case Run::erase:
            break;
    }
    Corvel::ConsoleSession session(command.options, stdout, stderr);
    if (command.run == Run::update) return session.update(command.image, command.verifyAfter);
    if (command.run == Run::verify) return session.verify(command.image);
    return session.erase();
}
