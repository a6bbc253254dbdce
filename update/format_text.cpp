#include "update/format_text.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>

namespace Corvel {
namespace {

// Made once and never freed: every thread may switch to it for the length of one call.
locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string formatText(const char* format, ...) {
    char line[1024];
    const locale_t previous = ::uselocale(cLocale());
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    ::uselocale(previous);
    return line;
}

}  // namespace Corvel
