/*
 * Owns the umockdev testbed and every emulated unit plugged into it, giving each unit the next
 * device address.
 */
#include "emulated_usb_bus.h"

#include <umockdev.h>

namespace Corvel::Testing {

EmulatedUsbBus::EmulatedUsbBus() : testbed_(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
}

EmulatedUsbBus::~EmulatedUsbBus() {
    // Units go first, because their destructors still detach from the testbed.
    devices_.clear();
    g_object_unref(testbed_);
}

EmulatedUsbDevice& EmulatedUsbBus::plug(const SimConfig& config, const std::string& serial, int port) {
    // `lastAddress_` starts at 1, so the first unit gets address 2.
    devices_.push_back(std::make_unique<EmulatedUsbDevice>(*this, config, serial, port, ++lastAddress_));
    return *devices_.back();
}

}  // namespace Corvel::Testing
