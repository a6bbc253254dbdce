/*
 * Tests three parts of the unit-record code. recordLine turns a UnitRecord into one JSON line,
 * RecordFile appends such lines from several threads at once, and UnitBoard prints unit progress,
 * either as plain lines or as a redrawn terminal area. failedUnit builds one fully filled failed
 * record that the tests reuse and vary. Each test writes into a TempDir and reads the result back
 * with slurp or a stream.
 */
#include "station/unit_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "station/record_file.h"
#include "station/unit_board.h"
#include "temp_dir.h"

namespace Corvel::Testing {
namespace {

using namespace std::chrono;

// recordFor fills the image fields from the ImageFacts; every unit and failure field is then set,
// so each JSON key has a value to check.
UnitRecord failedUnit() {
    ImageFacts image;
    image.path = "/srv/fw/release.hex";
    image.size = 10593;
    image.crc32 = 0x05897A4F;
    image.version = "1.4.2";
    UnitRecord record = recordFor(image);
    record.key = "usb:1-2.3";
    record.serial = "ZPQ00042";
    record.start = system_clock::time_point(milliseconds(1797185000123));
    record.end = record.start + milliseconds(9765);  // the wall clock stepped a second meanwhile
    record.duration = milliseconds(8765);
    record.failedStep = "program";
    record.failedBlock = 2;
    record.failedAddress = 0x1000;
    record.lastStatus = "Firmware update failed !";
    return record;
}

TEST(UnitRecord, OneJsonLineWithEveryField) {
    const UnitRecord record = failedUnit();
    const std::string line = recordLine(record);
    // A record must be a single line, since the record file holds one record per line and an inner
    // newline would split it in two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["key"], "usb:1-2.3");
    EXPECT_EQ(json["serial"], "ZPQ00042");
    // The host is not set by the test, so only its presence is checked.
    EXPECT_FALSE(json["host"].get<std::string>().empty());
    EXPECT_EQ(json["image"], "/srv/fw/release.hex");
    EXPECT_EQ(json["image_size"], 10593);
    // The checksum is written as eight uppercase hex digits with no prefix, while failed_address
    // is written with 0x and eight digits.
    EXPECT_EQ(json["image_crc32"], "05897A4F");
    EXPECT_EQ(json["image_version"], "1.4.2");
    EXPECT_EQ(json["start"], "2026-12-13T18:03:20.123Z");
    // 18:03:20.123 plus 9765 ms gives 18:03:29.888, so end is taken from the field as stored.
    EXPECT_EQ(json["end"], "2026-12-13T18:03:29.888Z");
    EXPECT_EQ(json["duration_ms"], 8765);  // as measured, not end minus start
    EXPECT_EQ(json["result"], "failed");
    EXPECT_EQ(json["failed_step"], "program");
    EXPECT_EQ(json["failed_block"], 2);
    EXPECT_EQ(json["failed_address"], "0x00001000");
    EXPECT_EQ(json["last_status"], "Firmware update failed !");

    UnitRecord good = record;
    good.succeeded = true;
    good.serial.clear();
    good.failedStep.clear();
    // failed_address is expected to be null even though failedAddress is left at 0x1000 here; the
    // empty strings and the -1 block also become null.
    good.failedBlock = -1;
    good.lastStatus = std::string("bad \xFF byte");  // not UTF-8: the line is still written
    const auto goodJson = nlohmann::json::parse(recordLine(good));
    EXPECT_EQ(goodJson["result"], "succeeded");
    for (const char* empty : {"serial", "failed_step", "failed_block", "failed_address"})
        EXPECT_TRUE(goodJson[empty].is_null()) << empty;
    // Only the valid prefix is compared, which leaves the test open to however the 0xFF byte is
    // rendered.
    EXPECT_NE(goodJson["last_status"].get<std::string>().find("bad "), std::string::npos);
}

TEST(RecordFile, AppendsWholeLinesFromManyThreads) {
    TempDir dir;
    const std::string path = dir.file("units.jsonl");
    // The line written before open must still be first afterwards, so open must append rather than
    // truncate.
    std::ofstream(path) << "{\"earlier\":true}\n";  // a file of an earlier shift is kept
    RecordFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << error;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The file is shared by reference across threads, while each thread keeps its own error
        // string.
        threads.emplace_back([&file, t] {
            UnitRecord record = failedUnit();
            record.lastStatus = std::string(3000, static_cast<char>('a' + t));  // longer than a pipe's atom
            for (int i = 0; i < 20; ++i) {
                std::string threadError;
                EXPECT_TRUE(file.append(record, threadError)) << threadError;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        const auto json = nlohmann::json::parse(line);  // throws on a torn line
        // The first line is the earlier record, which has no last_status.
        if (lines > 0) {
            EXPECT_EQ(json["last_status"].get<std::string>().size(), 3000u);
        }
        ++lines;
    }
    // The earlier line plus 6 threads times 20 appends gives 121 lines.
    EXPECT_EQ(lines, 1 + 6 * 20);

    RecordFile refused;
    // A missing directory makes open fail, and the error names the path.
    EXPECT_FALSE(refused.open(dir.file("no/such/dir/units.jsonl"), error));
    EXPECT_NE(error.find("no/such/dir"), std::string::npos);
}

TEST(UnitBoard, PlainLinesCarryTheUnitAndTheSummaryGoesToResults) {
    TempDir dir;
    std::FILE* progress = std::fopen(dir.file("progress").c_str(), "w+b");
    std::FILE* results = std::fopen(dir.file("results").c_str(), "w+b");
    ASSERT_TRUE(progress && results);
    // With false as the second argument, as here, status and message calls come out as plain "key:
    // text" lines with no redraw.
    UnitBoard board(progress, false, false, true);
    // add returns the slot that the later status, message and ended calls take.
    const int a = board.add("sim:/a");
    const int b = board.add("sim:/b");
    board.status(a, "ZPQ-4810 Connected");
    board.status(b, "Firmware update failed !");
    board.message(b, "Error", "Firmware update failed !");
    // ended writes no progress line; the failure shows only in the summary written to results.
    board.ended(b, false);
    UnitRecord record = failedUnit();
    record.key = "sim:/b";
    // summary writes a table header and one row per record. The 8765 ms duration appears as 8.8 s.
    board.summary({record}, results);
    std::fclose(progress);
    std::fclose(results);
    EXPECT_EQ(slurp(dir.file("progress")),
              "sim:/a: ZPQ-4810 Connected\nsim:/b: Firmware update failed !\nsim:/b: Error: Firmware update failed !\n");
    EXPECT_EQ(slurp(dir.file("results")),
              "UNIT    RESULT     FAILED STEP  TIME\nsim:/b  failed     program      8.8 s\n");
}

// An all-day station: a unit that ended is printed once, above the live area, which keeps only the running
// units and the totals, so the redraw never climbs past a screen.
TEST(UnitBoard, OnATerminalEndedUnitsLeaveTheLiveAreaForGood) {
    TempDir dir;
    std::FILE* screen = std::fopen(dir.file("screen").c_str(), "w+b");
    ASSERT_TRUE(screen);
    // A true second argument gives the redrawn terminal output checked below.
    UnitBoard board(screen, true, false, true);
    std::vector<int> slots;
    // Adding a unit and then ending the one before it keeps at most two units live at any time.
    for (int i = 0; i < 40; ++i) {
        slots.push_back(board.add("sim:/u" + std::to_string(i)));
        if (i >= 1) board.ended(slots[static_cast<std::size_t>(i - 1)], true);
    }
    // flush is needed so the last state of the live area reaches the file before it is closed.
    board.flush();
    std::fclose(screen);
    const std::string text = slurp(dir.file("screen"));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (int i = 0; i < 39; ++i) {
        // The trailing space keeps u1 from matching the lines of u10 to u19.
        const std::string key = "sim:/u" + std::to_string(i) + " ";
        const auto done = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(key) != std::string::npos && line.find("done") != std::string::npos;
        });
        EXPECT_EQ(done, 1) << key;
    }
    // At most two units ran at once: with the totals, the cursor never climbs more than three lines.
    EXPECT_EQ(text.find("\033[4A"), std::string::npos);
    // ESC[nA moves the cursor up n lines; 3 lines is two running units plus the totals line.
    EXPECT_NE(text.find("\033[3A"), std::string::npos);
    // Only u39 was never ended, giving 1 in progress and 39 done.
    EXPECT_NE(text.find("in progress 1   done 39   failed 0   units 40"), std::string::npos);
}

}  // namespace
}  // namespace Corvel::Testing
