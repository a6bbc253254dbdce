#pragma once

#include "ui/form_skin.h"
#include "update/command.h"

namespace Corvel {

// What the window does, whatever toolkit draws it: the click's order, the busy button, the focus after an
// operation, the close while an update runs and the end of the application. Every call comes on the
// window's thread.
class FormBehaviour {
public:
    FormBehaviour(FormSkin& skin, Command& command) : skin_(skin), command_(command) {}

    // The window is about to be shown; the first time gives "Update" the focus, later times do nothing.
    void load();
    // "Update" was clicked: the status text, a repaint, the link test, then connect-and-download.
    void click();
    // Follows the controller's flag: the button is enabled exactly when a click would start something, and
    // takes the focus back when it is, so that Space retries.
    void followOperation();
    // The user asks to close the window; true when it may close now. While an update runs the user is
    // asked first, and a "Yes" stops the update at its next request boundary and ends the application once
    // it has stopped.
    bool closeRequested();
    // The operation asks the application to end.
    void exitRequested();

private:
    FormSkin& skin_;
    Command& command_;
    bool loaded_ = false;
    bool closing_ = false;
    bool exitRequested_ = false;  // the operation has ended and asked the application to end
};

}  // namespace Corvel
