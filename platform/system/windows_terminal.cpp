/*
 * Reports whether a stream is a console that will interpret escape sequences, switching on
 * virtual-terminal processing if it is off.
 */
#include <io.h>
#include <windows.h>

#include "platform/system/terminal.h"

namespace Corvel {

// msvcrt's _isatty answers with a flag (64), not 1.
bool escapeTerminal(std::FILE* stream) {
    const int fd = ::_fileno(stream);
    if (::_isatty(fd) == 0) return false;
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    // A redirected stream can pass _isatty yet have no console mode, e.g. the NUL device; it gets
    // plain lines.
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // If the console refuses the mode, the caller falls back to plain lines.
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace Corvel
