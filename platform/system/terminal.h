#pragma once

#include <cstdio>

namespace Corvel {

// True when `stream` is a terminal that takes the escape sequences a line redrawn in place needs. On Windows
// this also switches the console to virtual-terminal processing; a console that refuses gets plain lines.
bool escapeTerminal(std::FILE* stream);

}  // namespace Corvel
