/*
 * Stands in for the USB library by reading its answers from a FakeUsbScript and writing down every
 * call it receives. The test and the library share the script through a shared_ptr, so the test
 * can set answers before a link gets the library and inspect the calls afterwards. Each read takes
 * the next queued packet, and each write is stored unless its 1-based number is failWrite.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel/usb_library.h"

namespace Corvel::Testing {

// What a FakeUsbLibrary saw and will answer; the test keeps it after the library is handed to a link.
struct FakeUsbScript {
    bool openResult = true;
    std::vector<std::string> table{"fake:0"};
    std::deque<std::vector<std::uint8_t>> packets;  // one per read; an empty one reads as nothing
    int failWrite = 0;                              // 1-based write that fails, 0 for none
    // The status returned by the write numbered failWrite.
    std::int32_t failStatus = usbShortWrite;
    // Returned by every read, whether or not a packet was queued.
    std::int32_t readStatus = usbOk;

    int openCalls = 0;
    int tableCalls = 0;
    int reads = 0;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::string> keys;  // the key of every read and write

    // Joins all writes in call order; a failed write adds nothing, because it is stored as an
    // empty entry.
    std::vector<std::uint8_t> written() const {
        std::vector<std::uint8_t> all;
        for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
        return all;
    }
};

class FakeUsbLibrary final : public UsbLibrary {
public:
    explicit FakeUsbLibrary(std::shared_ptr<FakeUsbScript> script) : script_(std::move(script)) {}

    bool OpenDevices(std::int32_t, bool) override {
        ++script_->openCalls;
        return script_->openResult;
    }
    // Counting is allowed in a const method because the counter lives in the shared script, not in
    // the library object.
    std::vector<std::string> GetDeviceTable() const override {
        ++script_->tableCalls;
        return script_->table;
    }
    std::int32_t ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) override {
        ++script_->reads;
        script_->keys.push_back(key);
        // The count is set to zero first, so an empty queue or an empty packet reads as zero bytes
        // with readStatus.
        count = 0;
        if (!script_->packets.empty()) {
            const auto packet = script_->packets.front();
            script_->packets.pop_front();
            // Bytes beyond usbPacketSize are dropped, not kept for the next read.
            for (std::size_t i = 0; i < packet.size() && i < usbPacketSize; ++i) data[i] = packet[i];
            count = static_cast<std::uint32_t>(std::min<std::size_t>(packet.size(), usbPacketSize));
        }
        return script_->readStatus;
    }
    std::int32_t WriteBinary(const std::string& key, const std::uint8_t* data, std::int32_t count) override {
        script_->keys.push_back(key);
        // Before this write, writes holds the earlier ones: with failWrite 3, the write that finds
        // two entries fails. The empty entry keeps later writes numbered in order.
        if (static_cast<int>(script_->writes.size()) + 1 == script_->failWrite) {
            script_->writes.emplace_back();
            return script_->failStatus;
        }
        script_->writes.emplace_back(data, data + count);
        return usbOk;
    }
    // Always returns the same fixed text, whatever call failed.
    std::string lastError() const override { return "fake failure"; }

private:
    std::shared_ptr<FakeUsbScript> script_;
};

}  // namespace Corvel::Testing
