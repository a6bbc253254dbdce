#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Corvel {

// printf-style formatting of the system's texts into a line of at most 1023 characters.
__attribute__((format(printf, 1, 2))) inline std::string formatText(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

}  // namespace Corvel
