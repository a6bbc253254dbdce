#include "startup/updater.h"

#include <iostream>
#include <string>
#include <vector>

#include "startup/build_mode.h"
#include "startup/command_line.h"
#include "startup/window_mode.h"
#include "zpq_version.h"

namespace Corvel {
namespace {

constexpr const char* usage =
    "Usage: zpq4810-updater DESC.ini...  build the firmware image each release description names, in order\n"
    "       zpq4810-updater [IMAGE]      open the update window on IMAGE (default firmware.hex)\n"
    "       zpq4810-updater --version    print the version\n"
    "       zpq4810-updater --help       print this help\n"
    "\n"
    "Each argument is taken whole: a path with spaces is one argument.\n"
    "The console tool zpq4810 does everything else: update, verify, erase, info, list, station.\n";

}  // namespace

int runUpdater(int& argc, char** argv) {
    const LaunchPlan plan = planLaunch(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (plan.showHelp) {
        std::cout << usage;
        return 0;
    }
    if (plan.showVersion) {
        std::cout << "zpq4810-updater " << projectVersion << '\n';
        return 0;
    }
    if (plan.buildMode()) return runBuildMode(plan.buildTokens, std::cerr);
    return runWindowMode(argc, argv, plan.fileName);
}

}  // namespace Corvel
