#include <windows.h>

#include <optional>
#include <vector>

#include "platform/private_profile.h"
#include "platform/whole_file.h"

namespace Corvel {

// Windows' own reader. Two things it does differently from what callers expect are handled here: a name
// without a folder would be looked for in the Windows folder, and a value longer than the buffer is cut.
std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     std::string& value, const char* fileName) {
    const char* fallback = defaultValue ? defaultValue : "";
    char fullPath[MAX_PATH * 4];
    const DWORD pathLength = ::GetFullPathNameA(fileName, sizeof fullPath, fullPath, nullptr);
    std::string reason;
    const std::optional<std::string> text = readWholeFile(fileName, reason);
    if (pathLength == 0 || pathLength >= sizeof fullPath || !text) {
        value = fallback;
        return value.size();
    }
    // No value is longer than the file that holds it.
    std::vector<char> buffer(text->size() + std::string(fallback).size() + 2);
    const DWORD length = ::GetPrivateProfileStringA(section, key, fallback, buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), fullPath);
    value.assign(buffer.data(), length < buffer.size() ? length : 0);
    return value.size();
}

}  // namespace Corvel
