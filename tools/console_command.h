#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/console_session.h"
#include "tools/exit_codes.h"

namespace Corvel {

// What the console's command line asks for.
struct ConsoleCommand {
    enum class Run { nothing, version, build, info, list, update, updateUnits, station, verify, erase };

    Run run = Run::nothing;
    int status = ExitCode::ok;  // with Run::nothing: the exit status, the help or the usage error printed
    ConsoleOptions options;
    std::vector<std::string> descriptions;  // build
    std::string image;                      // info, update, verify
    bool json = false;                      // info, list
    bool verifyAfter = false;               // update, station
    std::vector<std::string> devices;       // every --device given; the first is options.device
    bool allUnits = false;                  // update --all
    std::string report;                     // update (many units), station: the unit record file
    int count = 0;                          // station: units to update, 0 for no end
    double settleSeconds = 5;               // station
};

// Parses the console's arguments (argv[0] is the program). Help goes to `out`; usage errors, and the help
// when no command is given, go to `err`. Runs nothing.
ConsoleCommand parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace Corvel
