/*
 * Runs `Protocole` over libusb against a `ZPQ-4810` on an emulated USB bus, and checks what
 * reaches the device and what the host sees. `SetUp` skips unless `LD_PRELOAD` names umockdev,
 * clears the environment variables that pick a simulator or a USB id, then plugs one unit with
 * serial `ZPQ00042`. The tests check how a large piece is split into transfers, reads that time
 * out, an unplug while the link is open, rejection of other ids, and how often the watcher reads
 * serial numbers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "emulated_usb_bus.h"
#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "link/protocole.h"
#include "platform/usb/usb_session.h"
#include "station/unit_watcher.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Calls `extract` until a reply is ready or `polls` calls are spent. Callers clear `commandReady`
// before sending, or a reply from earlier would count.
bool awaitReply(Protocole& link, int polls = 100) {
    for (int i = 0; i < polls && !link.commandReady; ++i) link.extract();
    return link.commandReady;
}

class LibusbTransport : public ::testing::Test {
protected:
    void SetUp() override {
        const char* preload = std::getenv("LD_PRELOAD");
        // `GTEST_SKIP` in `SetUp` skips the test body too.
        if (!preload || !std::strstr(preload, "umockdev")) GTEST_SKIP() << "run under umockdev-wrapper";
        ::unsetenv("ZPQ4810_SIM");
        ::unsetenv("ZPQ4810_USB_ID");
        SimConfig config;
        config.memorySize = 1 << 16;
        // With no erase delay, the erase reply is due at once.
        config.eraseMs = 0;
        device = &bus.plug(config, "ZPQ00042");
        ASSERT_TRUE(device->ready()) << "the emulated device could not be set up";
    }

    Testing::EmulatedUsbBus bus;
    Testing::EmulatedUsbDevice* device = nullptr;
};

TEST_F(LibusbTransport, FindsTheDeviceByIdAndRunsTheProtocol) {
    Protocole link;
    ASSERT_FALSE(link.error) << link.lastError();
    EXPECT_EQ(link.deviceKey(), "usb:1-1");
    link.sendDownload();
    link.commandReady = false;
    link.send(cmdLinkTest, 0, nullptr);
    ASSERT_TRUE(awaitReply(link));
    EXPECT_EQ(link.command, replyAck);

    link.commandReady = false;
    link.send(cmdEraseAll, 0, nullptr);
    ASSERT_TRUE(awaitReply(link));

    Bytes bytes(4000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const Bytes piece = encodePiece(0x80, bytes.data(), 4000);
    // Only transfers after this point are compared, so the link test and the erase are left out.
    const std::size_t before = device->outTransfers().size();
    link.commandReady = false;
    ASSERT_EQ(link.sendHuge(cmdProgram, static_cast<std::int32_t>(piece.size()), piece.data()), 0);
    ASSERT_TRUE(awaitReply(link));
    EXPECT_EQ(link.command, replyAck);

    const std::vector<std::size_t> transfers = device->outTransfers();
    // The transfers expected for this piece: 7 bytes, then 62 of 64, then 40 and 2.
    std::vector<std::size_t> expected{7};
    expected.insert(expected.end(), 62, 64);
    expected.insert(expected.end(), {40, 2});
    EXPECT_EQ(
        std::vector<std::size_t>(transfers.begin() + static_cast<std::ptrdiff_t>(before), transfers.end()),
        expected);
    const Bytes memory = device->model().memory();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory.begin() + 0x100));
}

TEST_F(LibusbTransport, ATimedOutReadLosesNothing) {
    Protocole link;
    ASSERT_FALSE(link.error) << link.lastError();
    std::uint8_t packet[64];
    std::uint32_t count = 1;
    const auto start = Clock::now();
    // With nothing pending, a read returns `usbOk` with 0 bytes in well under 500 ms.
    EXPECT_EQ(link.read(packet, 64, &count), usbOk);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

    // A packet that arrives between reads waits for the next one.
    const Bytes reply = encodeReply(replyError, nullptr, 0);
    device->queuePacket(reply);
    link.commandReady = false;
    // A packet that is already waiting needs only a few polls.
    ASSERT_TRUE(awaitReply(link, 5));
    EXPECT_EQ(link.command, replyError);
}

TEST_F(LibusbTransport, UnpluggedDeviceGivesStatusesNotHangs) {
    Protocole link;
    ASSERT_FALSE(link.error) << link.lastError();
    device->unplug();
    const auto start = Clock::now();
    std::uint8_t packet[64];
    std::uint32_t count = 1;
    EXPECT_NE(link.read(packet, 64, &count), usbOk);
    EXPECT_EQ(count, 0u);
    const Bytes frame = encodeRequest(cmdLinkTest, nullptr, 0);
    // Once the device is gone, a write reports `usbDeviceGone` rather than a generic failure.
    EXPECT_EQ(link.write(frame.data(), static_cast<std::uint32_t>(frame.size()), nullptr), usbDeviceGone);
    EXPECT_TRUE(link.deviceGone());  // every wait on it ends at once
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(link.lastError().empty());
}

TEST_F(LibusbTransport, OtherIdsAreNotTaken) {
    ::setenv("ZPQ4810_USB_ID", "1209:0001", 1);
    Protocole link;
    ::unsetenv("ZPQ4810_USB_ID");
    EXPECT_TRUE(link.error);
    EXPECT_NE(link.lastError().find("1209:0001"), std::string::npos) << link.lastError();

    ::setenv("ZPQ4810_USB_ID", "12:zz", 1);
    Protocole malformed;
    ::unsetenv("ZPQ4810_USB_ID");
    EXPECT_TRUE(malformed.error);
    EXPECT_NE(malformed.lastError().find("ZPQ4810_USB_ID"), std::string::npos);
}

// A unit in the middle of an update answers control requests slowly: its serial number is read when it
// appears, and never again while it stays attached.
TEST_F(LibusbTransport, AUnitsSerialNumberIsReadOnceWhileItStaysAttached) {
    UnitWatcher watcher;
    const std::vector<PresentUnit> first = watcher.scan();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].key, "usb:1-1");
    EXPECT_EQ(first[0].serial, "ZPQ00042");
    // The number asked at the first scan: the three scans after it must not add to it.
    const int asked = device->stringRequests();
    EXPECT_GT(asked, 0);
    for (int scan = 0; scan < 3; ++scan) EXPECT_EQ(watcher.scan(), first);
    EXPECT_EQ(device->stringRequests(), asked);

    // A scan right after a unit arrives sees it before libusb reports the arrival, mostly: the report that
    // follows is no reason to read the unit again, whose update may have begun by then.
    SimConfig config;
    config.memorySize = 1 << 16;
    // Port 2 gives key `usb:1-2` and the next device address.
    Testing::EmulatedUsbDevice& arrived = bus.plug(config, "ZPQ00043", 2);
    ASSERT_EQ(watcher.scan().size(), 2u);
    const int arrivedAsked = arrived.stringRequests();
    EXPECT_GT(arrivedAsked, 0);
    // Consumes libusb's arrival report. The scan after it must find the unit it already read, not
    // ask for its serial again.
    EXPECT_TRUE(watcher.waitForChange(5000));
    EXPECT_EQ(watcher.scan().size(), 2u);
    EXPECT_EQ(arrived.stringRequests(), arrivedAsked);
}

}  // namespace
}  // namespace Corvel
