#include <iostream>

#include "startup/build_mode.h"
#include "startup/command_line.h"
#include "startup/window_mode.h"
#include "zpq_version.h"

int main(int argc, char** argv) {
    const Corvel::LaunchPlan plan = Corvel::planLaunch(Corvel::joinArguments(argc, argv));
    if (plan.showVersion) {
        std::cout << "zpq4810-updater " << Corvel::projectVersion << '\n';
        return 0;
    }
    if (plan.buildMode()) return Corvel::runBuildMode(plan.buildTokens, std::cerr);
    return Corvel::runWindowMode(argc, argv, plan.fileName);
}
