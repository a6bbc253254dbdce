/*
 * Opens the Qt update window on an image, first checking that a display is named so a session
 * without one gets a hint and status 1.
 */
#include "startup/window_mode.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "ui/main_form.h"

namespace Corvel {
namespace {

// True when any of DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and non-empty.
bool displayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int runWindowMode(int& argc, char** argv, const std::string& fileName) {
    // An empty file name shows as firmware.hex in the hint.
    if (!displayAvailable()) {
        std::cerr << "zpq4810-updater: no display to open the window on (DISPLAY is not set).\n"
                     "Build a release with: zpq4810-updater release.ini; update from a console with: zpq4810 "
                     "update "
                  << (fileName.empty() ? "firmware.hex" : fileName) << "\n";
        return 1;
    }
    QApplication application(argc, argv);
    MainForm form(fileName);
    form.show();
    application.exec();
    // The status is 0 whatever exec returns.
    return 0;
}

}  // namespace Corvel
