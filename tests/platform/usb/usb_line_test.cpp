// The production line on an emulated USB bus: serial numbers from the units' descriptors, and every unit's
// link on the process's one libusb context.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "emulated_usb_bus.h"
#include "image_in_memory.h"
#include "platform/usb/usb_session.h"
#include "station/update_all.h"
#include "temp_dir.h"
#include "tools/console_session.h"
#include "two_source_release.h"

namespace Corvel::Testing {
namespace {

// Parses the record file as one JSON document per line. It is read only after updateAll has
// returned, so every line is expected to be complete; a partial line would make the parse throw.
std::vector<nlohmann::json> recordsIn(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(slurp(path));
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

// Fixture for the production line against units on the emulated bus. Each test plugs its own units
// and runs the line code in-process, sending its console output to /dev/null.
class UsbLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The emulated bus exists only when umockdev is preloaded, so without it the test is
        // skipped rather than failed.
        const char* preload = std::getenv("LD_PRELOAD");
        if (!preload || !std::strstr(preload, "umockdev")) GTEST_SKIP() << "run under umockdev-wrapper";
        ::unsetenv("ZPQ4810_SIM");
        ::unsetenv("ZPQ4810_USB_ID");
        // ASSERT in SetUp ends the test before its body if no release image could be built.
        image = buildTwoSourceRelease(dir);
        ASSERT_FALSE(image.empty());
        quiet = std::fopen("/dev/null", "w");
    }
    void TearDown() override {
        if (quiet) std::fclose(quiet);
    }
    // Plugs a unit on the given port of the emulated bus. It returns the unit even when it is not
    // ready, so the test goes on and reports more than the one failure.
    EmulatedUsbDevice& plug(const std::string& serial, int port) {
        SimConfig config;
        // 1 << 20 is 1,048,576 bytes, well above 0xA0004 (655,364); eraseMs of 0 keeps the erase
        // step from waiting.
        config.memorySize = 1 << 20;  // the version record lies at byte 0xA0004
        config.eraseMs = 0;
        EmulatedUsbDevice& unit = bus.plug(config, serial, port);
        EXPECT_TRUE(unit.ready());
        return unit;
    }

    // Declared first so it is destroyed last, after everything that might still talk to its units.
    EmulatedUsbBus bus;
    TempDir dir;
    std::string image;
    // Initialised from `dir`, which is declared above it and so is constructed first.
    std::string report = dir.file("units.jsonl");
    std::FILE* quiet = nullptr;
    // Passed to the line code as its stop request; it stays 0 here, so nothing interrupts a run.
    std::atomic<int> stop{0};
};

// The text listing comes in port order, but the JSON listing, run with "usb:1-2" in its options,
// has that unit first. Comparing the parsed arrays is order-sensitive, so that order is part of
// what is checked.
TEST_F(UsbLine, ListShowsEveryUnitWithItsSerialNumber) {
    plug("ZPQ00001", 1);
    plug("ZPQ00002", 2);
    TempDir out;
    std::FILE* text = std::fopen(out.file("text").c_str(), "w+");
    std::FILE* json = std::fopen(out.file("json").c_str(), "w+");
    EXPECT_EQ(runList({}, false, text, quiet), 0);
    EXPECT_EQ(runList({"usb:1-2", false, false}, true, json, quiet), 0);
    std::fclose(text);
    std::fclose(json);
    EXPECT_EQ(slurp(out.file("text")), "usb:1-1  ZPQ00001\nusb:1-2  ZPQ00002\n");
    EXPECT_EQ(nlohmann::json::parse(slurp(out.file("json"))),
              nlohmann::json::parse(R"([{"key":"usb:1-2","serial":"ZPQ00002"},{"key":"usb:1-1","serial":"ZPQ00001"}])"));
}

TEST_F(UsbLine, UpdateAllUpdatesFourUnitsThroughOneContext) {
    std::vector<EmulatedUsbDevice*> units;
    // Ports 1 to 4 give serials ZPQ00001 to ZPQ00004.
    for (int port = 1; port <= 4; ++port) units.push_back(&plug("ZPQ0000" + std::to_string(port), port));
    const std::weak_ptr<UsbSession> context = UsbSession::shared();  // every link's, while any lives
    const LineOutcome result = updateAll({image, false, report, true}, {}, stop, quiet, quiet);
    EXPECT_EQ(result, LineOutcome::allSucceeded);
    EXPECT_TRUE(context.expired());  // the links are gone, and with them the one session they shared
    const auto records = recordsIn(report);
    // One record per unit.
    ASSERT_EQ(records.size(), 4u);
    std::set<std::string> serials;
    for (const auto& record : records) {
        EXPECT_EQ(record["result"], "succeeded") << record.dump();
        serials.insert(record["serial"].get<std::string>());
    }
    // A set, so the records may come in any order.
    EXPECT_EQ(serials, (std::set<std::string>{"ZPQ00001", "ZPQ00002", "ZPQ00003", "ZPQ00004"}));
    for (EmulatedUsbDevice* unit : units) EXPECT_TRUE(imageInMemory(image, unit->model().memory()));
}

}  // namespace
}  // namespace Corvel::Testing
