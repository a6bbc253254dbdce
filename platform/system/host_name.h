#pragma once

#include <string>

namespace Corvel {

// This machine's name as the network knows it; empty when the system will not tell.
std::string hostName();

}  // namespace Corvel
