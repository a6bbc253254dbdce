#pragma once

namespace Corvel {

// A program of the GUI subsystem has no console. When it is started from one (cmd, PowerShell), what it
// prints goes there; output already redirected stays where it was sent. Started from Explorer, nothing
// shows.
void attachParentConsole();

}  // namespace Corvel
