/*
 * Connects a GUI program's standard output and error to the console of the process that started
 * it, leaving streams that already have a handle alone.
 */
#include "startup/win32_console.h"

#include <windows.h>

#include <cstdio>

namespace Corvel {
namespace {

// A stream counts as redirected when its handle is neither null nor invalid.
bool redirected(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attachParentConsole() {
    const bool outRedirected = redirected(STD_OUTPUT_HANDLE);
    const bool errRedirected = redirected(STD_ERROR_HANDLE);
    // With both redirected nothing is attached; if attaching fails, as with no parent console, the
    // streams stay as they are.
    if (outRedirected && errRedirected) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!outRedirected) std::freopen("CONOUT$", "w", stdout);
    if (!errRedirected) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace Corvel
