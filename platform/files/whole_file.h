#pragma once

#include <optional>
#include <string>

namespace Corvel {

// The whole content of the regular file `fileName` (see openRegularFile), or nothing with `reason` set.
std::optional<std::string> readWholeFile(const char* fileName, std::string& reason);

}  // namespace Corvel
