#pragma once

#include <string>

namespace Corvel {

// printf-style formatting of the system's texts into a line of at most 1023 characters. Numbers always take
// the C locale's form (a decimal point), whatever locale the user or the window toolkit has set: the texts
// are fixed.
__attribute__((format(printf, 1, 2))) std::string formatText(const char* format, ...);

}  // namespace Corvel
