/*
 * Exercises the erase step: the controller asks the device for its erase time, sends the erase and
 * drives a progress bar from the clock until the reply, a refusal or the poll bound. Most tests
 * connect first, since eraseAll runs over the link the connection left open; without it nothing is
 * sent. Scripts replace the erase-time reply with short, late, zero, negative or huge values, and
 * poll counts from the scripted device check how long each wait lasts.
 */
#include <numeric>

#include "controller_fixture.h"
#include "link/frame_codec.h"
#include "platform/system/little_endian.h"
#include "update/texts.h"

namespace Corvel::Testing {
namespace {

using Strings = std::vector<std::string>;

// A positive reply carrying the erase time as a little-endian 32-bit value; a size below 4 sends
// only the first bytes, and onPoll sets which poll after the request delivers it.
Reaction eraseTimeReply(std::int32_t ms, int onPoll = 1, int size = 4) {
    Reaction r;
    r.kind = Reaction::Kind::packet;
    std::uint8_t data[4];
    putLe32(data, static_cast<std::uint32_t>(ms));
    r.packet = encodeReply(replyAck, data, size);
    r.onPoll = onPoll;
    return r;
}

class Erase : public ControllerTest {
protected:
    // Connects, then erases over the link the connection left open.
    void connectAndErase() {
        run(&Command::connect);
        // ASSERT_TRUE returns from this helper only, so the calling test carries on after a failed
        // connect.
        ASSERT_TRUE(command->connected);
        run(&Command::eraseAll);
    }
    std::vector<int> progressValues() const {
        std::vector<int> values;
        // substr(7) drops the seven characters of "value: " before parsing.
        for (const auto& e : view.only("value: ")) values.push_back(std::stoi(e.substr(7)));
        return values;
    }
};

TEST_F(Erase, GoodEraseFollowsTheClock) {
    connectAndErase();
    const Strings statuses = view.only("status: ");
    EXPECT_EQ(
        Strings(statuses.end() - 4, statuses.end()),
        (Strings{std::string("status: ") + Texts::connecting, "status: Calculating firmware erase time ...",
                 "status: Erasing firmware (2.5 seconds) ...", "status: Firmware erased"}));
    EXPECT_EQ(view.only("max: "), Strings{"max: 2500"});
    EXPECT_EQ(command->lastResult().kind, OperationResult::Kind::succeeded);
}

TEST_F(Erase, ProgressKeepsTheTrueElapsedTimeAcrossATickWrap) {
    // tickCount is startTick plus elapsed milliseconds in 32 bits, so it passes 0xFFFFFFFF after
    // 1235 ms, while the erase is under way.
    clock.startTick = 0xFFFFFFFFu - 1234;  // wraps a little more than a second in
    device.script = [](const RequestFrame& request, int) {
        // The erase reply waits for its 400th poll, 4 s, well after the 2.5 s erase time, so the
        // bar runs its whole course first.
        return modelAt(request.cmd == cmdEraseAll ? 400 : 1);
    };
    connectAndErase();
    const std::vector<int> values = progressValues();
    ASSERT_GE(values.size(), 250u);
    // After the two resets to 0, one value per poll: 10 ms more each time, and never t or beyond.
    for (std::size_t i = 3; i < values.size(); ++i) EXPECT_EQ(values[i] - values[i - 1], 10) << i;
    // 2490 is the last 10 ms step below the 2500 ms erase time.
    EXPECT_EQ(values.back(), 2490);
    EXPECT_EQ(view.only("status: ").back(), "status: Firmware erased");
}

TEST_F(Erase, FailuresAndTheirTexts) {
    const std::string timeOut = "status: Communication time out !";
    struct Case {
        const char* name;
        ScriptedDevice::Script script;
        std::string lastStatus;
        int eraseAllSent;
        std::vector<std::string> maxima;
    };
    // Unlike the download tests' helper, this one ignores the request count and applies to every
    // request of the command.
    const auto on = [](std::int16_t cmd, Reaction special) {
        return [cmd, special](const RequestFrame& request, int) {
            return request.cmd == cmd ? special : Reaction{};
        };
    };
    // Keeps the link test of the connection and drops every later one, so the erase fails before
    // its erase-time query.
    const auto linkFailsAfterConnect = [](const RequestFrame& request, int n) {
        return request.cmd == cmdLinkTest && n > 1 ? drop() : Reaction{};
    };
    // A refused, missing or two-byte erase-time reply ends in a time-out with no erase sent; zero
    // and negative times give a maximum of 0 yet still erase; only replyError from the erase
    // counts as refusal.
    const Case cases[] = {
        {"link test fails", linkFailsAfterConnect, timeOut, 0, {}},
        {"no erase time", on(cmdEraseTime, drop()), timeOut, 0, {}},
        {"erase time refused", on(cmdEraseTime, reply(replyError)), timeOut, 0, {}},
        {"erase time too short", on(cmdEraseTime, eraseTimeReply(2500, 1, 2)), timeOut, 0, {}},
        {"erase time on the tenth poll",
         on(cmdEraseTime, eraseTimeReply(1000, 10)),
         "status: Firmware erased",
         1,
         {"max: 1000"}},
        {"erase refused",
         on(cmdEraseAll, reply(replyError)),
         "status: Firmware erasing failed !",
         1,
         {"max: 2500"}},
        {"erase answered with another byte",
         on(cmdEraseAll, reply('?')),
         "status: Firmware erased",
         1,
         {"max: 2500"}},
        {"erase time 0", on(cmdEraseTime, eraseTimeReply(0)), "status: Firmware erased", 1, {"max: 0"}},
        {"negative erase time",
         on(cmdEraseTime, eraseTimeReply(-5)),
         "status: Firmware erased",
         1,
         {"max: 0"}},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        rig.device.script = c.script;
        rig.run(&Command::connect);
        rig.run(&Command::eraseAll);
        auto [caseDevice, caseView] = std::tie(rig.device, rig.view);
        EXPECT_EQ(caseView.only("status: ").back(), c.lastStatus) << c.name;
        EXPECT_EQ(caseDevice.count(cmdEraseAll), c.eraseAllSent) << c.name;
        EXPECT_EQ(caseView.only("max: "), c.maxima) << c.name;
        // The erase alone shows no message box, failed or not.
        EXPECT_TRUE(caseView.only("box: ").empty()) << c.name;
    }
}

TEST_F(Erase, UnansweredEraseWaitsExactlyItsPollBound) {
    device.script = [](const RequestFrame& request, int) {
        return request.cmd == cmdEraseAll ? drop() : Reaction{};
    };
    run(&Command::connect);
    // Only the polls made during eraseAll are counted.
    const int before = device.polls;
    run(&Command::eraseAll);
    // link test 1 poll, erase time 1 poll, then t + 5000 polls
    EXPECT_EQ(device.polls - before, 1 + 1 + 2500 + 5000);
    EXPECT_EQ(view.only("status: ").back(), "status: Firmware erasing failed !");
    EXPECT_EQ(progressValues().back(), 2490);
}

TEST_F(Erase, TheErasePartOfTheWaitLastsAtMostTenMinutes) {
    // Left uncapped, this figure would hold the updater about 248 days.
    device.script = [](const RequestFrame& request, int) {
        // 2147478647 ms, shown as 2147478.6 seconds.
        if (request.cmd == cmdEraseTime) return eraseTimeReply(2147478647);
        return request.cmd == cmdEraseAll ? drop() : Reaction{};
    };
    useImage({{100, 0}});
    run(&Command::connectAndDownload);
    EXPECT_EQ(device.count(cmdEraseAll), 1);
    EXPECT_EQ(device.count(cmdProgram), 0);
    const Strings statuses = view.only("status: ");
    EXPECT_EQ(Strings(statuses.end() - 3, statuses.end()),
              (Strings{"status: Erasing firmware (2147478.6 seconds) ...", "status: Firmware erasing failed !",
                       "status: Firmware update failed !"}));
    ASSERT_EQ(device.requests.back().cmd, cmdEraseAll);
    // pollsPerRequest holds, for each request after the first, the polls made since the one
    // before, so its sum is every poll up to the erase request and the difference is the wait on
    // the erase; 600000 ms is ten minutes.
    const int beforeTheErase = std::accumulate(device.pollsPerRequest.begin(), device.pollsPerRequest.end(), 0);
    EXPECT_EQ(device.polls - beforeTheErase, 600000 / 10 + 5000);  // polls of 10 ms
}

TEST_F(Erase, WithoutAnOpenLinkSendsNothing) {
    // Without connect, eraseAll reports a time-out and never asks for a library, so links stays 0.
    run(&Command::eraseAll);
    EXPECT_EQ(view.events(), Strings{"status: Communication time out !"});
    EXPECT_EQ(device.links, 0);
}

}  // namespace
}  // namespace Corvel::Testing
