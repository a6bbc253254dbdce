/*
 * Parses the zpq4810 command line with CLI11 into a `ConsoleCommand`, without running anything.
 * Global options, and at most one subcommand with its image and flags, are written straight into
 * the command's fields. After parsing, repeated `--device` names are merged by canonical key, and
 * contradictory combinations end with the usage status. The chosen subcommand then sets `run`;
 * `--version` takes precedence over all of them. A parse error, `--help` or a missing command
 * leave `run` at nothing, with `status` telling the caller how to exit.
 */
#include "tools/console_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>

#include "platform/simlink/sim_entries.h"

namespace Corvel {
namespace {

// Attached to the help output by `app.footer` below; it is text only and drives nothing in the
// parser.
constexpr const char* footer = R"(Environment:
  ZPQ4810_SIM     socket paths of device simulators, or tcp:HOST:PORT entries, separated by ':'; listed
                  first in the device table;
                  a station watches them: a socket that appears there is a unit arriving
  ZPQ4810_USB_ID  USB id of the device as vvvv:pppp in hexadecimal (default 1209:4810)

Exit status:
  0   done: built, updated (and verified), verified, erased, listed; every unit succeeded
  1   the device refused or did not answer; a unit failed or its record could not be kept; a build had
      a problem
  2   the image file could not be read or cannot be flashed, or the record file could not be opened
      (nothing was sent to any device)
  3   no device could be opened
  64  the command line (or ZPQ4810_USB_ID) was not understood
  130 interrupted by Ctrl-C (SIGINT); 128 + the signal for SIGTERM and SIGHUP

The outcome is the exit status and the result lines on standard output (update, verify, erase: one line
naming the unit and its outcome; many units: a summary table). Status texts, progress and error boxes
("Caption: text") on standard error are progress only.)";

// A settle time the station can hold as a duration: nan, inf and huge numbers would overflow its cast.
const CLI::Validator finiteSeconds(
    [](std::string& text) -> std::string {
        // Refuses text that does not parse as a number, nan and inf, negatives, and values above
        // 3600. For example, "1e9" parses but is refused by the upper bound. An empty return
        // string tells CLI11 the value is accepted.
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0 || value > 3600)
            return "must be a number of seconds from 0 to 3600";
        return {};
    },
    "0..3600");

// Combinations that would act on fewer units than named, or ignore an option: refused before any traffic.
std::string unsupportedCombination(const ConsoleCommand& command, bool update, bool station) {
    // Only update can act on several units, so any other command given two distinct devices is
    // refused. The check runs after duplicates are merged, so the same device named twice passes.
    if (command.devices.size() > 1 && !update)
        return "several --device are taken by update only; run the command once per unit";
    // Picks the message by which option clashes: station when both apply, since station is tested
    // first.
    if (!command.devices.empty() && (station || command.allUnits))
        return station ? "station takes every unit that appears; --device cannot narrow it"
                       : "--all and --device contradict each other: name the units, or take them all";
    // The update condition matches the `manyUnits` test in `parseCommandLine`, so trace is refused
    // on exactly the update runs that would go to `Run::updateUnits`.
    if (command.options.trace && (station || (update && (command.allUnits || command.devices.size() > 1 ||
                                                         !command.report.empty()))))
        return "--trace follows one unit: use it without --all, --report, station or several --device";
    return {};
}

}  // namespace

ConsoleCommand parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    ConsoleCommand command;
    CLI::App app{"zpq4810: builds ZPQ-4810 firmware images and updates, verifies and erases the device."};
    app.footer(footer);
    // Zero or one subcommand: none is allowed so that `--version` can stand alone, and a second
    // subcommand is a parse error.
    app.require_subcommand(0, 1);
    // Lets the global options (`--device`, `--trace`, `--quiet`) appear after a subcommand's name
    // and be taken by the main app.
    app.fallthrough();

    app.add_option("--device", command.devices,
                   "Use this device of the table (see list) instead of the first; for update, repeat it to\n"
                   "update several units at once");
    app.add_flag("--trace", command.options.trace, "Print every frame sent and received on standard error");
    app.add_flag("--quiet", command.options.quiet, "Print only failures");
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Print the version and exit");

    auto* build = app.add_subcommand("build", "Build the image each release description (INI) describes");
    build->add_option("DESC.ini", command.descriptions, "Release descriptions")->required();

    auto* info =
        app.add_subcommand("info", "Print the records of an image: addresses, sizes, CRC-32, version");
    info->add_option("IMAGE", command.image, "Image file")->required();
    info->add_flag("--json", command.json, "Print one JSON object");

    auto* list = app.add_subcommand(
        "list", "Print the attached units with their serial numbers, the one an update would use first");
    list->add_flag("--json", command.json, "Print one JSON array");

    auto* update =
        app.add_subcommand("update", "Update the device with IMAGE, as the window's Update button does");
    update->add_option("IMAGE", command.image, "Image file")->required();
    update->add_flag("--verify", command.verifyAfter, "Verify the device against IMAGE afterwards");
    update->add_flag("--all", command.allUnits, "Update every device of the table at once, each on its own link");
    update->add_option("--report", command.report,
                       "Append one JSON line per unit to FILE, on disk as soon as the unit ends");

    auto* station = app.add_subcommand(
        "station", "Wait for units and update each one once as it is attached, until interrupted (Ctrl-C)");
    station->add_option("IMAGE", command.image, "Image file")->required();
    station->add_flag("--verify", command.verifyAfter, "Verify each unit against IMAGE after its update");
    station->add_option("--report", command.report,
                        "Append one JSON line per unit to FILE, on disk as soon as the unit ends");
    // `PositiveNumber` refuses 0 here, so the 0 meaning no end only comes from leaving `--count`
    // out.
    station->add_option("--count", command.count, "End after N units, exit 0 when all of them succeeded")
        ->check(CLI::PositiveNumber);
    // `capture_default_str` shows the initial 5 seconds in the help.
    station->add_option("--settle", command.settleSeconds,
                        "A unit back on its place this many seconds after its success is the same unit")
        ->capture_default_str()
        ->check(finiteSeconds);

    auto* verify = app.add_subcommand("verify", "Connect, then compare the device's memory with IMAGE");
    verify->add_option("IMAGE", command.image, "Image file")->required();

    auto* erase = app.add_subcommand("erase", "Connect, then erase the device's program memory");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // `app.exit` prints the help or the error message to the given streams. Its 0 (as for
        // `--help`) becomes ok; any other status becomes the usage status. `run` stays nothing
        // either way.
        const int status = app.exit(error, out, err);
        command.status = status == 0 ? ExitCode::ok : ExitCode::usage;
        return command;
    }
    // One spelling per unit: a unit named twice, or through a link, is one unit with one controller.
    std::vector<std::string> named;
    // Keeps each unit's first spelling position: devices "a", "b", "a" that canonicalise to
    // distinct keys a and b become [a, b]. The stored names are the canonical keys, not what was
    // typed.
    for (const auto& device : command.devices) {
        const std::string key = canonicalDeviceKey(device);
        if (std::find(named.begin(), named.end(), key) == named.end()) named.push_back(key);
    }
    command.devices = std::move(named);
    if (!command.devices.empty()) command.options.device = command.devices.front();
    // Checked before any command is chosen, so a refused combination never reaches `run`.
    if (const std::string refused = unsupportedCombination(command, update->parsed(), station->parsed()); !refused.empty()) {
        err << "zpq4810: " << refused << "\n";
        command.status = ExitCode::usage;
        return command;
    }
    if (showVersion) {
        command.run = ConsoleCommand::Run::version;
    } else if (*build) {
        command.run = ConsoleCommand::Run::build;
    } else if (*info) {
        command.run = ConsoleCommand::Run::info;
    } else if (*list) {
        command.run = ConsoleCommand::Run::list;
    } else if (*update) {
        // One unit with `--report` also goes through the many-units path, as does `--all` or two
        // or more distinct devices.
        const bool manyUnits = command.allUnits || command.devices.size() > 1 || !command.report.empty();
        command.run = manyUnits ? ConsoleCommand::Run::updateUnits : ConsoleCommand::Run::update;
    } else if (*station) {
        command.run = ConsoleCommand::Run::station;
    } else if (*verify) {
        command.run = ConsoleCommand::Run::verify;
    } else if (*erase) {
        command.run = ConsoleCommand::Run::erase;
    } else {
        // No subcommand and no `--version`: the help goes to `err` and the run ends with the usage
        // status.
        err << app.help();
        command.status = ExitCode::usage;
    }
    return command;
}

}  // namespace Corvel
