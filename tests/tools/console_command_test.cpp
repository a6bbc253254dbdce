/*
 * Checks which argument lists parseCommandLine refuses. Each combination that would act on fewer
 * units than named, or drop an option, must select no run, give the usage exit code and print some
 * error text. Nearby valid combinations must select a run.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tools/console_command.h"

namespace Corvel {
namespace {

// Puts "zpq4810" in front as argv[0]. args is taken by value, so the caller's list stays
// unchanged. Only the error stream is handed back; standard output is discarded.
ConsoleCommand parse(std::vector<const char*> args, std::string& errors) {
    args.insert(args.begin(), "zpq4810");
    std::ostringstream out;
    std::ostringstream err;
    ConsoleCommand command = parseCommandLine(static_cast<int>(args.size()), args.data(), out, err);
    errors = err.str();
    return command;
}

// Runs that would act on fewer units than named, or drop an option silently, are refused before any traffic.
TEST(ConsoleCommand, CombinationsThatWouldIgnoreAUnitOrAnOptionAreUsageErrors) {
    // The --settle cases mark the range: non-numbers, infinity, huge or negative values and
    // anything past 3600 are refused. The accepted 0, 3600 and 0.25 below show that the range
    // includes both ends and allows fractions.
    const std::vector<std::vector<const char*>> refused{
        {"--device", "sim:/a", "--device", "sim:/b", "verify", "fw.hex"},
        {"--device", "sim:/a", "--device", "sim:/b", "erase"},
        {"--device", "sim:/a", "--device", "sim:/b", "list"},
        {"--device", "sim:/a", "update", "fw.hex", "--all"},
        {"--device", "sim:/a", "station", "fw.hex"},
        {"--trace", "update", "fw.hex", "--all"},
        {"--trace", "update", "fw.hex", "--report", "r.jsonl"},
        {"--trace", "--device", "sim:/a", "--device", "sim:/b", "update", "fw.hex"},
        {"--trace", "station", "fw.hex"},
        {"station", "fw.hex", "--settle", "nan"},
        {"station", "fw.hex", "--settle", "inf"},
        {"station", "fw.hex", "--settle", "1e300"},
        {"station", "fw.hex", "--settle", "-1"},
        {"station", "fw.hex", "--settle", "3600.5"},
    };
    for (const auto& args : refused) {
        std::string errors;
        const ConsoleCommand command = parse(args, errors);
        std::string line;
        // Joins the arguments into one line so that a failed expectation names the case that
        // broke.
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_EQ(command.run, ConsoleCommand::Run::nothing) << line;
        EXPECT_EQ(command.status, ExitCode::usage) << line;
        EXPECT_FALSE(errors.empty()) << line;
    }

    const std::vector<std::vector<const char*>> accepted{
        {"--device", "sim:/a", "--device", "sim:/b", "update", "fw.hex"},
        {"--device", "sim:/a", "verify", "fw.hex"},
        {"--trace", "--device", "sim:/a", "update", "fw.hex"},
        {"station", "fw.hex", "--settle", "0"},
        {"station", "fw.hex", "--settle", "3600"},
        {"station", "fw.hex", "--settle", "0.25"},
    };
    for (const auto& args : accepted) {
        std::string errors;
        // Only the first argument and the error text are printed on failure, so the case is found
        // by its errors.
        EXPECT_NE(parse(args, errors).run, ConsoleCommand::Run::nothing) << args.front() << errors;
    }
}

}  // namespace
}  // namespace Corvel
