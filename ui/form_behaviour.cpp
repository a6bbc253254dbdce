#include "ui/form_behaviour.h"

#include "ui/window_texts.h"
#include "update/texts.h"

namespace Corvel {

void FormBehaviour::load() {
    if (loaded_) return;
    loaded_ = true;
    skin_.focusUpdateButton();
}

void FormBehaviour::click() {
    if (command_.threadActive) return;
    skin_.setStatus(Texts::connecting);
    skin_.repaintNow();
    command_.TestUSBComm();
    command_.connectAndDownload();
    followOperation();
    if (command_.threadActive) skin_.followOperation(true);
}

void FormBehaviour::followOperation() {
    const bool busy = command_.threadActive;
    const bool wasDisabled = !skin_.updateButtonEnabled();
    skin_.enableUpdateButton(!busy);
    if (busy) return;
    // Disabling the button moved the focus on; it comes back so that Space retries.
    if (wasDisabled) skin_.focusUpdateButton();
    skin_.followOperation(false);
    if (closing_) skin_.quit();
}

bool FormBehaviour::closeRequested() {
    // The operation's end may ask to quit before its thread has lowered the flag.
    if (!command_.threadActive || exitRequested_) return true;
    if (closing_) return false;
    if (!skin_.askYesNo(Texts::closeWhileUpdating, Texts::closeWhileUpdatingCaption)) return false;
    if (!command_.threadActive) return true;
    closing_ = true;
    // The stop is asked for first: hiding a window can take the window system a while.
    skin_.dropReports();
    command_.cancel();
    skin_.hideWindow();
    skin_.followOperation(true);
    return false;
}

void FormBehaviour::exitRequested() {
    exitRequested_ = true;
    skin_.quit();
}

}  // namespace Corvel
