// The WinUSB session on a machine with no ZPQ-4810 attached (Windows, or wine, which shows no USB devices).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/usb/usb_session.h"

namespace Corvel {
namespace {

constexpr UsbId unit{defaultUsbVendorId, defaultUsbProductId};

TEST(WinUsbSession, FindsNothingWhenNoUnitIsAttached) {
    UsbSession session;
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_TRUE(session.list(unit).empty());

    for (const std::string onlyKey : {"", R"(usb:USB\VID_1209&PID_4810\0001)"}) {
        std::vector<std::string> problems;
        EXPECT_TRUE(session.openAll(unit, problems, onlyKey).empty()) << onlyKey;
        // Nothing to open is not a problem; a failure to list devices at all would be, as one line.
        for (const std::string& problem : problems) {
            EXPECT_FALSE(problem.empty());
            EXPECT_EQ(problem.find_first_of("\r\n"), std::string::npos) << problem;
        }
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

TEST(WinUsbSession, CannotWatchSoTheCallerRescans) {
    UsbSession session;
    bool called = false;
    EXPECT_FALSE(session.watch(unit, [&called](const std::string&, bool) { called = true; }));
    EXPECT_FALSE(called);
}

DWORD handleCount() {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

TEST(WinUsbSession, LooksAgainAndAgainWithoutKeepingHandles) {
    // The count must be seen to move, or it proves nothing about leaks.
    const DWORD before = handleCount();
    const HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(probe, nullptr);
    const bool counts = handleCount() == before + 1;
    CloseHandle(probe);
    if (!counts) GTEST_SKIP() << "this system's handle count does not follow opened handles";

    auto lookOnce = [] {
        UsbSession session;
        std::vector<std::string> problems;
        session.openAll(unit, problems);
        session.list(unit);
    };
    lookOnce();  // the first look may load and keep what the system needs for every later one
    const DWORD settled = handleCount();
    for (int i = 0; i < 200; ++i) lookOnce();
    EXPECT_LE(handleCount(), settled + 2);  // a few of the system's own may come and go; 200 leaks may not
}

}  // namespace
}  // namespace Corvel
