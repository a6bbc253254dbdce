#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/console_session.h"
#include "tools/exit_codes.h"

namespace {

constexpr const char* version = "zpq4810 0.1.0";

constexpr const char* footer = R"(Environment:
  ZPQ4810_SIM     socket paths of device simulators, separated by ':'; listed first in the device table
  ZPQ4810_USB_ID  USB id of the device as vvvv:pppp in hexadecimal (default 1209:4810)

Exit status:
  0   done: built, updated (and verified), verified, erased, listed
  1   the device refused or did not answer; a build had a problem
  2   the image file could not be read (nothing was sent to the device)
  3   no device could be opened
  64  the command line was not understood

Status texts, progress and message boxes ("Caption: text") go to standard error; standard output carries
only results (info, list, --version).)";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zpq4810: builds ZPQ-4810 firmware images and updates, verifies and erases the device."};
    app.footer(footer);
    app.require_subcommand(0, 1);
    app.fallthrough();

    Corvel::ConsoleOptions options;
    app.add_option("--device", options.device,
                   "Use this device of the table (see list) instead of the first");
    app.add_flag("--trace", options.trace, "Print every frame sent and received on standard error");
    app.add_flag("--quiet", options.quiet, "Print only failures");
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Print the version and exit");

    std::vector<std::string> descriptions;
    auto* build = app.add_subcommand("build", "Build the image each release description (INI) describes");
    build->add_option("DESC.ini", descriptions, "Release descriptions")->required();

    std::string image;
    bool json = false;
    auto* info =
        app.add_subcommand("info", "Print the records of an image: addresses, sizes, CRC-32, version");
    info->add_option("IMAGE", image, "Image file")->required();
    info->add_flag("--json", json, "Print one JSON object");

    auto* list = app.add_subcommand("list", "Print the device table, the device an update would use first");

    bool verifyAfter = false;
    auto* update =
        app.add_subcommand("update", "Update the device with IMAGE, as the window's Update button does");
    update->add_option("IMAGE", image, "Image file")->required();
    update->add_flag("--verify", verifyAfter, "Verify the device against IMAGE afterwards");

    auto* verify = app.add_subcommand("verify", "Connect, then compare the device's memory with IMAGE");
    verify->add_option("IMAGE", image, "Image file")->required();

    auto* erase = app.add_subcommand("erase", "Connect, then erase the device's program memory");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : Corvel::ExitCode::usage;
    }
    if (showVersion) {
        std::printf("%s\n", version);
        return Corvel::ExitCode::ok;
    }
    if (*build) return Corvel::runBuild(descriptions, stderr);
    if (*info) return Corvel::runInfo(image, json, stdout, stderr);
    if (*list) return Corvel::runList(options, stdout, stderr);

    Corvel::ConsoleSession session(options, stderr);
    if (*update) return session.update(image, verifyAfter);
    if (*verify) return session.verify(image);
    if (*erase) return session.erase();
    std::fputs(app.help().c_str(), stderr);
    return Corvel::ExitCode::usage;
}
