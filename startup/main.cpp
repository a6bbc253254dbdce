#include <iostream>

#include "startup/build_mode.h"
#include "startup/command_line.h"

int main(int argc, char** argv) {
    const Corvel::LaunchPlan plan = Corvel::planLaunch(Corvel::joinArguments(argc, argv));
    if (plan.buildMode()) return Corvel::runBuildMode(plan.buildTokens, std::cerr);
    std::cerr << "zpq4810-updater: this build has no window yet; give a release description (.ini) to build"
              << " (image file named: \"" << plan.fileName << "\")\n";
    return 2;
}
