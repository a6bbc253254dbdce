// The Windows window in-process, under wine on an X server, against a simulator process over TCP that
// the test's script starts (win32_window_under_wine.sh): ZPQ4810_SIM names it, ZPQ_TEST_IMAGE the image.
#include "ui/win32_main_form.h"

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <richedit.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording_view.h"
#include "ui/win32_text.h"
#include "ui/window_texts.h"
#include "update/texts.h"

using namespace Corvel;
using namespace std::chrono_literals;

namespace {

// Returns an empty string when the variable is unset, so a missing ZPQ_TEST_IMAGE reaches the
// window as an empty image name rather than as a null pointer.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads at most 511 characters plus the terminator into a zeroed buffer, so longer texts are cut
// and a failed read gives "".
std::string textOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return narrow(text);
}

// Polls `condition` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is read, so one that already holds returns at once;
    // after that it is retried every 10 ms, so the default 20 s limit allows about 2000 tries.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What the operation put into the controls, in order, read off the messages that set them.
struct Seen {
    std::vector<std::string> statuses;
    std::vector<std::string> titles;
    std::vector<int> progress;
    // Stays -1 until a range message arrives, so a test can tell a range that was never set from a
    // range of 0.
    int maximum = -1;
};

// Subclass procedure that appends the narrowed text of each WM_SETTEXT to the vector passed as
// reference data, in the order the window receives them, then forwards the message so the window
// still shows it.
LRESULT CALLBACK recordText(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR list) {
    if (message == WM_SETTEXT)
        reinterpret_cast<std::vector<std::string>*>(list)->push_back(
            narrow(reinterpret_cast<const wchar_t*>(lParam)));
    return DefSubclassProc(window, message, wParam, lParam);
}

// Keeps every PBM_SETPOS position in order but only the upper bound (lParam) of the last
// PBM_SETRANGE32; other progress messages are not recorded.
LRESULT CALLBACK recordProgress(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR seen) {
    auto& record = *reinterpret_cast<Seen*>(seen);
    if (message == PBM_SETPOS) record.progress.push_back(static_cast<int>(wParam));
    if (message == PBM_SETRANGE32) record.maximum = static_cast<int>(lParam);
    return DefSubclassProc(window, message, wParam, lParam);
}

// Answers the message boxes of the window's thread from a thread of its own, in turn with the buttons
// given (OK when none is left), and remembers each as "caption | text".
class BoxAnswerer {
public:
    // Members start in declaration order, and thread_ is declared last, so watch() begins only
    // after answers_, the mutex and the other fields exist.
    BoxAnswerer(DWORD windowThread, std::vector<int> answers)
        : windowThread_(windowThread), answers_(std::move(answers)), thread_([this] { watch(); }) {}
    // stop_ is read once per 20 ms pass, so the destructor can wait up to one pass for the watcher
    // to finish.
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy taken under the lock, because the watcher may be appending at the same
    // moment.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Every 20 ms, looks through the top-level windows of the window's thread for a visible dialog
    // of class #32770 and answers it once.
    void watch() {
        while (!stop_) {
            HWND box = nullptr;
            EnumThreadWindows(
                windowThread_,
                [](HWND window, LPARAM found) {
                    wchar_t className[16] = {};
                    GetClassNameW(window, className, 16);
                    // Hidden dialogs and other classes return TRUE, so enumeration goes on to the
                    // next window.
                    if (std::wstring(className) != L"#32770" || !IsWindowVisible(window)) return TRUE;
                    *reinterpret_cast<HWND*>(found) = window;
                    // FALSE stops the enumeration at the first match, so only one box is handled
                    // per pass.
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&box));
            // answered_ holds the last box answered, so a box that is still visible while its
            // posted click waits in the queue is not recorded or answered a second time.
            if (box && box != answered_) {
                answered_ = box;
                // Answers are used in turn and then default to IDOK; with {IDNO, IDYES}, the first
                // box gets No, the second Yes and any third OK.
                const int answer = next_ < answers_.size() ? answers_[next_++] : IDOK;
                {
                    std::lock_guard lock(mutex_);
                    // The caption is the box's own window text; the message is read from its child
                    // with id 0xFFFF.
                    seen_.push_back(textOf(box) + " | " + textOf(GetDlgItem(box, 0xFFFF)));
                }
                // Posted, not sent, so this thread never waits on the window thread; the
                // WM_COMMAND carries BN_CLICKED and the button's handle, as a real click would.
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    DWORD windowThread_;
    std::vector<int> answers_;
    std::size_t next_ = 0;
    HWND answered_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::thread thread_;
};

// The window on this thread, with its controls' messages recorded.
class Window {
public:
    // The subclasses go on before show, so texts and positions set while showing are recorded;
    // those set while form is being constructed are not.
    explicit Window(const std::string& image) : form(image) {
        handle = form.handle();
        button = GetDlgItem(handle, idB_Download);
        status = GetDlgItem(handle, idUpdateText);
        progress = GetDlgItem(handle, idPB_Firm);
        SetWindowSubclass(status, recordText, 1, reinterpret_cast<DWORD_PTR>(&seen.statuses));
        // Texts set on the main window itself are its titles; the same subclass id 1 can be reused
        // because subclass ids apply per window.
        SetWindowSubclass(handle, recordText, 1, reinterpret_cast<DWORD_PTR>(&seen.titles));
        SetWindowSubclass(progress, recordProgress, 1, reinterpret_cast<DWORD_PTR>(&seen));
        form.show(SW_SHOWNORMAL);
        SetForegroundWindow(handle);
    }
    ~Window() {
        // Once the form has destroyed its window the handles are gone, so subclass removal is
        // skipped.
        if (!IsWindow(handle)) return;
        RemoveWindowSubclass(status, recordText, 1);
        RemoveWindowSubclass(handle, recordText, 1);
        RemoveWindowSubclass(progress, recordProgress, 1);
    }

    // Runs the window until it ends, driven by `script` on a thread of its own. False when it had not
    // ended after `limit`; it is then ended.
    bool runWith(const std::function<void()>& script, std::chrono::seconds limit = 60s) {
        const DWORD windowThread = GetCurrentThreadId();
        std::atomic<bool> ended{false};
        // The limit is counted from the end of the script, not from the start. If the window has
        // still not ended by then, a WM_QUIT with 1 as its code is posted to the window thread, so
        // the message loop cannot hang the test.
        std::thread driver([&] {
            script();
            if (!eventually([&] { return ended.load(); }, limit)) PostThreadMessageW(windowThread, WM_QUIT, 1, 0);
        });
        // run() pumps messages on this thread, the one that created the form's windows, which is
        // why the script has to run on the driver thread.
        const int status = form.run();
        // Setting ended releases the driver's wait. The join comes before returning because the
        // driver uses this frame's locals.
        ended = true;
        driver.join();
        return status == 0;
    }

    MainForm form;
    HWND handle = nullptr;
    HWND button = nullptr;
    HWND status = nullptr;
    HWND progress = nullptr;
    Seen seen;
};

POINT centreOnScreen(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    // Screen coordinates, halved with truncation: a control from x 148 to 314 is clicked at x 231.
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Real input goes to whatever window is in front: the window is brought there first.
bool inFront(HWND window) {
    return eventually(
        [&] {
            // Retried every 10 ms for up to 5 s, since the foreground request may not take effect
            // on the first try.
            SetForegroundWindow(window);
            return GetForegroundWindow() == window;
        },
        5s);
}

void mouseClick(HWND control) {
    const POINT at = centreOnScreen(control);
    // The injected events carry no MOUSEEVENTF_MOVE, so the press lands wherever the cursor was
    // just put, on whichever window is there.
    SetCursorPos(at.x, at.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// A space key down and up, which go to the focused control; on a focused push button that is a
// click.
void pressSpace() {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = VK_SPACE;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Asks for the focus of the window's own thread, because GetFocus only reports the caller's
    // thread and the tests read focus from the driver. If the call fails, the zeroed info gives
    // null.
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// What the controller reports for an update of this image, run without a window against the same device.
Seen reportsOfAnUpdate(const std::string& image) {
    // One recording view serves as all three views; wait() makes the update finish before the
    // events are read.
    Testing::RecordingView view;
    Command command(view, view, view);
    command.fileName = image;
    command.connectAndDownload();
    command.wait();
    Seen expected;
    for (const auto& event : view.events()) {
        // rfind at position 0 is a starts-with test. The prefix lengths 8, 7, 7 and 5 are cut off,
        // so "value: 42" gives 42.
        if (event.rfind("status: ", 0) == 0) expected.statuses.push_back(event.substr(8));
        if (event.rfind("title: ", 0) == 0) expected.titles.push_back(event.substr(7));
        if (event.rfind("value: ", 0) == 0) expected.progress.push_back(std::stoi(event.substr(7)));
        if (event.rfind("max: ", 0) == 0) expected.maximum = std::stoi(event.substr(5));
    }
    return expected;
}

// The completion box as BoxAnswerer records it: caption, " | ", text.
const std::string completionBox = std::string(Texts::captionUpdated) + " | " + Texts::updateComplete;

}  // namespace

TEST(Win32MainForm, LayoutTextsFontsAndFocus) {
    Window w("");
    EXPECT_EQ(w.form.controller().fileName, "firmware.hex");
    EXPECT_EQ(textOf(w.handle), Texts::windowTitle);
    // ASSERT ends the test at any other DPI, since every pixel number below holds only at 96.
    ASSERT_EQ(GetDpiForWindow(w.handle), 96u) << "the geometry below is the one at 100 %";
    RECT client;
    GetClientRect(w.handle, &client);
    EXPECT_EQ(client.right, 466);
    EXPECT_EQ(client.bottom, 236);
    const LONG style = GetWindowLongW(w.handle, GWL_STYLE);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);

    struct Expected {
        int id;
        RECT rect;
        const char* text;
        int fontHeight;  // pixels at 96 dpi: 8.25 pt is 11, 12 pt is 16
        int weight;
    };
    // A right edge of 0 marks a control whose size is only bounded, not fixed, and a font height
    // of 0 skips the font check.
    const Expected controls[] = {
        {idPB_Firm, {0, 214, 466, 236}, "", 0, 0},
        {idB_Download, {148, 78, 314, 107}, "Update", 11, FW_NORMAL},
        {idUpdateText, {29, 142, 434, 170}, "", 0, 0},
        {idLabel1, {27, 25, 0, 0}, Texts::heading, 16, FW_BOLD},
    };
    for (const auto& expected : controls) {
        SCOPED_TRACE(expected.id);
        HWND control = GetDlgItem(w.handle, expected.id);
        ASSERT_TRUE(control);
        RECT rect;
        GetWindowRect(control, &rect);
        // Converts the two corners from screen to client coordinates of the main window.
        MapWindowPoints(nullptr, w.handle, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, expected.rect.left);
        EXPECT_EQ(rect.top, expected.rect.top);
        if (expected.rect.right) {
            EXPECT_EQ(rect.right, expected.rect.right);
            EXPECT_EQ(rect.bottom, expected.rect.bottom);
        } else {
            EXPECT_GT(rect.right - rect.left, 300);  // the label is as wide as its bold text
            EXPECT_GE(rect.bottom - rect.top, 16);
        }
        EXPECT_EQ(textOf(control), expected.text);
        if (!expected.fontHeight) continue;
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_EQ(std::wstring(font.lfFaceName), L"Arial");
        // A negative lfHeight is a character height in pixels, so it is negated before the
        // comparison.
        EXPECT_EQ(-font.lfHeight, expected.fontHeight);
        EXPECT_EQ(font.lfWeight, expected.weight);
    }
    // The status text is a rich edit control, whose font is its default character format.
    wchar_t className[32] = {};
    GetClassNameW(w.status, className, 32);
    EXPECT_EQ(lstrcmpiW(className, MSFTEDIT_CLASS), 0);
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(w.status, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    EXPECT_EQ(std::wstring(format.szFaceName), L"Arial");
    EXPECT_EQ(format.yHeight, 240);  // twips: 12 pt
    EXPECT_FALSE(format.dwEffects & CFE_BOLD);
    EXPECT_TRUE(SendMessageW(w.status, EM_GETOPTIONS, 0, 0) & ECO_READONLY);
    EXPECT_FALSE(GetWindowLongW(w.status, GWL_STYLE) & WS_BORDER);

    // "Update" has the focus, and Tab goes to the status text and back.
    EXPECT_EQ(focusOf(w.handle), w.button);
    // These two controls form the whole tab cycle: the next stop after each is the other.
    EXPECT_EQ(GetNextDlgTabItem(w.handle, w.button, FALSE), w.status);
    EXPECT_EQ(GetNextDlgTabItem(w.handle, w.status, FALSE), w.button);
}

TEST(Win32MainForm, MovedToAMonitorAt150PercentItLaysItselfOutAgain) {
    Window w("");
    RECT frame;
    GetWindowRect(w.handle, &frame);
    // Keeps the top-left corner and scales width and height by 3/2, truncating.
    RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                   frame.top + (frame.bottom - frame.top) * 3 / 2};
    SendMessageW(w.handle, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    const auto placed = [&](HWND control) {
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, w.handle, reinterpret_cast<POINT*>(&rect), 2);
        return std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom};
    };
    // Position and size are scaled separately, with halves rounding up. The button's width 166
    // becomes 249, so its right edge is 222 + 249 = 471. Its height 29 becomes 43.5, rounded to
    // 44, so its bottom is 117 + 44 = 161. The status's width 405 becomes 608, so its right edge
    // is 44 + 608 = 652.
    EXPECT_EQ(placed(w.button), (std::vector<LONG>{222, 117, 471, 161}));  // halves round up
    EXPECT_EQ(placed(w.progress), (std::vector<LONG>{0, 321, 699, 354}));
    EXPECT_EQ(placed(w.status), (std::vector<LONG>{44, 213, 652, 255}));
    const auto fontHeight = [](HWND control) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
        return -font.lfHeight;
    };
    // 11 × 1.5 = 16.5 rounds to 17; the bold heading's 16 becomes 24.
    EXPECT_EQ(fontHeight(w.button), 17);  // 8.25 pt at 144 dpi
    EXPECT_EQ(fontHeight(GetDlgItem(w.handle, idLabel1)), 24);
    GetWindowRect(w.handle, &frame);
    EXPECT_EQ(frame.right - frame.left, suggested.right - suggested.left);
}

TEST(Win32MainForm, MouseClickUpdatesTheSimulatorReportingAsTheControllerDoesAndEnds) {
    const std::string image = environment("ZPQ_TEST_IMAGE");
    // The windowless run comes first and gives the reports the window must match; the asserts keep
    // an empty or failed run from making the comparisons pass vacuously.
    const Seen expected = reportsOfAnUpdate(image);
    ASSERT_FALSE(expected.statuses.empty());
    ASSERT_EQ(expected.statuses.back(), Texts::updated);

    Window w(image);
    // No answers are given, so the completion box is answered with OK and the window then ends.
    BoxAnswerer boxes(GetCurrentThreadId(), {});
    bool disabledWhileBusy = false;
    bool front = false;
    const bool ended = w.runWith([&] {
        front = inFront(w.handle);
        mouseClick(w.button);
        disabledWhileBusy = eventually([&] { return !IsWindowEnabled(w.button); }, 5s);
    });
    EXPECT_TRUE(front);
    EXPECT_TRUE(ended) << "status: " << textOf(w.status);
    EXPECT_TRUE(disabledWhileBusy);
    EXPECT_FALSE(IsWindow(w.handle));
    EXPECT_EQ(boxes.seen(), std::vector<std::string>{completionBox});

    // The window records one Texts::connecting status before all of the windowless run's statuses.
    std::vector<std::string> statuses{Texts::connecting};
    statuses.insert(statuses.end(), expected.statuses.begin(), expected.statuses.end());
    EXPECT_EQ(w.seen.statuses, statuses);
    EXPECT_EQ(w.seen.titles, expected.titles);
    // The erase's progress follows the clock; the copy's, from its reset to 0, follows the blocks.
    const auto copying = [](const std::vector<int>& progress) {
        const auto reset = std::find(progress.rbegin(), progress.rend(), 0);
        return std::vector<int>(reset.base() - 1, progress.end());
    };
    EXPECT_EQ(copying(w.seen.progress), copying(expected.progress));
    // More than two entries means the copy's progress moved at least twice after its reset.
    EXPECT_GT(copying(w.seen.progress).size(), 2u);
    EXPECT_EQ(w.seen.maximum, expected.maximum);
}

TEST(Win32MainForm, RefusedRequestShowsTheErrorKeepsTheWindowAndSpaceRetries) {
    Window w(environment("ZPQ_TEST_IMAGE"));
    BoxAnswerer boxes(GetCurrentThreadId(), {});
    bool idleAfterFailure = false;
    bool focusBack = false;
    bool front = false;
    const bool ended = w.runWith([&] {
        // SendMessage from the driver waits until the window thread has handled the click.
        SendMessageW(w.button, BM_CLICK, 0, 0);
        // Idle means the error box has been seen and the button is enabled again.
        idleAfterFailure = eventually([&] { return boxes.seen().size() == 1 && IsWindowEnabled(w.button); });
        focusBack = eventually([&] { return focusOf(w.handle) == w.button; }, 2s);
        front = inFront(w.handle);
        // Space is pressed only while the window still shows, so input never goes to whatever
        // window would be in front once it has ended.
        if (IsWindowVisible(w.handle)) pressSpace();
    });
    EXPECT_TRUE(front);
    EXPECT_TRUE(idleAfterFailure);
    EXPECT_TRUE(focusBack);
    EXPECT_TRUE(ended) << "status: " << textOf(w.status);
    const std::vector<std::string> seen = boxes.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::string(Texts::captionError) + " | " + Texts::updateFailed);
    EXPECT_EQ(seen[1], completionBox);
    // The failure's status stayed until the retry began.
    const auto failed = std::find(w.seen.statuses.begin(), w.seen.statuses.end(), Texts::updateFailed);
    ASSERT_NE(failed, w.seen.statuses.end());
    ASSERT_NE(failed + 1, w.seen.statuses.end());
    EXPECT_EQ(*(failed + 1), Texts::connecting);
    EXPECT_EQ(w.seen.statuses.back(), Texts::updated);
}

TEST(Win32MainForm, ImageThatCannotBeReadIsAFileError) {
    // Appending ".missing" names a file that the image path does not have.
    Window w(environment("ZPQ_TEST_IMAGE") + ".missing");
    BoxAnswerer boxes(GetCurrentThreadId(), {});
    bool idle = false;
    const bool ended = w.runWith([&] {
        SendMessageW(w.button, BM_CLICK, 0, 0);
        idle = eventually([&] { return boxes.seen().size() == 1 && IsWindowEnabled(w.button); });
        // The only box is the file error, so the single close ends the window.
        PostMessageW(w.handle, WM_CLOSE, 0, 0);  // idle: it closes without asking
    });
    EXPECT_TRUE(idle);
    EXPECT_TRUE(ended);
    EXPECT_EQ(boxes.seen(), std::vector<std::string>{std::string(Texts::captionFileError) + " | " +
                                                     Texts::cannotOpenImage});
    EXPECT_EQ(w.seen.statuses.back(), Texts::cannotOpenImage);
}

TEST(Win32MainForm, ClosingDuringAnUpdateAsksNoKeepsGoingYesStopsIt) {
    Window w(environment("ZPQ_TEST_IMAGE"));
    // The first close question is answered No and the second Yes.
    BoxAnswerer boxes(GetCurrentThreadId(), {IDNO, IDYES});
    const std::string question = std::string(Texts::closeWhileUpdatingCaption) + " | " + Texts::closeWhileUpdating;
    bool erasing = false;
    bool keptGoing = false;
    std::chrono::steady_clock::time_point yes;
    const bool ended = w.runWith([&] {
        SendMessageW(w.button, BM_CLICK, 0, 0);
        // Waits until the status begins with the erase text, so the close arrives while the erase
        // is running.
        erasing = eventually([&] { return textOf(w.status).rfind("Erasing firmware", 0) == 0; });
        PostMessageW(w.handle, WM_CLOSE, 0, 0);
        keptGoing = eventually([&] { return boxes.seen().size() == 1; }, 5s);
        std::this_thread::sleep_for(300ms);
        // 300 ms after No, the window must still show with the button disabled, so the update went
        // on.
        keptGoing = keptGoing && IsWindowVisible(w.handle) && !IsWindowEnabled(w.button);
        yes = std::chrono::steady_clock::now();
        PostMessageW(w.handle, WM_CLOSE, 0, 0);
    });
    // Measured from just before the second close until runWith has returned, which includes
    // joining the driver.
    const auto stoppedAfter = std::chrono::steady_clock::now() - yes;
    EXPECT_TRUE(erasing);
    EXPECT_TRUE(keptGoing);
    EXPECT_TRUE(ended);
    EXPECT_EQ(boxes.seen(), (std::vector<std::string>{question, question}));
    // The erase takes 20 s; a stop at the next request boundary comes long before.
    EXPECT_LT(stoppedAfter, 5s);
    EXPECT_EQ(std::find(w.seen.statuses.begin(), w.seen.statuses.end(), Texts::updated), w.seen.statuses.end());
}
