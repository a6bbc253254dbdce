/*
 * Tests USBComm over the fake USB library. At construction it opens the library and takes its
 * device table; transfers then go to the first key in that table. Read and write pass the
 * library's status through unchanged.
 */
#include "link/usb_comm.h"

#include <gtest/gtest.h>

#include "fake_usb_library.h"

namespace Corvel {
namespace {

using Testing::FakeUsbLibrary;
using Testing::FakeUsbScript;

// When the open fails, the table is never requested and the device key stays empty.
TEST(USBComm, FailedOpenSetsErrorWithoutAskingForTheTable) {
    auto script = std::make_shared<FakeUsbScript>();
    script->openResult = false;
    USBComm link(std::make_unique<FakeUsbLibrary>(script));
    EXPECT_TRUE(link.error);
    EXPECT_EQ(script->tableCalls, 0);
    EXPECT_EQ(link.deviceKey(), "");
}

TEST(USBComm, EveryTransferAddressesTheFirstDevice) {
    auto script = std::make_shared<FakeUsbScript>();
    // The fake records the key of each transfer, so the test can show that only the first table
    // entry is used.
    script->table = {"sim:/a", "usb:1-2"};
    script->packets = {{1, 2, 3}};
    // Reads return this status even when no packet is queued.
    script->readStatus = 77;
    USBComm link(std::make_unique<FakeUsbLibrary>(script));
    EXPECT_FALSE(link.error);

    std::uint8_t buffer[64];
    std::uint32_t count = 0;
    EXPECT_EQ(link.read(buffer, 64, &count), 77);  // the status passes through whatever the count
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(link.read(buffer, 64, &count), 77);
    // With the scripted packets used up, the count comes back zero.
    EXPECT_EQ(count, 0u);

    const std::uint8_t byte = 9;
    // A zero-length write returns 0 without reaching the library, which is why only three keys are
    // recorded: two reads and one write.
    EXPECT_EQ(link.write(&byte, 0, nullptr), 0);  // nothing to write: no library call
    EXPECT_TRUE(script->writes.empty());
    EXPECT_EQ(link.write(&byte, 1, nullptr), 0);
    EXPECT_EQ(script->keys, (std::vector<std::string>{"sim:/a", "sim:/a", "sim:/a"}));
}

TEST(USBComm, ReadNeverStoresMoreThanTheCapacity) {
    auto script = std::make_shared<FakeUsbScript>();
    script->packets = {std::vector<std::uint8_t>(64, 0xAB)};
    USBComm link(std::make_unique<FakeUsbLibrary>(script));
    // Two spare bytes after the 10-byte capacity show whether the 64-byte packet was truncated.
    std::uint8_t buffer[12] = {};
    std::uint32_t count = 0;
    link.read(buffer, 10, &count);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(buffer[10], 0);
}

}  // namespace
}  // namespace Corvel
