#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "update/views.h"

namespace Corvel::Testing {

// Records every report, in order, as one line each: "status: ...", "max: N", "value: N", "title: ...",
// "repaint", "box: caption | text | icon", "exit". Message boxes return at once.
class RecordingView final : public StatusText, public ProgressBar, public MainWindow {
public:
    void setText(const std::string& text) override { add("status: " + text); }
    void setMaximum(int maximum) override { add("max: " + std::to_string(maximum)); }
    void setValue(int value) override { add("value: " + std::to_string(value)); }
    void setTitle(const std::string& title) override { add("title: " + title); }
    void repaint() override { add("repaint"); }
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
        add("box: " + caption + " | " + text + " | " +
            (icon == MessageIcon::error ? "error" : "information"));
    }
    void exitApplication() override { add("exit"); }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events that start with `prefix`, in order.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> matching;
        for (const auto& e : events())
            if (e.rfind(prefix, 0) == 0) matching.push_back(e);
        return matching;
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace Corvel::Testing
