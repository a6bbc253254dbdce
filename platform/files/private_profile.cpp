/*
 * Reads the profile whole through readWholeFile and refuses it when any NUL byte appears, saying
 * why in `reason`.
 */
#include "platform/files/private_profile.h"

#include <optional>

#include "platform/files/whole_file.h"

namespace Corvel {

bool profileReadable(const char* fileName, std::string& reason) {
    const std::optional<std::string> text = readWholeFile(fileName, reason);
    if (!text) return false;
    if (text->find('\0') != std::string::npos) {
        reason = "it holds a NUL byte";
        return false;
    }
    return true;
}

}  // namespace Corvel
