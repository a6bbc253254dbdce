// Command lines from the fuzz input (arguments separated by NUL bytes) through the console's parser; build
// and info then run inside a private folder on files of its own, and every exit status must be one the
// console documents. Commands that open devices are parsed only.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "image/firmware_writer.h"
#include "temp_folder.h"
#include "tools/console_command.h"
#include "tools/exit_codes.h"

namespace Corvel::Fuzzing {
namespace {

constexpr const char* description =
    "[VERSION]\nVALUE=1.4.2\n[INPUT]\nSOURCE_1=boot.bin\nADDRESS_1=0x10\n"
    "SOURCE_2=gone.bin\n[RESULT]\nVALUE=out.hex\n";
const std::vector<std::string> ownFiles = {"release.ini", "boot.bin", "fw.hex", "junk.hex"};

// A name that stays in the working directory: no folder part, and not the folder itself or its parent.
bool plainName(const std::string& name) {
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

void prepare(const TempFolder& folder) {
    TempFolder::write(folder.file("release.ini"), reinterpret_cast<const std::uint8_t*>(description),
                      std::char_traits<char>::length(description));
    const std::uint8_t boot[] = {1, 2, 3, 4, 5};
    TempFolder::write(folder.file("boot.bin"), boot, sizeof boot);
    const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    TempFolder::write(folder.file("junk.hex"), junk, sizeof junk);
    FileCopy image;
    image.count = 1;
    image.blocks[0].size = 4;
    image.blocks[0].address = 0x1234;
    image.blocks[0].data = {9, 8, 7, 6};
    if (firmwareCreate(folder.file("fw.hex").c_str(), &image) != 0) fail("cannot write fw.hex");
}

bool documented(int status) {
    return status == ExitCode::ok || status == ExitCode::failed || status == ExitCode::imageRefused ||
           status == ExitCode::noDevice || status == ExitCode::usage;
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    static const TempFolder folder;
    static const bool ready = (prepare(folder), true);
    static std::FILE* const discard = std::fopen("/dev/null", "w");
    (void)ready;

    std::vector<std::string> arguments = {"zpq4810"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < 32; ++i) {
        if (data[i] != '\0') {
            current.push_back(static_cast<char>(data[i]));
            continue;
        }
        arguments.push_back(current);
        current.clear();
    }
    if (size > 0 && arguments.size() < 32) arguments.push_back(current);
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());

    std::ostringstream out;
    std::ostringstream err;
    const TempFolder::Visit inside = folder.enter();
    const ConsoleCommand command = parseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    int status = command.status;
    using Run = ConsoleCommand::Run;
    switch (command.run) {
        case Run::nothing:
            if (status != ExitCode::ok && status != ExitCode::usage)
                fail("the parser ended with status %d", status);
            if (status == ExitCode::usage && err.str().empty()) fail("a usage error without a word on it");
            return 0;
        case Run::build:
            if (command.descriptions.empty()) fail("build without a description");
            for (const auto& name : command.descriptions)
                if (!plainName(name)) return 0;
            folder.clearExcept(ownFiles);
            status = runBuild(command.descriptions, discard);
            break;
        case Run::info:
            if (!plainName(command.image)) return 0;
            status = runInfo(command.image, command.json, discard, discard);
            break;
        default:  // the version, or a command that opens devices: parsed only
            return 0;
    }
    if (!documented(status)) fail("exit status %d is not documented", status);
    return 0;
}
