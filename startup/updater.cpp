#include "startup/updater.h"

#include <iostream>
#include <string>
#include <vector>

#include "startup/build_mode.h"
#include "startup/command_line.h"
#include "startup/window_mode.h"
#include "zpq_version.h"

namespace Corvel {

int runUpdater(int& argc, char** argv) {
    const LaunchPlan plan = planLaunch(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (plan.showVersion) {
        std::cout << "zpq4810-updater " << projectVersion << '\n';
        return 0;
    }
    if (plan.buildMode()) return runBuildMode(plan.buildTokens, std::cerr);
    return runWindowMode(argc, argv, plan.fileName);
}

}  // namespace Corvel
