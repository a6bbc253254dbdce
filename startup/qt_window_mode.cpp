#include "startup/qt_window_mode.h"

#include <QApplication>
#include <QtGlobal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "ui/qt_main_form.h"

namespace Corvel {
namespace {

bool displayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

// The hint's command is meant to be pasted into a shell, where a path with spaces or quotes must stay one
// argument.
std::string shellWord(const std::string& text) {
    constexpr const char* plainCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+.,/:@%=";
    if (!text.empty() && text.find_first_not_of(plainCharacters) == std::string::npos) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void printNoDisplayHint(const char* reason, const std::string& fileName) {
    std::cerr << "zpq4810-updater: no display to open the window on (" << reason
              << ").\n"
                 "Build a release with: zpq4810-updater release.ini; update from a console with: zpq4810 "
                 "update "
              << shellWord(fileName.empty() ? "firmware.hex" : fileName) << "\n";
}

// While the application is being made, Qt's fatal message about a display it cannot open becomes the hint
// and status 1 instead of an abort; Qt's warnings, which name the cause, pass on as before.
class DisplayFailureGuard {
public:
    explicit DisplayFailureGuard(const std::string& fileName) {
        fileName_ = &fileName;
        previous_ = qInstallMessageHandler(&DisplayFailureGuard::handle);
    }
    ~DisplayFailureGuard() {
        qInstallMessageHandler(previous_);
        fileName_ = nullptr;
    }
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtFatalMsg) {
            if (previous_) previous_(type, context, message);
            return;
        }
        printNoDisplayHint("the display could not be opened", *fileName_);
        std::_Exit(1);  // nothing runs yet that would need a tidier end
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline const std::string* fileName_ = nullptr;
};

}  // namespace

int runWindowMode(int& argc, char** argv, const std::string& fileName) {
    if (!displayAvailable()) {
        printNoDisplayHint("DISPLAY is not set", fileName);
        return 1;
    }
    std::optional<DisplayFailureGuard> guard(std::in_place, fileName);
    QApplication application(argc, argv);
    guard.reset();
    MainForm form(fileName);
    form.show();
    application.exec();
    return 0;
}

}  // namespace Corvel
