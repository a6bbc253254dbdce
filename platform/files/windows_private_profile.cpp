#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/files/private_profile.h"
#include "platform/files/whole_file.h"

namespace Corvel {
namespace {

// Windows looks for a name without a folder in the Windows folder, not the working one.
std::optional<std::string> fullPath(const char* fileName) {
    const DWORD needed = ::GetFullPathNameA(fileName, 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::vector<char> path(needed);
    const DWORD length = ::GetFullPathNameA(fileName, needed, path.data(), nullptr);
    if (length == 0 || length >= needed) return std::nullopt;
    return std::string(path.data(), length);
}

}  // namespace

// Windows' own reader, given a buffer no value can outgrow: it cuts a value longer than the buffer.
std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     std::string& value, const char* fileName) {
    const std::string fallback = defaultValue ? defaultValue : "";
    std::string reason;
    const std::optional<std::string> path = fullPath(fileName);
    const std::optional<std::string> text = path ? readWholeFile(path->c_str(), reason) : std::nullopt;
    if (!text) {
        value = fallback;
        return value.size();
    }
    std::vector<char> buffer(text->size() + fallback.size() + 2);
    const DWORD length = ::GetPrivateProfileStringA(section, key, fallback.c_str(), buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), path->c_str());
    value.assign(buffer.data(), std::min<std::size_t>(length, buffer.size() - 1));
    return value.size();
}

}  // namespace Corvel
