/*
 * Reads gethostname into a zeroed buffer one byte short, so the name always ends in a NUL.
 */
#include <unistd.h>

#include "platform/system/host_name.h"

namespace Corvel {

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace Corvel
