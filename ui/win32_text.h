#pragma once

#include <string>

namespace Corvel {

// The program's narrow texts are in the process's ANSI code page, as the file calls that take them are;
// the controls take UTF-16.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace Corvel
