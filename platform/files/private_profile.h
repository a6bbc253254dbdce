#pragma once

#include <cstddef>
#include <string>

namespace Corvel {

// Reads one value of an INI file, as the Windows private-profile reader does for the image builder (on
// Windows it is that reader): section and key names compare case-insensitively, only the first section of
// a name is read, a key line splits at its first '=', blanks around the value are trimmed and then one pair
// of matching quotes (" or ') around it is removed, the first occurrence of a key wins, and a missing file,
// section or key yields `defaultValue`. The value is held whole (no length cap). A relative `fileName` is
// opened relative to the working directory.
// Returns the number of characters stored in `value`.
std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     std::string& value, const char* fileName);

// Whether `fileName` can be read whole as a profile: a regular file that can be read and holds no NUL
// byte (a reader that ends a line there would take the rest of it for a line of its own). Sets `reason`.
bool profileReadable(const char* fileName, std::string& reason);

}  // namespace Corvel
