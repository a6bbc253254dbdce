/*
 * Drives FormBehaviour, the window logic that sits between a FormSkin and a Command, through a
 * skin that logs every call and a controller whose link opener never yields a link. Tests raise
 * Command's threadActive flag by hand so the behaviour sees a running operation. They then check
 * the exact order of skin calls for loading, clicking, following the operation and closing. Every
 * test that raises the flag lowers it again before its Window goes out of scope.
 */
#include "ui/form_behaviour.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "recording_view.h"
#include "ui/window_texts.h"
#include "update/texts.h"

using namespace Corvel;

namespace {

// Records what the behaviour asks of the window, in order, and answers the close question as told.
class RecordingSkin final : public FormSkin {
public:
    void setStatus(const std::string& text) override { log.push_back("status: " + text); }
    void repaintNow() override { log.push_back("repaint"); }
    void enableUpdateButton(bool enabled) override {
        buttonEnabled = enabled;
        log.push_back(enabled ? "enable" : "disable");
    }
    bool updateButtonEnabled() const override { return buttonEnabled; }
    void focusUpdateButton() override { log.push_back("focus"); }
    // Logs caption then text, the shape the question constant expects, then runs whileAsking so a
    // test can change state while the box would be open, and returns the preset answer.
    bool askYesNo(const std::string& text, const std::string& caption) override {
        log.push_back("ask: " + caption + " | " + text);
        if (whileAsking) whileAsking();
        return answerYes;
    }
    void hideWindow() override { log.push_back("hide"); }
    void dropReports() override { log.push_back("drop reports"); }
    void followOperation(bool on) override {
        following = on;
        log.push_back(on ? "follow" : "unfollow");
    }
    void quit() override { log.push_back("quit"); }

    std::vector<std::string> log;
    // Holds the last value the behaviour set, so a test can read it without going through the log.
    bool buttonEnabled = true;
    bool following = false;
    bool answerYes = false;
    std::function<void()> whileAsking;
};

// A window over a controller whose link never opens: every open is logged with the window's calls.
struct Window {
    Testing::FakeClock clock;
    Testing::RecordingView view;
    RecordingSkin skin;
    // Members are built in declaration order, so clock, view and skin exist before command, and
    // command exists before behaviour. The opener logs through skin on every call and returns an
    // empty pointer, the link that never opens.
    Command command{view, view, view, clock, [this] {
                        skin.log.push_back("open link");
                        return std::unique_ptr<Protocole>();
                    }};
    FormBehaviour behaviour{skin, command};
};

// Built exactly as askYesNo logs a close question, so a log can be compared with it entry for
// entry.
const std::string question =
    std::string("ask: ") + Texts::closeWhileUpdatingCaption + " | " + Texts::closeWhileUpdating;

}  // namespace

TEST(FormBehaviour, LoadFocusesUpdateOnlyTheFirstTime) {
    Window w;
    w.behaviour.load();
    w.behaviour.load();
    // The second load logs nothing: the focus is given only on the first.
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{"focus"}));
}

TEST(FormBehaviour, ClickShowsConnectingAndRepaintsBeforeTheLinkTestThenConnectsAndDownloads) {
    Window w;
    w.behaviour.click();
    // Waits for the operation started by the click to finish before the log is read.
    w.command.wait();
    // The link test opens the link on the window's thread; connect-and-download opens it again and, when it
    // cannot, shows its box at once and leaves the window idle with the focus where it was.
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{std::string("status: ") + Texts::connecting, "repaint",
                                                    "open link", "open link", "enable", "unfollow"}));
    // only keeps the view's entries tagged box; here that is the single connection error box.
    EXPECT_EQ(w.view.only("box"), (std::vector<std::string>{std::string("box: ") + Texts::captionConnect +
                                                            " | " + Texts::cannotConnect + " | error"}));
    EXPECT_FALSE(w.skin.following);
}

TEST(FormBehaviour, ClickWhileAnOperationRunsDoesNothing) {
    Window w;
    w.command.threadActive = true;
    w.behaviour.click();
    EXPECT_TRUE(w.skin.log.empty());
    w.command.threadActive = false;
}

TEST(FormBehaviour, ButtonFollowsTheOperationAndTakesTheFocusBackWhenItEnds) {
    Window w;
    w.command.threadActive = true;
    w.skin.followOperation(true);
    // Two calls while the operation runs leave the button disabled and following still on.
    w.behaviour.followOperation();
    w.behaviour.followOperation();
    EXPECT_FALSE(w.skin.buttonEnabled);
    EXPECT_TRUE(w.skin.following);
    w.command.threadActive = false;
    w.skin.log.clear();
    // Once the flag is down, one call enables the button, gives it the focus and stops following,
    // in that order.
    w.behaviour.followOperation();
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{"enable", "focus", "unfollow"}));
}

TEST(FormBehaviour, ClosingWhileIdleOrAfterTheOperationAskedToEndClosesWithoutAsking) {
    Window idle;
    EXPECT_TRUE(idle.behaviour.closeRequested());
    EXPECT_TRUE(idle.skin.log.empty());

    // The operation's end asks to quit before its thread has lowered the flag.
    Window ended;
    ended.command.threadActive = true;
    ended.behaviour.exitRequested();
    // After exitRequested the close is granted without a question and quit is called, although
    // threadActive is still true.
    EXPECT_TRUE(ended.behaviour.closeRequested());
    EXPECT_EQ(ended.skin.log, (std::vector<std::string>{"quit"}));
    ended.command.threadActive = false;
}

TEST(FormBehaviour, ClosingDuringAnUpdateAsksAndNoKeepsItGoing) {
    Window w;
    w.command.threadActive = true;
    // Answering no returns false, so the window stays, and nothing beyond the question is logged.
    EXPECT_FALSE(w.behaviour.closeRequested());
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{question}));
    w.command.threadActive = false;
}

TEST(FormBehaviour, YesStopsTheUpdateAndEndsTheApplicationOnceItHasStopped) {
    Window w;
    w.command.threadActive = true;
    w.skin.answerYes = true;
    EXPECT_FALSE(w.behaviour.closeRequested());
    // Yes does not close at once: reports are dropped, the window is hidden and following starts,
    // so the operation's end finishes the close.
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{question, "drop reports", "hide", "follow"}));
    // A second close while it stops asks nothing.
    w.skin.log.clear();
    EXPECT_FALSE(w.behaviour.closeRequested());
    w.behaviour.followOperation();
    // A stop is already under way, so the second close logs nothing, and following only keeps the
    // button disabled.
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{"disable"}));

    w.command.threadActive = false;
    w.skin.log.clear();
    w.behaviour.followOperation();
    // Once the operation has stopped, following runs its usual ending and then quits.
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{"enable", "focus", "unfollow", "quit"}));
}

TEST(FormBehaviour, YesAfterTheUpdateEndedWhileAskingClosesAtOnce) {
    Window w;
    w.command.threadActive = true;
    w.skin.answerYes = true;
    // Lowers the flag from inside askYesNo, as if the operation ended while the box was open.
    w.skin.whileAsking = [&] { w.command.threadActive = false; };
    // The answer meets the new state: the close is allowed at once and no stop sequence is logged.
    EXPECT_TRUE(w.behaviour.closeRequested());
    EXPECT_EQ(w.skin.log, (std::vector<std::string>{question}));
}
