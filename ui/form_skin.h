#pragma once

#include <string>

namespace Corvel {

// What the window's behaviour asks of the toolkit that draws it. Every call comes on the window's thread.
class FormSkin {
public:
    virtual ~FormSkin() = default;
    // Replaces the whole status text.
    virtual void setStatus(const std::string& text) = 0;
    // Paints the whole window before returning, even though the window's thread is busy afterwards.
    virtual void repaintNow() = 0;
    virtual void enableUpdateButton(bool enabled) = 0;
    virtual bool updateButtonEnabled() const = 0;
    virtual void focusUpdateButton() = 0;
    // Shows a warning with Yes and No, No the default; true when the user chose Yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
    virtual void hideWindow() = 0;
    // From now on the operation's reports are dropped, and a thread waiting for a box goes on at once.
    virtual void dropReports() = 0;
    // While on, FormBehaviour::followOperation is called about every 50 ms.
    virtual void followOperation(bool on) = 0;
    // Ends the window's event loop, and with it the application.
    virtual void quit() = 0;
};

}  // namespace Corvel
