/*
 * Turns a Windows or Winsock error code into the system's message, trimmed to one line.
 */
#include "platform/system/windows_error.h"

#include <windows.h>

namespace Corvel {

std::string windowsErrorText(unsigned long code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string line = length > 0 && text ? std::string(text, length) : std::string();
    if (text) ::LocalFree(text);
    // Trailing CR, LF, spaces and a final period are cut, so "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    return line.empty() ? "error " + std::to_string(code) : line;
}

}  // namespace Corvel
