/*
 * Checks the two Windows path helpers against literal device strings. namesUsbId must find a given
 * vendor and product in an interface path or instance id, in any letter case, and only as whole
 * fields directly after the bus prefix. serialFromInstanceId must take the last backslash part of
 * an instance id, or nothing when that part contains '&', is empty, or is missing.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/usb/winusb_paths.h"

namespace Corvel {
namespace {

// The id most cases are matched against; other cases pass their own UsbId.
constexpr UsbId unit{0x1209, 0x4810};

struct NameCase {
    const char* text;
    UsbId id;
    // The expected result of namesUsbId for `text` and `id`.
    bool names;
};

// Prints the text and the id in hex so a failing case can be found from its name in the output.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" " << std::hex << c.id.vendor << ':' << c.id.product;
}

class NamesUsbId : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesUsbId, MatchesWholeVendorAndProductFieldsInAnyCase) {
    EXPECT_EQ(namesUsbId(GetParam().text, GetParam().id), GetParam().names);
}

// The failing cases show the rules: pid_48101 and VID_11209 fail because the digits must end the
// field, XVID fails because the field must start with VID_, and VID_1209\PID_4810 fails because
// '&' must join the two fields. A string that stops right after the pid field still matches. Hex
// is compared as text with its digits kept, so pid_ef does not match 0x00EF.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesUsbId,
    ::testing::Values(
        // Interface paths, as SetupDiGetDeviceInterfaceDetail gives them.
        NameCase{R"(\\?\usb#vid_1209&pid_4810#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", unit, true},
        NameCase{R"(\\?\USB#VID_1209&PID_4810#0001#{A5DCBF10-6530-11D2-901F-00C04FB951ED})", unit, true},
        NameCase{R"(\\?\usb#vid_1209&pid_4810&mi_00#6&2c7a1b3&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed})",
                 unit, true},
        NameCase{R"(\\?\usb#vid_1209&pid_48101#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", unit, false},
        NameCase{R"(\\?\usb#vid_1209&pid_4811#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", unit, false},
        NameCase{R"(\\?\usb#vid_0483&pid_4810#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", unit, false},
        // Instance ids, as SetupDiGetDeviceInstanceId gives them.
        NameCase{R"(USB\VID_1209&PID_4810\0001)", unit, true},
        NameCase{R"(usb\vid_1209&pid_4810\5&1a2b3c4d&0&2)", unit, true},
        NameCase{R"(USB\VID_1209&PID_4810&MI_01\6&2C7A1B3&0&0001)", unit, true},
        NameCase{R"(USB\VID_1209&PID_48100\0001)", unit, false},
        NameCase{R"(USB\VID_11209&PID_4810\0001)", unit, false},
        NameCase{R"(USB\XVID_1209&PID_4810\0001)", unit, false},
        NameCase{R"(USB\VID_1209\PID_4810)", unit, false},
        NameCase{R"(USB\VID_1209&PID_4810)", unit, true},
        NameCase{"", unit, false},
        // Other ids, as ZPQ4810_USB_ID may set them: hex digits in either case, leading zeros kept.
        NameCase{R"(USB\VID_ABCD&PID_00EF\X)", UsbId{0xabcd, 0x00ef}, true},
        NameCase{R"(usb#vid_abcd&pid_ef#x)", UsbId{0xabcd, 0x00ef}, false},
        NameCase{R"(USB\VID_1209&PID_4810\0001)", UsbId{0x1209, 0x4811}, false},
        // Only the device's own id field counts, not a serial that looks like one.
        NameCase{R"(USB\VID_0483&PID_5740\VID_1209&PID_4810)", unit, false},
        NameCase{R"(\\?\usb#vid_0483&pid_5740#vid_1209&pid_4810#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", unit,
                 false}));

// `serial` is what serialFromInstanceId should return; an empty string means no serial.
struct SerialCase {
    const char* instanceId;
    const char* serial;
};

void PrintTo(const SerialCase& c, std::ostream* out) { *out << '"' << c.instanceId << '"'; }

class SerialFromInstanceId : public ::testing::TestWithParam<SerialCase> {};

// The two cases that yield a serial have a last part free of '&'. Every last part holding '&',
// such as 5&1A2B3C4D&0&2 or the interface id after &MI_00, gives "". So do a trailing backslash
// and a string with no backslash.
TEST_P(SerialFromInstanceId, IsTheLastPartUnlessWindowsMadeItUp) {
    EXPECT_EQ(serialFromInstanceId(GetParam().instanceId), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialFromInstanceId,
    ::testing::Values(SerialCase{R"(USB\VID_1209&PID_4810\0001)", "0001"},
                      SerialCase{R"(USB\VID_1209&PID_4810\ZPQ4810-00A7)", "ZPQ4810-00A7"},
                      SerialCase{R"(USB\VID_1209&PID_4810\5&1A2B3C4D&0&2)", ""},
                      SerialCase{R"(USB\VID_1209&PID_4810&MI_00\6&2C7A1B3&0&0000)", ""},
                      SerialCase{R"(USB\VID_1209&PID_4810\)", ""},
                      SerialCase{"0001", ""},
                      SerialCase{"", ""}));

}  // namespace
}  // namespace Corvel
