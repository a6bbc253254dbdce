/*
 * Drives whole downloads through the controller against the scripted device and checks both sides:
 * the program and finish requests the device recorded, and the lines the recording view collected.
 * Fixture tests share one device, clock and view, while table-driven tests build a fresh
 * ControllerRig or Command per row so that counts and events never mix between rows. Scripts swap
 * chosen replies for refusals, drops or late replies, and failWrite makes one numbered write fail,
 * so each test can aim at a single step of erase, program or finish.
 */
#include "controller_fixture.h"
#include "image_bytes.h"
#include "image_in_memory.h"
#include "link/frame_codec.h"
#include "platform/system/little_endian.h"
#include "update/texts.h"

namespace Corvel::Testing {
namespace {

using Strings = std::vector<std::string>;

// One program request as the device saw it: its start address and its byte count, compared field
// by field through the defaulted equality.
struct Piece {
    std::uint32_t address;
    std::int32_t length;
    bool operator==(const Piece&) const = default;
};

// Decodes every recorded request of the given command in sending order: the address is the
// little-endian word at payload offset 0 and the length the signed one at offset 4, so each
// payload must hold at least eight bytes.
std::vector<Piece> pieces(const ScriptedDevice& device, std::int16_t cmd) {
    std::vector<Piece> out;
    for (const auto& r : device.requests)
        if (r.cmd == cmd) out.push_back({getLe32(&r.payload[0]), getLe32Signed(&r.payload[4])});
    return out;
}

class Download : public ControllerTest {
protected:
    // Builds a script that swaps in `special` for requests of `cmd`; with nth 0 every such request
    // gets it, otherwise only the one whose running count for that command equals nth, counted
    // from 1 with the current request included. All other requests get a default Reaction.
    static ScriptedDevice::Script on(std::int16_t cmd, Reaction special, int nth = 0) {
        return [=](const RequestFrame& request, int n) {
            return request.cmd == cmd && (nth == 0 || n == nth) ? special : Reaction{};
        };
    }
    // True once the view has recorded an exit.
    bool sawExit() const { return !view.only("exit").empty(); }
};

TEST_F(Download, ChunksAndAddresses) {
    // The expectation shows requests of at most 4000 bytes, each later piece of a block starting
    // half the previous piece's byte count further on: 4001 bytes at 0x2000 become 4000 at 0x2000
    // and 1 at 0x2000 + 2000, and 10000 bytes at 0x4001 become 4000, 4000 and 2000.
    useImage({{4000, 0x100}, {4001, 0x2000}, {10000, 0x4001}, {1, 0x9000}});
    run(&Command::connectAndDownload);
    EXPECT_EQ(pieces(device, cmdProgram), (std::vector<Piece>{{0x100, 4000},
                                                              {0x2000, 4000},
                                                              {0x2000 + 2000, 1},
                                                              {0x4001, 4000},
                                                              {0x4001 + 2000, 4000},
                                                              {0x4001 + 4000, 2000},
                                                              {0x9000, 1}}));
    // Exactly one finish request, sent last and carrying only finishCode.
    EXPECT_EQ(device.count(cmdFinish), 1);
    EXPECT_EQ(device.requests.back().cmd, cmdFinish);
    EXPECT_EQ(device.requests.back().payload, Bytes{finishCode});
}

TEST_F(Download, TheWholeGoodUpdateAsTheUserSeesIt) {
    // One 10000-byte block gives pieces of 4000, 4000 and 2000 bytes, hence the steps at 40%, 80%
    // and 100%, with kilobytes truncated: 4000 bytes shows as 3KB, 8000 as 7KB, 10000 as 9KB.
    useImage({{10000, 0x1000}});
    run(&Command::connectAndDownload);
    // The 2.5 seconds and the maximum of 2500 come from the erase time the model reports, set to
    // 2500 ms in the scripted device's configuration.
    const Strings expected = {
        std::string("status: ") + Texts::connecting,
        "status: ZPQ-4810 Connected",
        "value: 0",
        std::string("status: ") + Texts::connecting,
        "status: Calculating firmware erase time ...",
        "status: Erasing firmware (2.5 seconds) ...",
        "max: 2500",
        "value: 0",
        "value: 10",
        "status: Firmware erased",
        "max: 10000",
        "value: 0",
        "status: Copying 0KB / 9KB  (100%)",
        "status: Copying 3KB / 9KB  (40%)",
        "title:  [40%] ZPQ-4810 - Firmware Update",
        "value: 4000",
        "repaint",
        "status: Copying 7KB / 9KB  (80%)",
        "title:  [80%] ZPQ-4810 - Firmware Update",
        "value: 8000",
        "repaint",
        "status: Copying 9KB / 9KB  (100%)",
        "title:  [100%] ZPQ-4810 - Firmware Update",
        "value: 10000",
        "repaint",
        "status: Firmware updated",
        "title:  ZPQ-4810 - Firmware Update",
        "box: ZPQ-4810 updated | Firmware updated !\nClick OK to close ZPQ-4810 Firmware Updater | "
        "information",
        "exit",
    };
    EXPECT_EQ(view.events(), expected);
    EXPECT_FALSE(command->threadActive);
    EXPECT_EQ(command->lastResult().kind, OperationResult::Kind::succeeded);
    // Reads the image back from the file and compares its block with the model's memory from byte
    // 0x2000, twice the block's address of 0x1000.
    const Bytes memory = device.model.memory();
    FileCopy image;
    ASSERT_EQ(firmwareExtract(command->fileName.c_str(), &image), 0);
    EXPECT_TRUE(
        std::equal(image.blocks[0].data.begin(), image.blocks[0].data.end(), memory.begin() + 0x2000));
}

TEST_F(Download, EveryBlockStartsAtZeroKilobytes) {
    // Two blocks of 2048 bytes make 4KB in all; each block's first copying line shows 0KB with
    // 100%, while the lines after each piece are running totals, 2KB (50%) then 4KB (100%).
    useImage({{2048, 0}, {2048, 0x1000}});
    run(&Command::download);
    EXPECT_EQ(view.only("status: Copying"),
              (Strings{"status: Copying 0KB / 4KB  (100%)", "status: Copying 2KB / 4KB  (50%)",
                       "status: Copying 0KB / 4KB  (100%)", "status: Copying 4KB / 4KB  (100%)"}));
    EXPECT_TRUE(view.only("box: ").empty());  // download alone: no completion box, no exit
    EXPECT_FALSE(sawExit());
}

// The image is two 3000-byte blocks, one program request each, so programs counts the requests
// sent, a refused or unanswered one included.
TEST_F(Download, Failures) {
    const std::string failedBox = "box: Error | Firmware update failed ! | error";
    struct Case {
        const char* name;
        ScriptedDevice::Script script;
        int failWrite;
        std::string lastStatus;
        bool failureBox;
        int programs;
    };
    // The first link test comes with the connection and the second precedes the erase, so the
    // third, the one after the erase, is left unanswered.
    const auto linkFailsAfterErase = [](const RequestFrame& request, int n) {
        return request.cmd == cmdLinkTest && n == 3 ? drop() : Reaction{};
    };
    // update-mode request, link test, erase (link test, erase time, erase), link test, then the header
    const int programHeaderWrite = 7;
    // With the device's 10 ms polls, a reply due on poll 300 arrives at 3 s and is accepted, one
    // due on poll 301 is too late. Any reply byte but replyError acknowledges. A failed write
    // never reaches the device, so that row records no program request.
    const Case cases[] = {
        {"link test after the erase times out", linkFailsAfterErase, 0, "status: Communication time out !",
         false, 0},
        {"second program request refused", on(cmdProgram, reply(replyError), 2), 0,
         "status: Firmware update failed !", true, 2},
        {"no reply within 3 s", on(cmdProgram, drop(), 1), 0, "status: Firmware update failed !", true, 1},
        {"reply on the poll after 3 s", on(cmdProgram, modelAt(301), 1), 0,
         "status: Firmware update failed !", true, 1},
        {"program request cannot be written", nullptr, programHeaderWrite, "status: Firmware update failed !",
         true, 0},
        {"erase refused, nothing programmed", on(cmdEraseAll, reply(replyError)), 0,
         "status: Firmware update failed !", true, 0},
        {"another reply byte acknowledges", on(cmdProgram, reply('?')), 0, "status: Firmware updated", false,
         2},
        {"reply on the poll that crosses 3 s", on(cmdProgram, modelAt(300), 1), 0, "status: Firmware updated",
         false, 2},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        // References into the rig; controller is the rig's Command itself, not a copy.
        auto [caseDevice, caseView, controller] = std::tie(rig.device, rig.view, rig.command);
        caseDevice.script = c.script;
        caseDevice.failWrite = c.failWrite;
        // Erased already, so that an erase reported as failed still leaves a programmable memory.
        SimConnection connection = caseDevice.model.connect();
        const auto erase = encodeRequest(cmdEraseAll, nullptr, 0);
        caseDevice.model.receive(connection, erase.data(), erase.size());
        FileCopy table;
        for (int b = 0; b < 2; ++b) {
            table.blocks[b].size = 3000;
            table.blocks[b].address = b * 0x1000;
            table.blocks[b].data.assign(3000, static_cast<std::uint8_t>(0x30 + b));
        }
        table.count = 2;
        controller.fileName = dir.file("two.hex");
        ASSERT_EQ(firmwareCreate(controller.fileName.c_str(), &table), 0);
        controller.connectAndDownload();
        controller.wait();

        // A row counts as a success exactly when it expects the final "Firmware updated" status;
        // the finish request, completion box and exit are then each required once, and otherwise
        // none of them.
        const bool succeeded = c.lastStatus == "status: Firmware updated";
        const Strings statuses = caseView.only("status: ");
        EXPECT_EQ(statuses.back(), c.lastStatus) << c.name;
        EXPECT_EQ(caseView.only("box: Error |").size(), c.failureBox ? 1u : 0u) << c.name;
        if (c.failureBox) {
            EXPECT_EQ(caseView.only("box: Error |")[0], failedBox) << c.name;
        }
        EXPECT_EQ(static_cast<int>(pieces(caseDevice, cmdProgram).size()), c.programs) << c.name;
        EXPECT_EQ(caseDevice.count(cmdFinish), succeeded ? 1 : 0) << c.name;
        EXPECT_EQ(caseView.only("box: ZPQ-4810 updated").size(), succeeded ? 1u : 0u) << c.name;
        EXPECT_EQ(caseView.only("exit").size(), succeeded ? 1u : 0u) << c.name;
        // Whatever the outcome, the title ends without a percentage.
        EXPECT_EQ(caseView.only("title: ").back(), "title:  ZPQ-4810 - Firmware Update") << c.name;
        EXPECT_FALSE(controller.threadActive) << c.name;
        EXPECT_EQ(controller.lastResult().kind,
                  succeeded ? OperationResult::Kind::succeeded : OperationResult::Kind::failed)
            << c.name;
    }
}

TEST_F(Download, UnreadableImageTouchesNoDevice) {
    // Names a file that is never created, so opening it fails.
    command->fileName = dir.file("missing.hex");
    run(&Command::connectAndDownload);
    // Read before anything is sent: the device is not even switched into its update mode.
    EXPECT_EQ(view.events(), (Strings{"status: Could not open firmware file !",
                                      "box: File error | Could not open firmware file ! | error"}));
    EXPECT_EQ(device.writes, 0);
    // Every library the controller asked for has been destroyed again: library() counts each in
    // links and the destructor counts it in closedLinks.
    EXPECT_EQ(device.closedLinks, device.links);
    EXPECT_FALSE(command->threadActive);
    EXPECT_EQ(command->lastResult().kind, OperationResult::Kind::imageRefused);

    // An empty file name is refused the same way by download on its own, still without any write.
    command->fileName = "";
    run(&Command::download);
    EXPECT_EQ(view.events().back(), "box: File error | Could not open firmware file ! | error");
    EXPECT_EQ(device.writes, 0);
}

// Against a device that acknowledges program requests without checking that flash took the bits: an erase
// that did not end with "Firmware erased" must stop the update before anything is programmed.
TEST_F(Download, AFailedEraseProgramsNothingAndARetrySucceeds) {
    struct Case {
        const char* name;
        ScriptedDevice::Script script;
        const char* eraseStatus;
    };
    // The link-test row drops the second link test, the one before the erase, the first having
    // come with the connection. Every row ends in one of two erase texts, then the general
    // failure.
    const Case cases[] = {
        {"erase-time query refused", on(cmdEraseTime, reply(replyError)), "status: Communication time out !"},
        {"erase-time query unanswered", on(cmdEraseTime, drop()), "status: Communication time out !"},
        {"erase refused", on(cmdEraseAll, reply(replyError)), "status: Firmware erasing failed !"},
        {"erase unanswered", on(cmdEraseAll, drop()), "status: Firmware erasing failed !"},
        {"link test before the erase unanswered", on(cmdLinkTest, drop(), 2),
         "status: Communication time out !"},
    };
    // One image for all rows; each row builds its own clock, device, view and controller and
    // reuses only the file name.
    useImage({{3000, 0x100}, {5000, 0x4000}});
    for (const auto& c : cases) {
        FakeClock caseClock;
        // 1 << 20 bytes of model memory with checkProgram off.
        ScriptedDevice unchecked(caseClock, 1 << 20, false);
        RecordingView caseView;
        Command controller(caseView, caseView, caseView, caseClock,
                           [&] { return std::make_unique<Protocole>(unchecked.library()); });
        controller.fileName = command->fileName;
        unchecked.script = c.script;
        controller.connectAndDownload();
        controller.wait();

        const Strings statuses = caseView.only("status: ");
        // At least two statuses, so that the last two can be taken.
        ASSERT_GE(statuses.size(), 2u) << c.name;
        EXPECT_EQ(Strings(statuses.end() - 2, statuses.end()),
                  (Strings{c.eraseStatus, "status: Firmware update failed !"}))
            << c.name;
        EXPECT_EQ(caseView.only("box: "), Strings{"box: Error | Firmware update failed ! | error"}) << c.name;
        EXPECT_TRUE(caseView.only("exit").empty()) << c.name;
        EXPECT_EQ(caseView.only("title: ").back(), "title:  ZPQ-4810 - Firmware Update") << c.name;
        EXPECT_EQ(unchecked.count(cmdProgram), 0) << c.name;
        EXPECT_EQ(unchecked.count(cmdFinish), 0) << c.name;
        EXPECT_EQ(unchecked.closedLinks, unchecked.links) << c.name;
        EXPECT_FALSE(controller.threadActive) << c.name;
        EXPECT_EQ(controller.lastResult().kind, OperationResult::Kind::failed) << c.name;
        EXPECT_EQ(controller.lastResult().failedStep, OperationResult::Step::erase) << c.name;

        // Same controller and device, now answering every request normally: the retry must erase,
        // program and finish in full and leave the image in the model's memory.
        unchecked.script = nullptr;
        controller.connectAndDownload();
        controller.wait();
        EXPECT_EQ(controller.lastResult().kind, OperationResult::Kind::succeeded) << c.name;
        EXPECT_EQ(caseView.events().back(), "exit") << c.name;
        EXPECT_EQ(unchecked.count(cmdFinish), 1) << c.name;
        EXPECT_TRUE(imageInMemory(controller.fileName, unchecked.model.memory())) << c.name;
    }
}

TEST_F(Download, AFinishingRequestThatCannotBeWrittenIsNoSuccess) {
    useImage({{100, 0}});
    // An untouched run counts the writes of a complete update and confirms that its last request
    // is the finish.
    ControllerRig good;
    good.command.fileName = command->fileName;
    good.run(&Command::connectAndDownload);
    ASSERT_EQ(good.device.requests.back().cmd, cmdFinish);

    ControllerRig rig;
    rig.command.fileName = command->fileName;
    // WriteBinary fails the write whose running number equals failWrite; the second rig repeats
    // the same exchange, so its last write is the one that fails, and those bytes never reach the
    // device, which leaves count(cmdFinish) at 0.
    rig.device.failWrite = good.device.writes;  // the finishing request's write
    rig.run(&Command::connectAndDownload);
    // The 100-byte image needs a single program request.
    EXPECT_EQ(rig.device.count(cmdProgram), 1);
    EXPECT_EQ(rig.device.count(cmdFinish), 0);
    EXPECT_EQ(rig.view.only("status: ").back(), "status: Firmware update failed !");
    EXPECT_EQ(rig.view.only("box: "), Strings{"box: Error | Firmware update failed ! | error"});
    EXPECT_TRUE(rig.view.only("exit").empty());
    EXPECT_EQ(rig.command.lastResult().kind, OperationResult::Kind::failed);
    EXPECT_EQ(rig.command.lastResult().failedStep, OperationResult::Step::finish);
}

// An erase for an image that cannot be flashed leaves the unit with no firmware: such images are refused as
// unreadable ones are, whether read from the file or handed over as a table already read.
TEST_F(Download, ImagesThatCannotBeFlashedTouchNoDevice) {
    // Each refused image is tried twice: by file name, and as a table already read and handed over
    // through useImage.
    for (const auto& image : refusedImages()) {
        for (const bool shared : {false, true}) {
            ControllerRig rig;
            rig.command.fileName = dir.write(image.name, image.bytes);
            if (shared) {
                auto table = std::make_shared<FileCopy>();
                // Images the reader itself rejects cannot become a table, so only the file-name
                // pass covers them.
                if (firmwareExtract(rig.command.fileName.c_str(), table.get()) != 0) continue;  // a cut file
                rig.command.useImage(table);
            }
            rig.run(&Command::connectAndDownload);
            EXPECT_EQ(rig.view.events(), (Strings{"status: Could not open firmware file !",
                                                  "box: File error | Could not open firmware file ! | error"}))
                << image.name;
            EXPECT_EQ(rig.device.writes, 0) << image.name;
            const OperationResult result = rig.command.lastResult();
            EXPECT_EQ(result.kind, OperationResult::Kind::imageRefused) << image.name;
            // The refusal text names the image's reason.
            EXPECT_NE(result.imageError.find(image.reason), std::string::npos) << result.imageError;
        }
    }
}

TEST_F(Download, AFailedConnectionDownloadsNothingEvenAfterAnEarlierSuccess) {
    useImage({{100, 0}});
    // A first connect succeeds, so the later run starts with connected already set.
    run(&Command::connect);
    ASSERT_TRUE(command->connected);
    // Drops every request from here on, whatever its command or count, so the download must stop
    // before the erase-time query.
    device.script = [](const RequestFrame&, int) { return drop(); };
    run(&Command::connectAndDownload);
    EXPECT_EQ(device.count(cmdEraseTime), 0);
    EXPECT_EQ(view.events().back(), "status: ZPQ-4810 Disconnected !");
    EXPECT_FALSE(command->threadActive);
}

}  // namespace
}  // namespace Corvel::Testing
