/*
 * Returns the DNS host name; on success `size` holds its length without the terminator.
 */
#include <windows.h>

#include "platform/system/host_name.h"

namespace Corvel {

std::string hostName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
    return std::string(name, size);
}

}  // namespace Corvel
