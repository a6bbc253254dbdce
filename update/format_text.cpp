/*
 * Formats text in printf style under a C locale scope, into a 1024-byte stack buffer, so longer
 * results are cut to 1023 characters.
 */
#include "update/format_text.h"

#include <cstdarg>
#include <cstdio>

#include "platform/system/c_locale.h"

namespace Corvel {

std::string formatText(const char* format, ...) {
    char line[1024];
    const CLocaleScope cLocale;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

}  // namespace Corvel
