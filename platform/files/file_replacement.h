#pragma once

#include <optional>
#include <string>

namespace Corvel {

// How a file is written in place of another so that readers see the old one or the new one, never half of
// either: a temporary file beside the target, then one rename over it.
struct FileReplacement {
    // Turns `path` into the file that writing it would really change (symbolic links followed), checks that
    // the user may write it, and keeps its permissions for the replacement. 0 or an errno value.
    static int prepare(std::string& path, std::optional<unsigned>& keptMode);
    // Creates a fresh temporary file beside `target` for binary writing and sets `path` to its name;
    // a descriptor, or -1 with errno set.
    static int openTemporary(const std::string& target, const std::optional<unsigned>& keptMode,
                             std::string& path);
    // Puts `temporary` in place of `target`, replacing it if it exists. 0 or an errno value.
    static int replace(const std::string& temporary, const std::string& target);
    // Removes a temporary file that is not needed any more.
    static void discard(const std::string& temporary);

    // A short name in `folder` (empty, or ending in its separator), whatever the length of the target's own
    // name: a target name near the system's limit must still have a temporary beside it.
    static std::string temporaryName(const std::string& folder, unsigned long process, unsigned serial) {
        return folder + ".zpq4810.tmp-" + std::to_string(process) + "-" + std::to_string(serial);
    }
};

}  // namespace Corvel
