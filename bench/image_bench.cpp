// Builds an image from 63 sources of 1 MiB and reads it back, next to `cat` copying the same bytes,
// so the builder's cost can be judged against the plain file copy on the same machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/firmware_reader.h"
#include "image/image_builder.h"

namespace {

namespace fs = std::filesystem;

// One temporary folder of sources, their description file and the paths `cat` reads. It is shared
// by all three benchmarks through workspace() and removed with everything in it when the static
// instance is destroyed at exit.
struct Workspace {
    fs::path dir;
    std::string ini;
    std::string sources;  // the source paths for cat, space-separated

    Workspace() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "zpq-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        std::vector<char> bytes(Corvel::dataFileSize);
        std::ofstream description(dir / "release.ini");
        description << "[VERSION]\nVALUE=1.2.3\n[INPUT]\n";
        for (int n = 1; n <= Corvel::maxSources; ++n) {
            // The fill depends on n, so no two sources hold the same bytes. For example, source 2
            // starts 2, 33, 64.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + n);
            const fs::path source = dir / ("src" + std::to_string(n) + ".bin");
            std::ofstream(source, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // The addresses are written in hex and spaced 0x80000 apart: source 1 at 0x80000,
            // source 2 at 0x100000.
            description << "SOURCE_" << n << "=" << source.string() << "\nADDRESS_" << n << "=" << std::hex
                        << n * 0x80000 << std::dec << "\n";
            // Each path carries a leading space, so the shell command can be formed as "cat"
            // followed by this string.
            sources += " " + source.string();
        }
        description << "[RESULT]\nVALUE=" << (dir / "fw.hex").string() << "\n";
        ini = (dir / "release.ini").string();
    }
    ~Workspace() { fs::remove_all(dir); }
};

// The function-local static is built on the first call, so the folder's setup stays outside every
// timed loop.
Workspace& workspace() {
    static Workspace instance;
    return instance;
}

void BM_BuildImage(benchmark::State& state) {
    const auto& ws = workspace();
    for (auto _ : state) {
        const Corvel::BuildResult result = ExtractIni(ws.ini.c_str());
        if (!result.ok()) state.SkipWithError(result.problems.front().message.c_str());
    }
    // Counts the source bytes consumed, iterations × maxSources × dataFileSize, the same figure as
    // BM_CatSources, so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * Corvel::maxSources *
                            static_cast<int64_t>(Corvel::dataFileSize));
}

void BM_CatSources(benchmark::State& state) {
    const auto& ws = workspace();
    // std::system goes through the shell, so each iteration also pays for starting a shell and
    // cat.
    const std::string command = "cat" + ws.sources + " > " + (ws.dir / "cat.out").string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(state.iterations() * Corvel::maxSources *
                            static_cast<int64_t>(Corvel::dataFileSize));
}

void BM_ReadImage(benchmark::State& state) {
    const auto& ws = workspace();
    // Builds fw.hex once before timing, so the read benchmark works even when run alone. Its
    // result is not checked.
    ExtractIni(ws.ini.c_str());
    const std::string image = (ws.dir / "fw.hex").string();
    for (auto _ : state) {
        // A fresh table each iteration, so every read starts from an empty one.
        Corvel::FileCopy table;
        if (firmwareExtract(image.c_str(), &table) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(table.count);
    }
}

// Wall time, because cat's work happens in child processes, which this thread's CPU time would not
// include.
BENCHMARK(BM_BuildImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatSources)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
