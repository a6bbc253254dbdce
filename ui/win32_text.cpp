/*
 * Converts between the program's narrow strings in the ANSI code page and UTF-16 with the two-pass
 * Win32 call: the first pass sizes the result, the second fills it. Empty input, input too long
 * for an int count, and a failed conversion all give an empty string.
 */
#include "ui/win32_text.h"

#include <windows.h>

#include <climits>

namespace Corvel {

std::wstring widen(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    // An explicit length means no terminator is counted, so the result carries no trailing null.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

}  // namespace Corvel
