#pragma once

#include <string>

namespace Corvel {

enum class MessageIcon { error, information };

// The status line; each text replaces the whole of the previous one.
class StatusText {
public:
    virtual ~StatusText() = default;
    virtual void setText(const std::string& text) = 0;
};

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    // Sets the range to 0 .. maximum.
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
};

// The window the operations report into. Every call may come from an operation thread.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void setTitle(const std::string& title) = 0;
    // Shows what was reported so far at once.
    virtual void repaint() = 0;
    // Shows a modal message box with an OK button and returns once the user has closed it.
    virtual void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // Asks the application to end; returns at once.
    virtual void exitApplication() = 0;
};

}  // namespace Corvel
