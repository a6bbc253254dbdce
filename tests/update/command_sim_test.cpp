/*
 * Runs the Command controller over the real device library against a simulator served in this
 * process, once for each SimTransport. start() builds a DeviceModel with a 30 ms erase and any
 * given faults, serves it, and puts its entry in ZPQ4810_SIM; TearDown stops the server and clears
 * the variable. buildImage has ExtractIni build fw.hex from two binary sources. One test updates,
 * checks the model's memory and then verifies; the other refuses a program request and checks the
 * update stops unfinished.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "image/image_builder.h"
#include "image_in_memory.h"
#include "link/protocol_words.h"
#include "recording_view.h"
#include "sim/sim_server.h"
#include "sim_transport.h"
#include "temp_dir.h"
#include "update/command.h"

namespace Corvel::Testing {
namespace {

// The controller over the real device library against the simulator, over each transport, in real time.
class CommandOnSimulator : public ::testing::TestWithParam<SimTransport> {
protected:
    void start(std::vector<Fault> faults = {}) {
        SimConfig config;
        config.eraseMs = 30;
        config.faults = std::move(faults);
        model = std::make_unique<DeviceModel>(config);
        server = std::make_unique<SimServer>(*model);
        std::string error;
        ASSERT_TRUE(startSimServer(*server, GetParam(), dir.file("sim.sock"), error)) << error;
        ::setenv("ZPQ4810_SIM", server->entry().c_str(), 1);
    }
    void TearDown() override {
        // The server goes before the variable is cleared; model, declared earlier, outlives it.
        server.reset();
        ::unsetenv("ZPQ4810_SIM");
    }
    std::string buildImage() {
        // Byte i of a is (i·7+1) mod 256, so byte 1 is 8; byte i of b is 0xF0 ^ i, truncated. a
        // spans 0x1000 to 0x3327, well below b at 0x8000.
        Bytes a(9000), b(301);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7 + 1);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xF0 ^ i);
        dir.write("a.bin", a);
        dir.write("b.bin", b);
        const std::string ini = dir.writeText(
            "release.ini", "[VERSION]\nVALUE=1.4.2\n[INPUT]\nSOURCE_1=" + dir.file("a.bin") +
                               "\nADDRESS_1=0x1000\nSOURCE_2=" + dir.file("b.bin") +
                               "\nADDRESS_2=0x8000\n[RESULT]\nVALUE=" + dir.file("fw.hex") + "\n");
        // EXPECT, not ASSERT, so the path is still returned when extraction fails.
        EXPECT_TRUE(ExtractIni(ini.c_str()).ok());
        return dir.file("fw.hex");
    }

    using Bytes = std::vector<std::uint8_t>;
    TempDir dir;
    std::unique_ptr<DeviceModel> model;
    std::unique_ptr<SimServer> server;
    RecordingView view;
};

TEST_P(CommandOnSimulator, UpdateThenVerifyLeavesTheImageInTheDevice) {
    start();
    Command command(view, view, view);
    command.fileName = buildImage();
    EXPECT_TRUE(command.TestUSBComm());
    command.connectAndDownload();
    command.wait();
    ASSERT_EQ(command.lastResult().kind, OperationResult::Kind::succeeded) << command.linkError();
    EXPECT_EQ(view.only("box: ZPQ-4810 updated").size(), 1u);
    EXPECT_EQ(view.only("exit").size(), 1u);
    // The finishing request needs no reply: give the simulator a moment to take it in.
    for (int i = 0; i < 200 && model->counters().finishedUpdates == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(model->counters().finishedUpdates, 1u);

    EXPECT_TRUE(imageInMemory(command.fileName, model->memory()));

    // The finished device is back in its normal mode: verify needs a connection first.
    command.connect();
    command.wait();
    command.verify();
    command.wait();
    EXPECT_EQ(view.only("status: ").back(), "status: Verification passed");
    EXPECT_EQ(command.lastResult().kind, OperationResult::Kind::succeeded);
}

TEST_P(CommandOnSimulator, ARefusedProgramRequestEndsTheUpdateWithoutFinishing) {
    Fault fault;
    std::string error;
    // The test expects exactly two program requests and a failed block of 1, so the second program
    // request is refused and no finish follows.
    ASSERT_TRUE(parseFault("program:2:error", fault, error));
    start({fault});
    Command command(view, view, view);
    command.fileName = buildImage();
    command.connectAndDownload();
    command.wait();
    EXPECT_EQ(view.only("status: ").back(), "status: Firmware update failed !");
    EXPECT_EQ(view.only("box: Error | Firmware update failed ! | error").size(), 1u);
    EXPECT_TRUE(view.only("box: ZPQ-4810 updated").empty());
    EXPECT_TRUE(view.only("exit").empty());
    EXPECT_EQ(model->counters().byCommand[cmdFinish], 0u);
    EXPECT_EQ(model->counters().byCommand[cmdProgram], 2u);
    EXPECT_FALSE(command.threadActive);
    EXPECT_EQ(command.lastResult().failedBlock, 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, CommandOnSimulator, allSimTransports, simTransportName);

}  // namespace
}  // namespace Corvel::Testing
