// Round trips through Protocole against the simulator over the socket transport: requests and replies per
// second, for a link test (9-byte request) and a full program request (4017 bytes in 65 writes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "link/protocole.h"
#include "sim/sim_server.h"

namespace {

// One in-process simulator server and one Protocole link, made once through bench() and shared by
// both benchmarks.
struct Bench {
    std::string dir;
    // An erase time of zero keeps the erase-all before the program loop from adding a wait.
    Corvel::DeviceModel model{[] {
        Corvel::SimConfig config;
        config.eraseMs = 0;
        return config;
    }()};
    Corvel::SimServer server{model};
    std::unique_ptr<Corvel::Protocole> link;

    Bench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zpq-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        const std::string socket = dir + "/sim.sock";
        std::string error;
        // The server is listening and ZPQ4810_SIM is set before the link is constructed.
        server.start(socket, error);
        ::setenv("ZPQ4810_SIM", socket.c_str(), 1);
        link = std::make_unique<Corvel::Protocole>();
        link->sendDownload();
    }
    ~Bench() {
        // The link goes first, so its connection closes while the server is still running. Only
        // then is the server stopped and the folder removed.
        link.reset();
        server.stop();
        std::filesystem::remove_all(dir);
    }
    bool await() {
        // At most 100 extract calls. It returns whether any reply arrived, so a lost reply ends as
        // false rather than a hang.
        for (int i = 0; i < 100 && !link->commandReady; ++i) link->extract();
        return link->commandReady;
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

void BM_LinkTestRoundTrip(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        // Cleared before each send, so await only sees the reply to this request.
        b.link->commandReady = false;
        b.link->send(Corvel::cmdLinkTest, 0, nullptr);
        if (!b.await()) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ProgramRoundTrip(benchmark::State& state) {
    Bench& b = bench();
    // All ones: programmable over anything erased, again and again.
    std::vector<std::uint8_t> bytes(Corvel::maxProgramChunk, 0xFF);
    b.link->commandReady = false;
    // The erase reply is awaited but not checked.
    b.link->send(Corvel::cmdEraseAll, 0, nullptr);
    b.await();
    // Encoded once outside the loop, so every iteration programs the same address 0 with the same
    // bytes and timing excludes encoding.
    const auto piece = Corvel::encodePiece(0, bytes.data(), Corvel::maxProgramChunk);
    for (auto _ : state) {
        b.link->commandReady = false;
        b.link->sendHuge(Corvel::cmdProgram, static_cast<std::int32_t>(piece.size()), piece.data());
        // Any reply other than replyAck counts as a failure, just as no reply does.
        if (!b.await() || b.link->command != Corvel::replyAck) state.SkipWithError("no acknowledgement");
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the data bytes, not the encoded piece's larger size.
    state.SetBytesProcessed(state.iterations() * Corvel::maxProgramChunk);
}

BENCHMARK(BM_LinkTestRoundTrip)->UseRealTime();
BENCHMARK(BM_ProgramRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
