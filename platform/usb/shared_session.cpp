/*
 * Keeps at most one live UsbSession: a weak pointer remembers it, so a call after the last holder
 * lets go makes a fresh one, and the mutex keeps two threads from making two.
 */
#include <mutex>

#include "platform/usb/usb_session.h"

namespace Corvel {

std::shared_ptr<UsbSession> UsbSession::shared() {
    static std::mutex mutex;
    static std::weak_ptr<UsbSession> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<UsbSession> session = current.lock();
    if (!session) {
        session = std::make_shared<UsbSession>();
        current = session;
    }
    return session;
}

}  // namespace Corvel
