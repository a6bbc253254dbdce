// Release descriptions from the fuzz input, built by ExtractIni inside a private folder with small source
// files. A description may only name the folder's own files: any other is refused before the build, since
// a description names the file it writes and CI runs as root.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "image/firmware_reader.h"
#include "image/image_builder.h"
#include "platform/files/private_profile.h"
#include "temp_folder.h"

namespace Corvel::Fuzzing {
namespace {

struct Source {
    const char* name;
    std::size_t size;
};
constexpr Source sources[] = {{"boot.bin", 64}, {"app.bin", 300}, {"table.bin", 17}, {"empty.bin", 0}};
// A named pipe that no one writes: a source the build must refuse without waiting.
constexpr const char* fifoName = "fifo.bin";
// What a source name may start with: the sources, the pipe, or a name that is not there.
constexpr const char* sourcePrefixes[] = {"boot", "app", "table", "empty", "fifo", "missing"};
constexpr const char* resultPrefix = "out";
constexpr const char* descriptionName = "release.ini";

std::vector<std::uint8_t> contentOf(const Source& source) {
    std::vector<std::uint8_t> bytes(source.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + source.size);
    return bytes;
}

// A plain name in the working directory that starts with one of `prefixes`.
template <std::size_t N>
bool allowedName(const std::string& value, const char* const (&prefixes)[N]) {
    if (value.find('/') != std::string::npos || value.find("..") != std::string::npos) return false;
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* prefix) { return value.rfind(prefix, 0) == 0; });
}

const Source* sourceNamed(const std::string& name) {
    for (const Source& source : sources)
        if (name == source.name) return &source;
    return nullptr;
}

std::string value(const char* section, const char* key) {
    std::string text;
    GetPrivateProfileStringA(section, key, "", text, descriptionName);
    return text;
}

bool leftTemporaryFiles(const TempFolder& folder, const std::string& output) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name != output && name.find(".tmp-") != std::string::npos) return true;
    }
    return false;
}

bool exists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(name, error);
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    static const TempFolder folder;
    static const bool ready = [] {
        for (const Source& source : sources) {
            const auto bytes = contentOf(source);
            TempFolder::write(folder.file(source.name), bytes.data(), bytes.size());
        }
        if (::mkfifo(folder.file(fifoName).c_str(), 0600) != 0) fail("cannot make %s", fifoName);
        return true;
    }();
    (void)ready;
    // A '/' anywhere could name a path outside the folder, whatever the reader makes of the lines.
    if (std::find(data, data + size, '/') != data + size) return 0;
    const TempFolder::Visit inside = folder.enter();
    std::vector<std::string> keep = {descriptionName, fifoName};
    for (const Source& source : sources) keep.emplace_back(source.name);
    folder.clearExcept(keep);
    TempFolder::write(folder.file(descriptionName), data, size);

    // The names the build will open, read as the build reads them.
    std::vector<std::string> named;
    for (int n = 1; n <= maxSources + 1; ++n) {
        const std::string source = value("INPUT", ("SOURCE_" + std::to_string(n)).c_str());
        if (source.empty()) break;
        if (!allowedName(source, sourcePrefixes)) return 0;
        named.push_back(source);
    }
    const std::string output = value("RESULT", "VALUE");
    const char* const resultPrefixes[] = {resultPrefix};
    if (!output.empty() && !allowedName(output, resultPrefixes)) return 0;

    const BuildResult result =
        withinTime("the build", std::chrono::seconds(5), [] { return ExtractIni(descriptionName); });

    const bool holdsNul = std::find(data, data + size, '\0') != data + size;
    if (holdsNul && (result.imageWritten ||
                     std::none_of(result.problems.begin(), result.problems.end(), [](const BuildProblem& p) {
                         return p.kind == BuildProblemKind::descriptionUnreadable;
                     })))
        fail("a description holding a NUL byte was not refused as unreadable");
    if (leftTemporaryFiles(folder, output)) fail("the build left a temporary file behind");
    if (result.ok() != result.problems.empty()) fail("ok() disagrees with the problem list");
    for (const BuildProblem& problem : result.problems)
        if (problem.message.rfind(descriptionName, 0) != 0)
            fail("a problem that does not name the description");

    if (!result.imageWritten) {
        if (!output.empty() && exists(output)) fail("no image reported, but %s exists", output.c_str());
        return 0;
    }
    if (output.empty() || named.size() > static_cast<std::size_t>(maxSources))
        fail("an image written without a result name or with too many sources");
    std::vector<const Source*> present;
    for (const std::string& name : named)
        if (const Source* source = sourceNamed(name)) present.push_back(source);
    const auto unreadable =
        std::count_if(result.problems.begin(), result.problems.end(),
                      [](const BuildProblem& p) { return p.kind == BuildProblemKind::sourceUnreadable; });
    if (static_cast<std::size_t>(unreadable) != named.size() - present.size())
        fail("%zu sources missing, %zu reported", named.size() - present.size(),
             static_cast<std::size_t>(unreadable));

    FileCopy image;
    const ImageReadResult read = readFirmwareImage(output.c_str(), image);
    if (!read.ok()) fail("the written image does not read back: %s", read.reason.c_str());
    if (image.count != static_cast<std::int32_t>(present.size()) + 1)
        fail("%d records for %zu sources", image.count, present.size());
    const FileBlock& version = image.blocks[0];
    if (version.size != 4 || version.address != versionAddress || version.data[3] != 'V')
        fail("the first record is not the version");
    for (std::size_t i = 0; i < present.size(); ++i)
        if (image.blocks[i + 1].data != contentOf(*present[i]))
            fail("record %zu is not %s", i + 1, present[i]->name);
    return 0;
}
