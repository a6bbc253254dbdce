#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "update/views.h"

class QProgressBar;
class QTextEdit;
class QWidget;

namespace Corvel {

// What the controller reports, carried onto the window's thread: widgets are touched there only, in the
// order the reports were made. A message box raised on another thread is shown on the window's thread
// while the raising thread waits for it to be closed.
class FormReporter final : public StatusText, public ProgressBar, public MainWindow {
public:
    // `onExit` runs on the window's thread when the operation asks the application to end.
    FormReporter(QWidget& window, QTextEdit& status, QProgressBar& progress, std::function<void()> onExit);

    void setText(const std::string& text) override;
    void setMaximum(int maximum) override;
    void setValue(int value) override;
    void setTitle(const std::string& title) override;
    void repaint() override;
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void exitApplication() override;

    // From now on no box is shown, and a thread waiting for one goes on at once.
    void shutdown();

private:
    void post(std::function<void()> work);

    QWidget& window_;
    QTextEdit& status_;
    QProgressBar& progress_;
    std::function<void()> onExit_;
    std::mutex mutex_;
    std::condition_variable closed_;
    bool shuttingDown_ = false;
};

}  // namespace Corvel
