#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

#include "child_process.h"
#include "image_in_memory.h"
#include "temp_dir.h"
#include "two_source_release.h"

namespace Corvel::Testing {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// A record's "2026-12-13T18:03:20.123Z" as a time point.
std::chrono::system_clock::time_point utc(const std::string& text) {
    std::tm t{};
    int millis = 0;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec, &millis);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(::timegm(&t)) + std::chrono::milliseconds(millis);
}

std::vector<nlohmann::json> recordsIn(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(slurp(path));
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

// zpq4810's many-unit commands against several zpq4810-sim processes, one per place.
class Line : public ::testing::Test {
protected:
    void SetUp() override {
        image = buildTwoSourceRelease(dir);
        ASSERT_FALSE(image.empty());
    }
    std::string place(const std::string& name) const { return dir.file(name + ".sock"); }
    void startSim(const std::string& name, Strings extra = {}, const std::string& eraseMs = "100") {
        Strings argv{SIM_PATH, "--socket", place(name), "--erase-ms", eraseMs, "--dump", dir.file(name + ".bin")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        sims[name] = std::make_unique<ChildProcess>(argv, Env{}, dir.file(name + "-sim"));
        ASSERT_TRUE(waitForFile(place(name)));
    }
    // Stops a simulator: its memory, and its closing summary.
    std::pair<std::vector<std::uint8_t>, std::string> stopSim(const std::string& name) {
        sims[name]->signal(SIGTERM);
        const ProgramOutput output = sims[name]->wait();
        sims.erase(name);
        return {readBytes(dir.file(name + ".bin")), output.err};
    }
    Env environment(const Strings& names) const {
        std::string paths;
        for (const auto& name : names) paths += (paths.empty() ? "" : ":") + place(name);
        return {{"ZPQ4810_SIM", paths}, {"ZPQ4810_USB_ID", "ffff:fffe"}};
    }
    ProgramOutput console(Strings args, const Strings& names) {
        args.insert(args.begin(), CONSOLE_PATH);
        return runProgram(args, environment(names), dir.file("console"));
    }
    std::unique_ptr<ChildProcess> startStation(Strings args, const Strings& names) {
        args.insert(args.begin(), {CONSOLE_PATH, "station", image, "--report", report});
        return std::make_unique<ChildProcess>(args, environment(names), dir.file("station"));
    }
    // Waits until the record file holds `count` lines, at most about `limit`.
    bool waitForRecords(std::size_t count, std::chrono::milliseconds limit = 20s) {
        for (auto waited = 0ms; waited < limit; waited += 20ms) {
            if (recordsIn(report).size() >= count) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until the simulator `name` started with --log has logged `text`, at most about 10 s.
    bool waitForLog(const std::string& name, const std::string& text) {
        for (int i = 0; i < 1000; ++i) {
            if (slurp(dir.file(name + "-sim.err")).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // A unit pulled out: its simulator killed, its socket gone.
    void pullSim(const std::string& name) {
        sims[name]->signal(SIGKILL);
        sims[name]->wait();
        sims.erase(name);
        std::filesystem::remove(place(name));
    }
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    TempDir dir;
    std::string image;
    std::string report = dir.file("units.jsonl");
    std::map<std::string, std::unique_ptr<ChildProcess>> sims;
};

TEST_F(Line, UpdateAllUpdatesEveryUnitAndAFaultFailsOnlyItsOwn) {
    const Strings units{"u1", "u2", "u3", "u4"};
    for (const auto& name : units) startSim(name);
    const ProgramOutput good = console({"update", image, "--all"}, units);
    EXPECT_EQ(good.status, 0) << good.err;
    for (const auto& name : units) {
        EXPECT_NE(good.out.find("sim:" + place(name) + "  succeeded"), std::string::npos) << good.out;
        EXPECT_NE(good.err.find("sim:" + place(name) + ": Firmware erased\n"), std::string::npos) << good.err;
        EXPECT_TRUE(imageInMemory(image, stopSim(name).first)) << name;
    }

    for (const auto& name : units) startSim(name, name == "u3" ? Strings{"--fault", "program:2:error"} : Strings{});
    const ProgramOutput faulty = console({"update", image, "--all", "--report", report}, units);
    EXPECT_EQ(faulty.status, 1) << faulty.err;
    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 4u);
    for (const auto& record : records) {
        const bool isU3 = record["key"] == "sim:" + place("u3");
        EXPECT_EQ(record["result"], isU3 ? "failed" : "succeeded") << record.dump();
        EXPECT_EQ(record["image_version"], "2.1.7");
        if (isU3) {
            EXPECT_EQ(record["failed_step"], "program");
            EXPECT_EQ(record["failed_block"], 1);
            EXPECT_EQ(record["last_status"], "Firmware update failed !");
        }
    }
    for (const auto& name : units) {
        const auto [memory, summary] = stopSim(name);
        EXPECT_EQ(imageInMemory(image, memory), name != "u3") << name;
    }
}

TEST_F(Line, UpdateAllWithoutUnitsOrWithAnUnknownOneExitsThree) {
    EXPECT_EQ(console({"update", image, "--all"}, {"none"}).status, 3);
    startSim("u1");
    const ProgramOutput unknown = console({"--device", "sim:/nowhere", "--device", "sim:" + place("u1"), "update", image}, {"u1"});
    EXPECT_EQ(unknown.status, 3) << unknown.err;
    EXPECT_NE(unknown.err.find("sim:/nowhere"), std::string::npos) << unknown.err;
    EXPECT_NE(stopSim("u1").second.find(": 0 requests"), std::string::npos);
}

TEST_F(Line, StationUpdatesEachUnitOnceAsItAppears) {
    auto station = startStation({"--count", "3", "--settle", "0.2"}, {"a", "b"});
    std::this_thread::sleep_for(1s);  // the station is watching
    startSim("a");
    const auto arrived = std::chrono::system_clock::now();
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_LT(utc(recordsIn(report)[0]["start"]) - arrived, 1s);  // seen within a second
    startSim("b");
    ASSERT_TRUE(waitForRecords(2));
    // The unit on b is taken away; after more than a rescan and the settle time another takes its place.
    stopSim("b");
    std::this_thread::sleep_for(1200ms);
    startSim("b");
    ASSERT_TRUE(waitForRecords(3));
    const ProgramOutput output = station->wait();
    EXPECT_EQ(output.status, 0) << output.err;

    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 3u);
    const Strings keys{records[0]["key"], records[1]["key"], records[2]["key"]};
    EXPECT_EQ(keys, (Strings{"sim:" + place("a"), "sim:" + place("b"), "sim:" + place("b")}));
    for (const auto& record : records) EXPECT_EQ(record["result"], "succeeded") << record.dump();
    // a stayed attached all along: updated exactly once.
    const auto [memory, summary] = stopSim("a");
    EXPECT_NE(summary.find(" 1 finished updates"), std::string::npos) << summary;
    EXPECT_TRUE(imageInMemory(image, memory));
    EXPECT_TRUE(imageInMemory(image, stopSim("b").first));
}

TEST_F(Line, InterruptedStationStopsAtARequestBoundaryAndRecordsTheUnitAsFailed) {
    auto station = startStation({}, {"slow"});
    startSim("slow", {"--log"}, "20000");
    // Wait for the erase request: the unit is then waiting on its erase.
    for (int i = 0; i < 1000 && slurp(dir.file("slow-sim.err")).find(" erase size 0") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(slurp(dir.file("slow-sim.err")).find(" erase size 0"), std::string::npos);
    const auto interruptedAt = std::chrono::steady_clock::now();
    station->signal(SIGINT);
    const ProgramOutput output = station->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - interruptedAt, 2s);
    EXPECT_EQ(output.status, 130) << output.err;
    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_EQ(records[0]["failed_step"], "erase");
    EXPECT_NE(output.out.find("failed     erase"), std::string::npos) << output.out;
    const std::string deviceLog = stopSim("slow").second;
    EXPECT_EQ(deviceLog.find(" program size "), std::string::npos) << deviceLog;
}

TEST_F(Line, ARecordSurvivesTheProcessKilledRightAfterItsUnitEnded) {
    auto station = startStation({"--count", "2"}, {"only"});
    startSim("only");
    ASSERT_TRUE(waitForRecords(1));
    station->signal(SIGKILL);
    station->wait();
    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "succeeded");
    EXPECT_EQ(records[0]["key"], "sim:" + place("only"));
}

// Two controllers on one device would erase it twice and record it twice, one "failed": one unit, however
// often and however it is named, has one controller, in update --all and in a station alike.
TEST_F(Line, OneUnitNamedSeveralWaysIsUpdatedOnceByOneController) {
    startSim("u", {"--log"});
    std::filesystem::create_symlink(place("u"), dir.file("link.sock"));
    const std::string spellings =
        place("u") + ":" + place("u") + ":" + dir.file("link.sock") + ":" + dir.path().string() + "/./u.sock";
    const Env env{{"ZPQ4810_SIM", spellings}, {"ZPQ4810_USB_ID", "ffff:fffe"}};
    const ProgramOutput all = runProgram({CONSOLE_PATH, "update", image, "--all", "--verify", "--report", report},
                                         env, dir.file("all"));
    EXPECT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(recordsIn(report).size(), 1u);
    EXPECT_EQ(occurrences(slurp(dir.file("u-sim.err")), "sim: update mode"), 1u);

    ChildProcess station({CONSOLE_PATH, "station", image, "--report", report}, env, dir.file("station"));
    ASSERT_TRUE(waitForRecords(2));
    std::this_thread::sleep_for(1500ms);  // three rescans: no other controller starts on the unit
    station.signal(SIGTERM);
    const ProgramOutput stopped = station.wait();
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    EXPECT_EQ(recordsIn(report).size(), 2u);
    const auto [memory, log] = stopSim("u");
    EXPECT_EQ(occurrences(log, "sim: update mode"), 2u) << log;
    EXPECT_EQ(occurrences(log, " erase size 0"), 2u) << log;
}

// A dropped SSH session or a kill stops a run over many units as Ctrl-C does: each unit recorded, the summary.
TEST_F(Line, UpdateAllStopsGentlyOnAHangUp) {
    startSim("slow", {"--log"}, "20000");
    ChildProcess run({CONSOLE_PATH, "update", image, "--all", "--report", report}, environment({"slow"}),
                     dir.file("all"));
    ASSERT_TRUE(waitForLog("slow", " erase size 0"));
    const auto stoppedAt = std::chrono::steady_clock::now();
    run.signal(SIGHUP);
    const ProgramOutput output = run.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2s);
    EXPECT_EQ(output.status, 128 + SIGHUP) << output.err;
    const auto records = recordsIn(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_EQ(records[0]["failed_step"], "erase");
    EXPECT_NE(output.out.find("failed     erase"), std::string::npos) << output.out;
}

// A record is a whole line or nothing: a torn last line is ended before the next record, and a record the
// disk will not take leaves the file as it was and the run not "succeeded".
TEST_F(Line, RecordsAreWholeLinesAndALostOneFailsTheRun) {
    startSim("u");
    {
        std::ofstream torn(report, std::ios::binary);
        torn << "{\"earlier\":true}\n{\"cut\":";  // an earlier run killed in the middle of a line
    }
    ProgramOutput run = console({"update", image, "--all", "--report", report}, {"u"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string afterTorn = slurp(report);
    EXPECT_NE(afterTorn.find("{\"cut\":\n{\"key\""), std::string::npos) << afterTorn;

    // A full disk: the file may not grow by a whole record.
    std::string earlier;
    while (earlier.size() < 65536) earlier += "{\"earlier\":true}\n";
    std::ofstream(report, std::ios::binary | std::ios::trunc) << earlier;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = earlier.size() + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ChildProcess full({CONSOLE_PATH, "update", image, "--all", "--report", report}, environment({"u"}),
                      dir.file("full"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    run = full.wait();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the record of sim:" + place("u") + " was not kept"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(report), earlier);
}

// A report that cannot be opened ends the run before any unit is touched, whatever the reason.
TEST_F(Line, AReportThatCannotBeOpenedSendsNothing) {
    startSim("u");
    std::filesystem::create_symlink(dir.file("loop"), dir.file("loop"));
    std::ofstream(dir.file("plain")) << "x";
    for (const std::string& path : {dir.file("loop") + "/r.jsonl", dir.file(std::string(300, 'n') + ".jsonl"),
                                    dir.file("plain") + "/r.jsonl"}) {
        const ProgramOutput run = console({"update", image, "--all", "--report", path}, {"u"});
        EXPECT_EQ(run.status, 2) << path << run.err;
        EXPECT_NE(run.err.find("cannot keep unit records"), std::string::npos) << run.err;
    }
    EXPECT_NE(stopSim("u").second.find(": 0 requests"), std::string::npos);
}

// A unit pulled out during its erase is recorded at once, and its place is free for the next unit.
TEST_F(Line, APulledUnitIsRecordedAtOnceAndItsPlaceIsFree) {
    ChildProcess station({CONSOLE_PATH, "station", image, "--report", report, "--count", "2"},
                         environment({"p"}), dir.file("station"));
    startSim("p", {"--log"}, "20000");
    ASSERT_TRUE(waitForLog("p", " erase size 0"));
    const auto pulledAt = std::chrono::steady_clock::now();
    pullSim("p");
    ASSERT_TRUE(waitForRecords(1, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - pulledAt, 5s);
    EXPECT_EQ(recordsIn(report)[0]["result"], "failed");
    EXPECT_EQ(recordsIn(report)[0]["failed_step"], "erase");

    startSim("p");
    ASSERT_TRUE(waitForRecords(2));
    const ProgramOutput output = station.wait();
    EXPECT_EQ(output.status, 1) << output.err;  // one of the two units failed
    EXPECT_EQ(recordsIn(report)[1]["result"], "succeeded");
    EXPECT_TRUE(imageInMemory(image, stopSim("p").first));
}

}  // namespace
}  // namespace Corvel::Testing
