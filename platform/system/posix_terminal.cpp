/*
 * A stream counts as an escape terminal exactly when its descriptor is a terminal.
 */
#include <unistd.h>

#include "platform/system/terminal.h"

namespace Corvel {

bool escapeTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

}  // namespace Corvel
