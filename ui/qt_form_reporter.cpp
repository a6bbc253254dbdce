/*
 * Carries the controller's reports onto the window's thread by posting lambdas to the window
 * through queued calls, each lambda holding its own copy of the text. showMessage, called off that
 * thread, blocks on a condition variable until the posted box is closed or shutdown releases it;
 * mutex_ guards shuttingDown_ and each box's closed flag.
 */
#include "ui/qt_form_reporter.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <memory>

namespace Corvel {

FormReporter::FormReporter(QWidget& window, QTextEdit& status, QProgressBar& progress,
                           std::function<void()> onExit)
    : window_(window), status_(status), progress_(progress), onExit_(std::move(onExit)) {}

void FormReporter::post(std::function<void()> work) {
    // Queued calls to objects of one thread run in the order they were posted; none runs once the window
    // is gone.
    QMetaObject::invokeMethod(&window_, std::move(work), Qt::QueuedConnection);
}

void FormReporter::setText(const std::string& text) {
    post([this, text] { status_.setPlainText(QString::fromStdString(text)); });
}

// A maximum of 0 becomes the range 0 .. 1, which shows an empty bar.
void FormReporter::setMaximum(int maximum) {
    // A range of 0 .. 0 makes a busy indicator in Qt; an empty bar is what is meant.
    post([this, maximum] { progress_.setRange(0, maximum > 0 ? maximum : 1); });
}

void FormReporter::setValue(int value) {
    post([this, value] { progress_.setValue(value); });
}

void FormReporter::setTitle(const std::string& title) {
    post([this, title] { window_.setWindowTitle(QString::fromStdString(title)); });
}

void FormReporter::repaint() {
    post([this] { window_.repaint(); });
}

void FormReporter::exitApplication() {
    post([this] { onExit_(); });
}

void FormReporter::showMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    const auto show = [this, text, caption, icon] {
        QMessageBox box(icon == MessageIcon::error ? QMessageBox::Critical : QMessageBox::Information,
                        QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                        &window_);
        box.exec();
    };
    // On the window's thread the box is shown directly: waiting here would never end, since the
    // posted call runs only once this thread returns to its event loop.
    if (QThread::currentThread() == window_.thread()) {
        show();
        return;
    }
    struct Shown {
        bool closed = false;
    };
    // Shared, so the posted call can still set the flag after a shutdown has let the waiting
    // thread return.
    auto shown = std::make_shared<Shown>();
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_) return;
    }
    post([this, show, shown] {
        {
            std::lock_guard lock(mutex_);
            // Checked again on the window's thread, since shutdown may come between posting and
            // running.
            if (shuttingDown_) return;
        }
        show();
        std::lock_guard lock(mutex_);
        shown->closed = true;
        closed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // The predicate also covers a notify that came before the wait began and spurious wakeups.
    closed_.wait(lock, [&] { return shown->closed || shuttingDown_; });
}

// Wakes every waiting thread; a box already open stays until the user closes it.
void FormReporter::shutdown() {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    closed_.notify_all();
}

}  // namespace Corvel
