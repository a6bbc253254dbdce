/*
 * Tests the controller's verify operation against a scripted device whose model already holds the
 * image. `loadImage` erases the model and programs each block through the same request encoding a
 * host uses. Each test then runs verify and checks the verify requests that reached the device:
 * their addresses, lengths and count. It also checks the status texts, per-block maximums, fake
 * sleeps and the operation result. The failure table gives each case its own `ControllerRig`, so
 * one case's script and recorded requests never reach the next.
 */
#include "controller_fixture.h"
#include "link/frame_codec.h"
#include "platform/system/little_endian.h"
#include "update/texts.h"

namespace Corvel::Testing {
namespace {

using Strings = std::vector<std::string>;

// Erases the device and programs the image into it, as a good update would.
void loadImage(DeviceModel& model, const FileCopy& image) {
    // Talks to the model directly, not through the controller, so the model is programmed without
    // any recorded requests or polls.
    SimConnection connection = model.connect();
    const auto erase = encodeRequest(cmdEraseAll, nullptr, 0);
    model.receive(connection, erase.data(), erase.size());
    for (int b = 0; b < image.count; ++b) {
        const auto piece = encodePiece(static_cast<std::uint32_t>(image.blocks[b].address),
                                       image.blocks[b].data.data(), image.blocks[b].size);
        const auto frame = encodeRequest(cmdProgram, piece.data(), static_cast<std::int32_t>(piece.size()));
        model.receive(connection, frame.data(), frame.size());
    }
}

class Verify : public ControllerTest {
protected:
    void programDevice(const FileCopy& image) { loadImage(device.model, image); }
    // Decodes every verify request's payload as a little-endian 32-bit address followed by a
    // signed 32-bit length, so each payload must hold at least 8 bytes.
    std::vector<std::pair<std::uint32_t, std::int32_t>> verifyPieces() const {
        std::vector<std::pair<std::uint32_t, std::int32_t>> out;
        for (const auto& r : device.requests)
            if (r.cmd == cmdVerify) out.emplace_back(getLe32(&r.payload[0]), getLe32Signed(&r.payload[4]));
        return out;
    }
};

TEST_F(Verify, ChunksAddressesAndTexts) {
    // Three blocks of sizes 100, 101 and 2100 give 1, 2 (100 then 1) and 21 pieces of at most 100,
    // 24 in all. The address advances by 50 for each 100 counted in the length: the second piece
    // of block 1 starts at 0x100+50, and piece 23, the 21st of block 2, starts at 0x1000+1000.
    programDevice(useImage({{100, 0x10}, {101, 0x100}, {2100, 0x1000}}));
    run(&Command::verify);
    const auto pieces = verifyPieces();
    ASSERT_EQ(pieces.size(), 1u + 2u + 21u);
    EXPECT_EQ(pieces[0], std::make_pair(0x10u, 100));
    EXPECT_EQ(pieces[1], std::make_pair(0x100u, 100));
    EXPECT_EQ(pieces[2], std::make_pair(0x100u + 50u, 1));
    EXPECT_EQ(pieces[23], std::make_pair(0x1000u + 1000u, 100));
    const Strings statuses = view.only("status: ");
    EXPECT_EQ(statuses[0], std::string("status: ") + Texts::connecting);
    // The 100- and 101-sized blocks both show 0KB / 0KB, so the sizes are rounded down to whole
    // KB.
    EXPECT_EQ(statuses[1], "status: Verifying 0KB / 0KB");
    EXPECT_EQ(statuses[2], "status: Verifying 0KB / 0KB");
    EXPECT_EQ(statuses[3], "status: Verification passed");
    EXPECT_EQ(statuses.back(), "status: Verification passed");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "status: Verifying 1KB / 2KB"), statuses.end());
    EXPECT_EQ(view.only("max: "), (Strings{"max: 100", "max: 101", "max: 2100"}));
    EXPECT_TRUE(view.only("box: ").empty());
    EXPECT_TRUE(view.only("title: ").empty());
    // 24 matches the number of verify pieces asserted above.
    EXPECT_EQ(clock.slept, 24);  // 1 ms after each confirmed request
    EXPECT_EQ(command->lastResult().kind, OperationResult::Kind::succeeded);
}

TEST_F(Verify, AReplyOnTheTenthPollStillLetsLaterBlocksBeVerified) {
    programDevice(useImage({{50, 0}, {50, 0x100}}));
    // Delays only verify replies, to the tenth poll. The "reply after the tenth poll" case below
    // fails at the eleventh, so ten polls is the last accepted.
    device.script = [](const RequestFrame& request, int) {
        return modelAt(request.cmd == cmdVerify ? 10 : 1);
    };
    run(&Command::verify);
    EXPECT_EQ(verifyPieces().size(), 2u);
    EXPECT_EQ(view.only("status: ").back(), "status: Verification passed");
}

TEST_F(Verify, FailuresEndTheLoopWithoutABox) {
    struct Case {
        const char* name;
        ScriptedDevice::Script script;
        std::string lastStatus;
        std::size_t requests;
        int failedBlock;
    };
    // Applies `reaction` only to the nth verify request, counted from 1; every other request gets
    // a default `Reaction`, which is the model's answer.
    const auto verifyReply = [](int nth, Reaction reaction) {
        return [=](const RequestFrame& request, int n) {
            return request.cmd == cmdVerify && n == nth ? reaction : Reaction{};
        };
    };
    // With blocks of 150, each block is two pieces (100 then 50). Verify request 3 is therefore
    // the first piece of block 1, and `failedBlock` counts from 0. A drop on request 2 stops in
    // block 0 after 2 requests. An unknown reply byte still passes all 4 requests. Dropping
    // everything fails the link test before any verify is sent, leaving `failedBlock` at -1.
    const Case cases[] = {
        {"refused in block 1", verifyReply(3, reply(replyError)), "status: Verification failed", 3, 1},
        {"no reply", verifyReply(2, drop()), "status: Verification failed", 2, 0},
        {"reply after the tenth poll", verifyReply(1, modelAt(11)), "status: Verification failed", 1, 0},
        {"another reply byte confirms", verifyReply(1, reply('?')), "status: Verification passed", 4, -1},
        {"link test times out", [](const RequestFrame&, int) { return drop(); },
         "status: Communication time out !", 0, -1},
    };
    const FileCopy image = useImage({{150, 0}, {150, 0x100}});
    for (const auto& c : cases) {
        ControllerRig rig;
        // `std::tie` yields references, so these names act on the rig's own members, not on
        // copies.
        auto [caseDevice, caseView, controller] = std::tie(rig.device, rig.view, rig.command);
        loadImage(caseDevice.model, image);
        // The rig's controller takes the fixture command's file name for its image.
        controller.fileName = command->fileName;
        caseDevice.script = c.script;
        controller.verify();
        controller.wait();
        EXPECT_EQ(caseView.only("status: ").back(), c.lastStatus) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(caseDevice.count(cmdVerify)), c.requests) << c.name;
        EXPECT_TRUE(caseView.only("box: ").empty()) << c.name;
        EXPECT_EQ(controller.lastResult().failedBlock, c.failedBlock) << c.name;
    }
}

TEST_F(Verify, UnreadableOrEmptyImageEndsSilentlyWithNothingSent) {
    // A file that cannot be read must end the run before any status text or request.
    command->fileName = dir.file("missing.hex");
    run(&Command::verify);
    EXPECT_TRUE(view.events().empty());
    EXPECT_TRUE(device.requests.empty());

    // An empty image would pass a verify of any memory.
    useImage({});
    run(&Command::verify);
    EXPECT_TRUE(view.events().empty());
    EXPECT_TRUE(device.requests.empty());
    EXPECT_EQ(command->lastResult().kind, OperationResult::Kind::imageRefused);
}

}  // namespace
}  // namespace Corvel::Testing
