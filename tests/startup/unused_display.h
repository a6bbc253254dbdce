#pragma once

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace Corvel::Testing {

// A display name that no X server answers on: neither its socket file nor its abstract socket exists.
inline std::string unusedDisplay() {
    const std::string sockets = slurp("/proc/net/unix");
    for (int number = 99;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket) && sockets.find("@" + socket + "\n") == std::string::npos)
            return ":" + std::to_string(number);
    }
}

}  // namespace Corvel::Testing
