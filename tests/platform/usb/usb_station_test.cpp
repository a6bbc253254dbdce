// The station on an emulated USB bus: units arriving while others are updated, units that reset after their
// finishing request, units pulled out mid-programming, serial numbers read once per arrival.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "emulated_usb_bus.h"
#include "image_in_memory.h"
#include "link/protocol_words.h"
#include "station/station.h"
#include "temp_dir.h"
#include "two_source_release.h"

namespace Corvel::Testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Under a sanitizer every request costs several times its time, and an arrival's few hundred: there the tests
// show which path an arrival takes (with the rescan switched off, only its hotplug event can find it), not
// how fast it is.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The whole lines of the record file; the station may be writing the next one.
std::vector<nlohmann::json> recordsIn(const std::string& path) {
    std::vector<nlohmann::json> records;
    const std::string text = slurp(path);
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
    for (const auto until = Clock::now() + limit; !condition();) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool hasBegun(const EmulatedUsbDevice& unit) {
    return unit.firstOutAt() != Clock::time_point{};
}

std::uint64_t programRequests(EmulatedUsbDevice& unit) {
    const SimCounters counters = unit.model().counters();
    const auto found = counters.byCommand.find(cmdProgram);
    return found == counters.byCommand.end() ? 0 : found->second;
}

// `station` run in-process on its own thread, against units on an emulated bus.
class UsbStation : public ::testing::Test {
protected:
    void SetUp() override {
        const char* preload = std::getenv("LD_PRELOAD");
        if (!preload || !std::strstr(preload, "umockdev")) GTEST_SKIP() << "run under umockdev-wrapper";
        ::unsetenv("ZPQ4810_SIM");
        ::unsetenv("ZPQ4810_USB_ID");
        image = buildTwoSourceRelease(dir);
        ASSERT_FALSE(image.empty());
        quiet = std::fopen("/dev/null", "w");
    }
    void TearDown() override {
        if (station.joinable()) {
            stop = SIGTERM;
            station.join();
        }
        if (quiet) std::fclose(quiet);
    }
    void startStation(StationSetup setup) {
        setup.line = {image, false, report, true};
        station = std::thread([this, setup] {
            outcome = runStation(setup, stop, quiet, quiet);
            ended = true;
        });
    }
    // Waits for the station to end of itself, at most about 10 s.
    LineOutcome finish() {
        if (!waitFor([this] { return ended.load(); }, 10s)) stop = SIGTERM;
        station.join();
        return outcome;
    }
    EmulatedUsbDevice& plug(const std::string& serial, int port, std::int32_t eraseMs = 0,
                            const std::string& fault = {}) {
        SimConfig config;
        config.memorySize = 1 << 20;  // the version record lies at byte 0xA0004
        config.eraseMs = eraseMs;
        if (!fault.empty()) {
            std::string error;
            EXPECT_TRUE(parseFault(fault, config.faults.emplace_back(), error)) << error;
        }
        EmulatedUsbDevice& unit = bus.plug(config, serial, port);
        EXPECT_TRUE(unit.ready());
        return unit;
    }
    bool waitForRecords(std::size_t count, std::chrono::milliseconds limit = 20s) {
        return waitFor([&] { return recordsIn(report).size() >= count; }, limit);
    }

    EmulatedUsbBus bus;  // outlives the station: its units answer until every libusb handle is closed
    TempDir dir;
    std::string image;
    std::string report = dir.file("units.jsonl");
    std::FILE* quiet = nullptr;
    std::atomic<int> stop{0};
    std::atomic<bool> ended{false};
    LineOutcome outcome = LineOutcome::interrupted;  // the station's thread's until `ended`
    std::thread station;
};

struct ArrivalCase {
    const char* name;
    bool hotplug;
    std::chrono::milliseconds rescanEvery;
    std::chrono::milliseconds bound;  // from arrival to the update-mode request; zero for none
};

void PrintTo(const ArrivalCase& arrivals, std::ostream* out) {
    *out << arrivals.name;
}

class UsbStationArrivals : public UsbStation, public ::testing::WithParamInterface<ArrivalCase> {};

// One unit is there when the station starts; two more arrive, each while the one before is being updated
// (each erase lasts a second). Every unit is updated once, its serial number read when it came and never
// while it was updated, although every arrival makes the station look at the bus again.
TEST_P(UsbStationArrivals, UnitsArrivingWhileOthersAreUpdatedAreEachUpdatedOnce) {
    const ArrivalCase& arrivals = GetParam();
    std::vector<EmulatedUsbDevice*> units{&plug("ZPQ00001", 1, 1000)};
    StationSetup setup;
    setup.count = 3;
    setup.hotplug = arrivals.hotplug;
    setup.rescanEvery = arrivals.rescanEvery;
    startStation(setup);
    for (int port = 1; port <= 3; ++port) {
        if (port > 1) units.push_back(&plug("ZPQ0000" + std::to_string(port), port, 1000));
        ASSERT_TRUE(waitFor([&] { return hasBegun(*units.back()); }, 10s))
            << "unit " << port << " not updated";
    }
    ASSERT_TRUE(waitForRecords(3));
    EXPECT_EQ(finish(), LineOutcome::allSucceeded);

    std::set<std::pair<std::string, std::string>> recorded;
    for (const auto& record : recordsIn(report)) {
        EXPECT_EQ(record["result"], "succeeded") << record.dump();
        recorded.emplace(record["key"].get<std::string>(), record["serial"].get<std::string>());
    }
    EXPECT_EQ(recorded, (std::set<std::pair<std::string, std::string>>{
                            {"usb:1-1", "ZPQ00001"}, {"usb:1-2", "ZPQ00002"}, {"usb:1-3", "ZPQ00003"}}));
    for (std::size_t i = 0; i < units.size(); ++i) {
        EmulatedUsbDevice& unit = *units[i];
        SCOPED_TRACE("unit " + std::to_string(i + 1));
        EXPECT_TRUE(imageInMemory(image, unit.model().memory()));
        EXPECT_EQ(unit.model().counters().finishedUpdates, 1u);
        EXPECT_GT(unit.stringRequests(), 0);
        EXPECT_EQ(unit.stringRequestsAfterFirstOut(), 0);
        if (i == 0) continue;
        EXPECT_LT(unit.firstOutAt(), units[i - 1]->lastOutAt()) << "it began after the one before had ended";
        const auto noticed =
            std::chrono::duration_cast<std::chrono::milliseconds>(unit.firstOutAt() - unit.pluggedAt());
        if (arrivals.bound > 0ms) {
            EXPECT_LT(noticed, arrivals.bound);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, UsbStationArrivals,
                         ::testing::Values(
                             // The rescan is as good as off: only the hotplug event can find a unit.
                             ArrivalCase{"hotplug", true, std::chrono::hours(1), sanitized ? 0ms : 200ms},
                             // As where libusb has no hotplug events: the rescan alone.
                             ArrivalCase{"rescan", false, 500ms, 1000ms}),
                         [](const ::testing::TestParamInfo<ArrivalCase>& info) {
                             return std::string(info.param.name);
                         });

struct ResetCase {
    const char* name;
    const char* serialBack;  // what its serial number reads when it is back; empty: nothing can be read
};

void PrintTo(const ResetCase& reset, std::ostream* out) {
    *out << reset.name;
}

class UsbStationResets : public UsbStation, public ::testing::WithParamInterface<ResetCase> {};

// After its finishing request a unit resets: it leaves the bus and comes back on its port within the settle
// time, with its serial number or without one that can be read. Either way it is the unit that succeeded and
// is not updated again; the unit put in its place after it, with another serial number, is new and updated.
TEST_P(UsbStationResets, AUnitBackFromItsResetIsNotUpdatedAgainButAnotherInItsPlaceIs) {
    const std::string serialBack = GetParam().serialBack;
    EmulatedUsbDevice& first = plug("ZPQ00001", 1);
    StationSetup setup;
    setup.count = 2;
    startStation(setup);
    ASSERT_TRUE(waitForRecords(1));
    first.unplug();
    std::this_thread::sleep_for(200ms);  // off the bus about as long as a real reset keeps it
    EmulatedUsbDevice& back = plug(serialBack, 1);
    if (!serialBack.empty()) {
        ASSERT_TRUE(waitFor([&] { return back.serialReads() > 0; }, 5s)) << "its arrival was not seen";
    } else {
        std::this_thread::sleep_for(300ms);  // no read to wait for; arrivals are seen in tens of milliseconds
    }
    back.unplug();
    EmulatedUsbDevice& next = plug("ZPQ00002", 1);
    ASSERT_TRUE(waitForRecords(2, 5s)) << "the unit after it was taken for the one that had succeeded";
    EXPECT_EQ(finish(), LineOutcome::allSucceeded);

    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["serial"], "ZPQ00001");
    EXPECT_EQ(records[1]["serial"], "ZPQ00002");
    for (const auto& record : records) {
        EXPECT_EQ(record["key"], "usb:1-1");
        EXPECT_EQ(record["result"], "succeeded") << record.dump();
    }
    EXPECT_TRUE(back.outTransfers().empty());
    EXPECT_EQ(next.stringRequestsAfterFirstOut(), 0);
    EXPECT_TRUE(imageInMemory(image, next.model().memory()));
}

INSTANTIATE_TEST_SUITE_P(Back, UsbStationResets,
                         ::testing::Values(ResetCase{"withItsSerial", "ZPQ00001"}, ResetCase{"unread", ""}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// A unit pulled out while the host waits for the answer to a program request: its record says "failed" at
// that request within a second, not when the wait would have run out, and its place is free at once, so the
// unit put back there is updated.
TEST_F(UsbStation, AUnitPulledOutWhileProgrammedIsRecordedAtOnceAndItsPlaceIsFree) {
    EmulatedUsbDevice& pulled = plug("ZPQ00001", 1, 0, "program:3:drop");
    StationSetup setup;
    setup.count = 2;
    startStation(setup);
    ASSERT_TRUE(waitFor([&] { return programRequests(pulled) >= 3; }, 10s));
    const Clock::time_point pulledAt = Clock::now();
    pulled.unplug();
    ASSERT_TRUE(waitForRecords(1, 5s));
    EXPECT_LT(Clock::now() - pulledAt, 1s);
    const auto failed = recordsIn(report)[0];
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_EQ(failed["failed_step"], "program");
    EXPECT_EQ(failed["failed_block"], 2);
    EXPECT_EQ(failed["serial"], "ZPQ00001");

    EmulatedUsbDevice& again = plug("ZPQ00001", 1);
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(finish(), LineOutcome::someFailed);
    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["result"], "succeeded") << records[1].dump();
    EXPECT_EQ(records[1]["key"], "usb:1-1");
    EXPECT_TRUE(imageInMemory(image, again.model().memory()));
}

}  // namespace
}  // namespace Corvel::Testing
