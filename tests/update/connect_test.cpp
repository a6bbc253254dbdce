/*
 * Tests Command's connect launchers and its one-operation-at-a-time rule, against a ScriptedDevice
 * driven by the ControllerTest and ControllerRig fixtures. Device scripts decide the reply to each
 * request and the poll it comes on, and the tests check polls, link tests, view events and the
 * busy flag. HeldBoxView keeps the operation thread blocked inside its message box, so tests can
 * launch further operations while one is still running and then release it with close().
 */
#include <condition_variable>

#include "controller_fixture.h"
#include "update/texts.h"

namespace Corvel::Testing {
namespace {

using Strings = std::vector<std::string>;

const std::string connecting = std::string("status: ") + Texts::connecting;
const std::string connectionErrorBox = "box: Error | ZPQ-4810 Connection error ! | error";

TEST_F(ControllerTest, LinkTestCounting) {
    struct Case {
        const char* name;
        ScriptedDevice::Script script;
        bool passes;
        int polls;
        int linkTests;
    };
    // reply(r, n) answers on poll n, with 10 polls as the limit. In the third case, the first link
    // test gets an error on poll 3 and a second gets an ack 2 polls later: 5 polls, 2 link tests.
    // Each error starts a new link test, so errors on every poll give 10 of each.
    const Case cases[] = {
        {"ack on poll 1", nullptr, true, 1, 1},
        {"ack on poll 10 is too late", [](const RequestFrame&, int) { return reply(replyAck, 10); }, false,
         10, 1},
        {"error on poll 3, then ack on poll 5",
         [](const RequestFrame&, int n) { return n == 1 ? reply(replyError, 3) : reply(replyAck, 2); }, true,
         5, 2},
        {"no reply", [](const RequestFrame&, int) { return drop(); }, false, 10, 1},
        {"error on every poll", [](const RequestFrame&, int) { return reply(replyError); }, false, 10, 10},
    };
    for (const auto& c : cases) {
        // A fresh rig per case, so counts and events do not carry over.
        ControllerRig rig;
        rig.device.script = c.script;
        rig.run(&Command::connect);
        auto [caseDevice, caseView, controller] = std::tie(rig.device, rig.view, rig.command);

        EXPECT_EQ(caseDevice.polls, c.polls) << c.name;
        EXPECT_EQ(caseDevice.count(cmdLinkTest), c.linkTests) << c.name;
        EXPECT_EQ(controller.connected, c.passes) << c.name;
        // Update mode is requested whether or not the link test passes.
        EXPECT_TRUE(caseDevice.updateModeRequested) << c.name;
        const Strings expected =
            c.passes ? Strings{connecting, "status: ZPQ-4810 Connected"}
                     : Strings{connecting, connectionErrorBox, "status: ZPQ-4810 Disconnected !"};
        EXPECT_EQ(caseView.events(), expected) << c.name;
        EXPECT_FALSE(controller.threadActive) << c.name;
    }
}

TEST_F(ControllerTest, ConnectPausesOneSecondBeforeTheLinkTest) {
    run(&Command::connect);
    ASSERT_EQ(device.requestTimes.size(), 1u);
    // The stamp 1 000 000 and the 1000 slept both stand for the one-second pause, in the units
    // those fields use.
    EXPECT_EQ(device.requestTimes[0], 1000000);  // the pause is the only time before the first request
    EXPECT_EQ(clock.slept, 1000);
}

TEST_F(ControllerTest, ConnectedStaysRaisedAfterALaterFailure) {
    run(&Command::connect);
    ASSERT_TRUE(command->connected);
    device.script = [](const RequestFrame&, int) { return drop(); };
    // The second connect fails, but connected keeps the true of the first.
    run(&Command::connect);
    EXPECT_TRUE(command->connected);
    EXPECT_EQ(view.events().back(), "status: ZPQ-4810 Disconnected !");
}

TEST_F(ControllerTest, LauncherThatCannotOpenTheLinkShowsItsBoxAndStartsNothing) {
    // With the link failing to open, each launcher adds exactly one box and starts no thread;
    // connectAndDownload uses the connect caption.
    device.openResult = false;
    struct Case {
        void (Command::*launcher)();
        const char* caption;
    };
    const Case cases[] = {{&Command::connect, "Error: connect"},
                          {&Command::download, "Error: download"},
                          {&Command::connectAndDownload, "Error: connect"},
                          {&Command::verify, "Error: verify"}};
    for (const auto& c : cases) {
        const std::size_t before = view.events().size();
        run(c.launcher);
        const Strings events = view.events();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back(),
                  std::string("box: ") + c.caption + " | Error while connecting to ZPQ-4810 !!! | error");
        EXPECT_FALSE(command->threadActive);
    }
    // No request reached the device in any of the four cases.
    EXPECT_TRUE(device.requests.empty());
    EXPECT_EQ(command->lastResult().kind, OperationResult::Kind::noDevice);
    EXPECT_FALSE(command->TestUSBComm());
}

// A view whose message boxes stay open until the test closes them.
class HeldBoxView final : public StatusText, public ProgressBar, public MainWindow {
public:
    void setText(const std::string&) override {}
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setTitle(const std::string&) override {}
    void repaint() override {}
    void exitApplication() override {}
    void showMessage(const std::string&, const std::string& caption, MessageIcon) override {
        std::unique_lock lock(mutex);
        // Boxes with the letThrough caption return while holding the lock and leave shown
        // untouched.
        if (caption == letThrough) return;
        shown = true;
        changed.notify_all();
        // The wait releases the mutex, so close() can take it from the test thread.
        changed.wait(lock, [this] { return closed; });
    }
    void waitUntilShown() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return shown; });
    }
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    // Makes the next box hold again until the test closes it.
    void rearm() {
        std::lock_guard lock(mutex);
        shown = false;
        closed = false;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::string letThrough;  // boxes with this caption return at once
    bool shown = false;
    bool closed = false;
};

TEST_F(ControllerTest, OneOperationAtATimeForEveryLauncher) {
    HeldBoxView held;
    // Every poll is dropped, so connect fails and its thread stays inside the held box.
    device.script = [](const RequestFrame&, int) { return drop(); };
    Command controller(held, held, held, clock,
                       [this] { return std::make_unique<Protocole>(device.library()); });
    controller.connect();
    held.waitUntilShown();  // the connect thread now waits in its error box
    EXPECT_TRUE(controller.threadActive);
    const int links = device.links;
    const std::size_t requests = device.requests.size();
    // While busy, each launcher returns without linking or sending anything, as the unchanged
    // counts show.
    controller.connect();
    controller.eraseAll();
    controller.download();
    controller.connectAndDownload();
    controller.verify();
    EXPECT_FALSE(controller.TestUSBComm());
    EXPECT_EQ(device.links, links);
    EXPECT_EQ(device.requests.size(), requests);
    held.close();
    controller.wait();
    EXPECT_FALSE(controller.threadActive);
}

TEST_F(ControllerTest, ALaunchRightAfterAnOperationEndsKeepsItsBusyFlag) {
    // The flag of an operation that has just ended must not be lowered again over the next launch's.
    HeldBoxView held;
    device.script = [](const RequestFrame&, int) { return drop(); };
    Command controller(held, held, held, clock,
                       [this] { return std::make_unique<Protocole>(device.library()); });
    // The missing file ends the update at once; its File error box is let through, so only the
    // later connect's box holds.
    controller.fileName = dir.file("missing.hex");  // the update ends at once, with a box that returns
    held.letThrough = "File error";
    int lost = 0;
    for (int i = 0; i < 2000; ++i) {
        controller.connectAndDownload();
        // Spin, to launch the moment the flag drops; yield now and then on a loaded machine.
        for (int spins = 1; controller.threadActive; ++spins)
            if (spins % 4096 == 0) std::this_thread::yield();
        controller.connect();  // fails, and waits in its box while the flag must stay raised
        held.waitUntilShown();
        // The connect thread is in its box, so the flag must still be raised; each time it is not
        // counts as lost.
        if (!controller.threadActive) ++lost;
        held.close();
        controller.wait();
        held.rearm();
    }
    EXPECT_EQ(lost, 0);
}

TEST_F(ControllerTest, DestroyingTheControllerStopsARunningOperation) {
    useImage({{40000, 0}});
    // Program requests take far longer than other requests, and each poll also sleeps 1 ms, so the
    // update is still running after 200 polls.
    device.script = [](const RequestFrame& request, int) {
        return modelAt(request.cmd == cmdProgram ? 100 : 1);
    };
    std::atomic<int> polls{0};
    device.onPoll = [&] {
        ++polls;
        // A slow device: the update takes seconds. Whole milliseconds, since Windows rounds shorter sleeps to none.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    command->connectAndDownload();
    // Waits up to about 5 s for 200 polls, so the update is under way when the controller is
    // destroyed.
    for (int i = 0; i < 5000 && polls < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(polls, 200);
    const auto start = std::chrono::steady_clock::now();
    // Destruction must stop the update within 500 ms, with no finish request sent and no exit.
    command.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(device.count(cmdFinish), 0);
    for (const auto& e : view.events()) EXPECT_NE(e, "exit");
}

}  // namespace
}  // namespace Corvel::Testing
