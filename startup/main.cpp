#include <iostream>

#include "startup/build_mode.h"
#include "startup/command_line.h"
#include "startup/window_mode.h"

int main(int argc, char** argv) {
    const Corvel::LaunchPlan plan = Corvel::planLaunch(Corvel::joinArguments(argc, argv));
    if (plan.buildMode()) return Corvel::runBuildMode(plan.buildTokens, std::cerr);
    return Corvel::runWindowMode(argc, argv, plan.fileName);
}
