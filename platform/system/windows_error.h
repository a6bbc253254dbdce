#pragma once

#include <string>

namespace Corvel {

// The system's own one-line text for a Windows or Winsock error code.
std::string windowsErrorText(unsigned long code);

}  // namespace Corvel
