#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "update/views.h"

namespace Corvel {

// The report messages an operation posts to the window; a text's payload travels in lParam.
enum ReportMessage : UINT {
    reportText = WM_APP + 1,
    reportMaximum,
    reportValue,
    reportTitle,
    reportRepaint,
    reportBox,
    reportExit,
    reportLast = reportExit,
};

// What the controller reports, carried onto the window's thread as posted messages: controls are touched
// there only, in the order the reports were made. A message box raised on another thread is shown on the
// window's thread while the raising thread waits for it to be closed.
class FormReporter final : public StatusText, public ProgressBar, public MainWindow {
public:
    // `onExit` runs on the window's thread when the operation asks the application to end.
    FormReporter(HWND window, HWND status, HWND progress, std::function<void()> onExit);

    void setText(const std::string& text) override;
    void setMaximum(int maximum) override;
    void setValue(int value) override;
    void setTitle(const std::string& title) override;
    void repaint() override;
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void exitApplication() override;

    // On the window's thread: carries out a report message, and takes ownership of its payload.
    void deliver(UINT message, WPARAM wParam, LPARAM lParam);
    // From now on nothing is posted and no box is shown, and a thread waiting for one goes on at once.
    // Report messages still queued are then taken off the queue and their payloads freed.
    void shutdown();

private:
    struct Box;
    // Posts the message, or frees its payload when the window takes no more reports.
    template <typename Payload>
    void post(UINT message, WPARAM wParam, std::unique_ptr<Payload> payload);
    void post(UINT message, WPARAM wParam);
    void showBox(const Box& box);

    HWND window_;
    HWND status_;
    HWND progress_;
    DWORD windowThread_;
    std::function<void()> onExit_;
    std::mutex mutex_;
    std::condition_variable closed_;
    bool shuttingDown_ = false;
};

}  // namespace Corvel
