/*
 * Drives an in-process simulator server through the device library's Protocole link and USB
 * lookup, once over a Unix socket and once over TCP. For each test the fixture builds a fresh
 * DeviceModel and SimServer and publishes the server's entry in ZPQ4810_SIM, and every Protocole
 * made afterwards connects there. The tests cover a whole erase, program and verify update with
 * device state kept across reconnection, and connection counting and logging. They also check
 * separate streams for concurrent connections, bounded failures when the server is gone or silent,
 * and listing only the entries that answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "link/protocole.h"
#include "platform/device/usb.h"
#include "sim/sim_server.h"
#include "sim_transport.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends one request and polls until a reply or `polls` reads have passed.
bool exchange(Protocole& link, std::int16_t cmd, const Bytes& payload = {}, int polls = 50) {
    // Cleared first so that a reply left from an earlier exchange is not taken for this one.
    link.commandReady = false;
    link.send(cmd, static_cast<std::int32_t>(payload.size()), payload.data());
    for (int i = 0; i < polls && !link.commandReady; ++i) link.extract();
    return link.commandReady;
}

// Every check runs over the Unix socket and over TCP.
class SocketTransport : public ::testing::TestWithParam<Testing::SimTransport> {
protected:
    void SetUp() override {
        SimConfig config;
        config.memorySize = 1 << 16;
        config.eraseMs = 20;
        startSim(config);
    }
    void startSim(const SimConfig& config) {
        // The old server holds a reference to the old model, so it is destroyed before the model
        // is replaced.
        server.reset();
        model = std::make_unique<DeviceModel>(config);
        server = std::make_unique<SimServer>(*model);
        std::string error;
        // A failed ASSERT here returns only from startSim, but gtest still marks the test as
        // failed.
        ASSERT_TRUE(Testing::startSimServer(*server, GetParam(), socket, error)) << error;
        entry = server->entry();
        ::setenv("ZPQ4810_SIM", entry.c_str(), 1);
    }
    void TearDown() override {
        // Stops the server thread before the environment is cleared and the model is destroyed.
        server.reset();
        ::unsetenv("ZPQ4810_SIM");
    }

    Testing::TempDir dir;
    // Initialised from dir, so dir must stay declared above it.
    std::string socket = dir.file("sim.sock");
    std::string entry;  // what ZPQ4810_SIM names
    std::unique_ptr<DeviceModel> model;
    std::unique_ptr<SimServer> server;
};

TEST_P(SocketTransport, WholeUpdateAndStateKeptAcrossConnections) {
    const Bytes image = [] {
        Bytes b(5000);
        // i * 7 wraps modulo 256, so neighbouring bytes differ and a verify shifted by one byte
        // fails.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
        return b;
    }();
    {
        Protocole link;
        ASSERT_FALSE(link.error) << link.lastError();
        EXPECT_EQ(link.deviceKey(), "sim:" + entry);
        link.sendDownload();
        ASSERT_TRUE(exchange(link, cmdLinkTest));
        EXPECT_EQ(link.command, replyAck);
        ASSERT_TRUE(exchange(link, cmdEraseTime));
        // The erase-time reply carries a 4-byte payload.
        EXPECT_EQ(link.dataSize, 4);
        ASSERT_TRUE(exchange(link, cmdEraseAll));
        // The piece lands at byte offset 0x200 in memory (see the final check), so addresses count
        // two-byte units.
        const Bytes piece = encodePiece(0x100, image.data(), 4000);
        link.commandReady = false;
        // sendHuge carries a payload of 4000 bytes plus the piece header and returns 0 on success.
        ASSERT_EQ(link.sendHuge(cmdProgram, static_cast<std::int32_t>(piece.size()), piece.data()), 0);
        for (int i = 0; i < 50 && !link.commandReady; ++i) link.extract();
        ASSERT_TRUE(link.commandReady);
        EXPECT_EQ(link.command, replyAck);
    }
    Protocole again;  // a new link is a new connection to the same device
    ASSERT_FALSE(again.error);
    // Checks the last 100 bytes: image bytes 3900 to 3999 sit at address 0x100 + 3900 / 2 = 0x100
    // + 1950.
    ASSERT_TRUE(exchange(again, cmdVerify, encodePiece(0x100 + 1950, image.data() + 3900, 100)));
    EXPECT_EQ(again.command, replyAck);
    // The data is shifted by one byte against its address, so the device must report a mismatch.
    ASSERT_TRUE(exchange(again, cmdVerify, encodePiece(0x100, image.data() + 1, 100)));
    EXPECT_EQ(again.command, replyError);
    // Finish is sent without awaiting a reply, so the lambda polls the model's counter for up to
    // about 200 ms before reading memory.
    again.send(cmdFinish, 1, &finishCode);
    const Bytes memory = [&] {
        for (int i = 0; i < 200 && model->counters().finishedUpdates == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return model->memory();
    }();
    EXPECT_EQ(model->counters().finishedUpdates, 1u);
    EXPECT_EQ(model->counters().connections, 2u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 4000, memory.begin() + 0x200));
}

TEST_P(SocketTransport, CountsAndLogsConnectionsClosedByEitherSide) {
    std::ostringstream log;
    SimConfig config;
    config.memorySize = 1 << 16;
    config.log = &log;
    Fault fault;
    std::string error;
    // The fault makes the device answer the second link request by closing, as the expected log
    // shows ("#2 link size 0 -> close").
    ASSERT_TRUE(parseFault("link:2:close", fault, error)) << error;
    config.faults.push_back(fault);
    startSim(config);
    // Waits up to about 500 ms, because closes are counted on the server's thread.
    const auto waitForClosed = [&](std::uint64_t count) {
        for (int i = 0; i < 500 && model->counters().closedConnections < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return model->counters().closedConnections;
    };
    {
        Protocole link;
        ASSERT_FALSE(link.error) << link.lastError();
        link.sendDownload();
        ASSERT_TRUE(exchange(link, cmdLinkTest));
        EXPECT_EQ(model->counters().closedConnections, 0u);  // open while the host holds its link
    }
    EXPECT_EQ(waitForClosed(1), 1u);  // the host closed
    {
        Protocole link;
        ASSERT_FALSE(link.error) << link.lastError();
        // Only 5 polls, because no reply is expected.
        EXPECT_FALSE(exchange(link, cmdLinkTest, {}, 5));
        EXPECT_EQ(waitForClosed(2), 2u);  // the device closed, by the fault
    }
    server.reset();  // no more log lines from its thread
    // Request numbers run across connections: the first request of connection 2 is #2.
    EXPECT_EQ(log.str(),
              "sim: connection 1 opened\n"
              "sim: update mode\n"
              "sim: #1 link size 0 -> ack\n"
              "sim: connection 1 closed\n"
              "sim: connection 2 opened\n"
              "sim: #2 link size 0 -> close\n"
              "sim: connection 2 closed\n");
}

TEST_P(SocketTransport, TwoConnectionsAtOnceKeepTheirOwnStreams) {
    Protocole first;
    Protocole second;
    first.sendDownload();
    ASSERT_TRUE(exchange(first, cmdLinkTest));
    // Half a frame on the first connection must not spoil the second one's frames.
    const Bytes frame = encodeRequest(cmdEraseTime, nullptr, 0);
    // Sends only the first 4 bytes of the frame, leaving a partial frame pending on this
    // connection.
    first.write(frame.data(), 4, nullptr);
    ASSERT_TRUE(exchange(second, cmdLinkTest));
    // The rest of the frame completes the request, and the erase-time reply with its 4 bytes must
    // then arrive on the first link.
    first.write(frame.data() + 4, static_cast<std::uint32_t>(frame.size() - 4), nullptr);
    first.commandReady = false;
    for (int i = 0; i < 50 && !first.commandReady; ++i) first.extract();
    EXPECT_TRUE(first.commandReady);
    EXPECT_EQ(first.dataSize, 4);
}

TEST_P(SocketTransport, DeadSimulatorGivesStatusesNotHangs) {
    Protocole link;
    ASSERT_FALSE(link.error);
    // The server goes away while the link is still open.
    server.reset();
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t buffer[64];
    // Preset to 99 so that the check below proves read reset it to 0.
    std::uint32_t count = 99;
    EXPECT_EQ(link.read(buffer, 64, &count), usbDeviceGone);
    EXPECT_EQ(count, 0u);
    const Bytes payload(4008, 0);
    EXPECT_NE(link.sendHuge(cmdProgram, 4008, payload.data()), 0);
    // Both failures must return within 2 s instead of blocking.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(link.lastError().empty());
}

TEST_P(SocketTransport, NoSimulatorMeansError) {
    server.reset();
    ::setenv("ZPQ4810_USB_ID", "ffff:fffe", 1);  // nor any USB device
    Protocole link;
    ::unsetenv("ZPQ4810_USB_ID");
    EXPECT_TRUE(link.error);
    // The error message names the simulator entry that was tried.
    EXPECT_NE(link.lastError().find(entry), std::string::npos) << link.lastError();
}

TEST_P(SocketTransport, OnlyTheEntriesThatAnswerAreListed) {
    // A missing socket, a port nobody listens on and a malformed entry around the simulator.
    const std::string named = dir.file("absent.sock") + "::tcp:127.0.0.1:1:" + entry + ":tcp:nowhere";
    USB library(USB::Sources{named, false, {}});
    ASSERT_TRUE(library.OpenDevices(0, true)) << library.lastError();
    // Only the simulator's own entry answers, and it is listed with the "sim:" prefix.
    EXPECT_EQ(library.GetDeviceTable(), std::vector<std::string>{"sim:" + entry});
}

TEST_P(SocketTransport, SilentDeviceReadTimesOutWithinBounds) {
    Protocole link;  // normal mode: the device does not answer frames
    link.send(cmdLinkTest, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Each extract waits for a read timeout. The bounds allow about 9 to 100 ms per call on
    // average.
    for (int i = 0; i < 10; ++i) link.extract();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(link.commandReady);
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

// Runs every SocketTransport test once for each transport in allSimTransports, named by
// simTransportName.
INSTANTIATE_TEST_SUITE_P(Transports, SocketTransport, Testing::allSimTransports, Testing::simTransportName);

}  // namespace
}  // namespace Corvel
