/*
 * Carries the update controller's reports onto the window's thread. Each setter packs its argument
 * into a posted message, and a text travels in a heap payload whose ownership passes to the queue
 * only once PostMessageW succeeds. The window procedure hands each report to deliver, which takes
 * the payload back and touches the controls. A message box raised on another thread blocks its
 * caller on the condition variable until deliver marks it closed or shutdown begins. shutdown also
 * drains the reports still queued and frees their payloads.
 */
#include "ui/win32_form_reporter.h"

#include <commctrl.h>

#include <memory>
#include <string>

#include "ui/win32_text.h"

namespace Corvel {

struct FormReporter::Box {
    std::wstring text;
    std::wstring caption;
    UINT icon = MB_ICONINFORMATION;
    // The waiting thread holds its own share of this flag, so the flag stays readable after
    // deliver has freed the box.
    std::shared_ptr<bool> closed;  // guarded by the reporter's mutex
};

FormReporter::FormReporter(HWND window, HWND status, HWND progress, std::function<void()> onExit)
    : window_(window),
      status_(status),
      progress_(progress),
      windowThread_(GetWindowThreadProcessId(window, nullptr)),
      onExit_(std::move(onExit)) {}

template <typename Payload>
void FormReporter::post(UINT message, WPARAM wParam, std::unique_ptr<Payload> payload) {
    // Posting under the lock: once shutdown has taken it, no message can slip into the queue behind the
    // drain.
    std::lock_guard lock(mutex_);
    if (shuttingDown_) return;
    // If posting fails, the unique_ptr still owns the payload and frees it on return. On success
    // the queue owns it until deliver or shutdown takes it back.
    if (PostMessageW(window_, message, wParam, reinterpret_cast<LPARAM>(payload.get()))) payload.release();
}

void FormReporter::post(UINT message, WPARAM wParam) {
    // A null payload puts 0 in lParam, and deliver does not read lParam for these messages.
    post(message, wParam, std::unique_ptr<int>());
}

void FormReporter::setText(const std::string& text) {
    post(reportText, 0, std::make_unique<std::wstring>(widen(text)));
}

void FormReporter::setMaximum(int maximum) {
    // A maximum of zero or below becomes 1, so setMaximum(0) gives the range 0 to 1 rather than an
    // empty one.
    post(reportMaximum, static_cast<WPARAM>(maximum > 0 ? maximum : 1));
}

void FormReporter::setValue(int value) {
    post(reportValue, static_cast<WPARAM>(value > 0 ? value : 0));
}

void FormReporter::setTitle(const std::string& title) {
    post(reportTitle, 0, std::make_unique<std::wstring>(widen(title)));
}

void FormReporter::repaint() {
    post(reportRepaint, 0);
}

void FormReporter::exitApplication() {
    post(reportExit, 0);
}

void FormReporter::showMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    auto box = std::make_unique<Box>();
    box->text = widen(text);
    box->caption = widen(caption);
    box->icon = icon == MessageIcon::error ? MB_ICONERROR : MB_ICONINFORMATION;
    // On the window's own thread the box is shown at once: posting it and then waiting would block
    // the thread that has to deliver it.
    if (GetCurrentThreadId() == windowThread_) {
        showBox(*box);
        return;
    }
    auto closed = std::make_shared<bool>(false);
    box->closed = closed;
    post(reportBox, 0, std::move(box));
    std::unique_lock lock(mutex_);
    // The predicate also covers spurious wakeups: the wait ends only when deliver has marked this
    // box closed or shutdown has begun.
    closed_.wait(lock, [&] { return *closed || shuttingDown_; });
}

void FormReporter::showBox(const Box& box) {
    MessageBoxW(window_, box.text.c_str(), box.caption.c_str(), MB_OK | box.icon);
}

void FormReporter::deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case reportText: {
        const std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        SetWindowTextW(status_, text->c_str());
        break;
    }
    case reportMaximum:
        // PBM_SETRANGE32 takes the low end in wParam, so the bar runs from 0 to the maximum.
        SendMessageW(progress_, PBM_SETRANGE32, 0, static_cast<LPARAM>(wParam));
        break;
    case reportValue:
        SendMessageW(progress_, PBM_SETPOS, wParam, 0);
        break;
    case reportTitle: {
        const std::unique_ptr<std::wstring> title(reinterpret_cast<std::wstring*>(lParam));
        SetWindowTextW(window_, title->c_str());
        break;
    }
    case reportRepaint:
        // The window's thread is free during an operation, so painting what changed now is enough.
        RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        break;
    case reportBox: {
        const std::unique_ptr<Box> box(reinterpret_cast<Box*>(lParam));
        {
            std::lock_guard lock(mutex_);
            // A box that arrives after shutdown is freed without being shown. Shutdown's notify
            // has already released its waiter.
            if (shuttingDown_) break;
        }
        showBox(*box);
        std::lock_guard lock(mutex_);
        *box->closed = true;
        closed_.notify_all();
        break;
    }
    case reportExit:
        onExit_();
        break;
    default:
        break;
    }
}

void FormReporter::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        closed_.notify_all();
    }
    // PeekMessageW reads only the calling thread's queue, so only the window's thread can drain
    // the reports.
    if (GetCurrentThreadId() != windowThread_) return;
    MSG message;
    // Only the report range is taken. Text, title and box payloads are wrapped in temporaries that
    // free them; the other reports carry none.
    while (PeekMessageW(&message, window_, reportText, reportLast, PM_REMOVE)) {
        if (message.message == reportText || message.message == reportTitle)
            std::unique_ptr<std::wstring>(reinterpret_cast<std::wstring*>(message.lParam));
        else if (message.message == reportBox)
            std::unique_ptr<Box>(reinterpret_cast<Box*>(message.lParam));
    }
}

}  // namespace Corvel
