#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Corvel {

// Builds each release description in order. Every problem is one line on `errors`.
// Returns the process exit status: 0 when every build was clean, 1 otherwise.
int runBuildMode(const std::vector<std::string>& descriptions, std::ostream& errors);

}  // namespace Corvel
