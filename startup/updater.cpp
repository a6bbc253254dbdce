/*
 * Chooses what the updater does from its tokens. With no flag and no build token it opens the
 * window. Otherwise it calls the platform's beforeOutput first, then prints help, else the
 * version, else builds.
 */
#include "startup/updater.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "startup/build_mode.h"
#include "startup/command_line.h"
#include "zpq_version.h"

namespace Corvel {
namespace {

// The %s takes the platform's tokenRule, so the usage tells how this system split the command
// line.
constexpr const char* usage =
    "Usage: zpq4810-updater DESC.ini...  build the firmware image each release description names, in order\n"
    "       zpq4810-updater [IMAGE]      open the update window on IMAGE (default firmware.hex)\n"
    "       zpq4810-updater --version    print the version\n"
    "       zpq4810-updater --help       print this help\n"
    "\n"
    "%s\n"
    "The console tool zpq4810 does everything else: update, verify, erase, info, list, station.\n";

}  // namespace

int runUpdater(const std::vector<std::string>& tokens, const UpdaterPlatform& platform) {
    const LaunchPlan plan = planLaunch(tokens);
    // Help wins over version and both over building: "--version --help a.ini" prints only the
    // usage.
    if (!plan.buildMode() && !plan.showHelp && !plan.showVersion) return platform.openWindow(plan.fileName);
    if (platform.beforeOutput) platform.beforeOutput();
    if (plan.showHelp) {
        // The buffer holds the format's length plus the rule's plus one; the two characters of %s
        // that the rule replaces leave room to spare, so snprintf never cuts the text.
        std::vector<char> text(std::strlen(usage) + platform.tokenRule.size() + 1);
        std::snprintf(text.data(), text.size(), usage, platform.tokenRule.c_str());
        std::cout << text.data() << std::flush;
        return 0;
    }
    if (plan.showVersion) {
        std::cout << "zpq4810-updater " << projectVersion << '\n' << std::flush;
        return 0;
    }
    return runBuildMode(plan.buildTokens, std::cerr);
}

}  // namespace Corvel
