// Times the update controller against the simulator process:
//  1. programming a 1 MiB image (erase time 0, no reply delay) with the controller's download, against a
//     minimal client that writes the very same frames and reads each reply with nothing in between;
//  2. the updater's CPU time while it waits through a 10 s erase.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "image/firmware_writer.h"
#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/simlink/sim_channel.h"
#include "platform/channel/usb_library.h"
#include "update/command.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Discards everything the controller shows except message boxes, whose text goes to stderr so a
// failed run still says why.
class QuietView final : public Corvel::StatusText, public Corvel::ProgressBar, public Corvel::MainWindow {
public:
    void setText(const std::string&) override {}
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setTitle(const std::string&) override {}
    void repaint() override {}
    void showMessage(const std::string& text, const std::string&, Corvel::MessageIcon) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
    }
    void exitApplication() override {}
};

// Runs the simulator as a child process for this object's lifetime; the socket path and the erase
// time become its arguments, and the memory size is fixed at 4194304 bytes.
struct Simulator {
    pid_t pid = -1;
    Simulator(const std::string& socket, int eraseMs) {
        pid = ::fork();
        if (pid == 0) {
            const std::string erase = std::to_string(eraseMs);
            ::execl(SIM_PATH, SIM_PATH, "--socket", socket.c_str(), "--erase-ms", erase.c_str(),
                    "--memory-size", "4194304", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        // Waits at most 500 × 2 ms, about one second, for the child to create the socket file,
        // then carries on either way.
        for (int i = 0; i < 500 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::setenv("ZPQ4810_SIM", socket.c_str(), 1);
    }
    // Stops and reaps the child, so the next Simulator in main can start on the same socket path
    // once this one's scope ends.
    ~Simulator() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// Process CPU time so far, user plus system; whole seconds and microseconds are summed apart, so 1
// s 600000 µs plus 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The same requests the controller sends, written the same way, each reply read as soon as it comes.
double minimalClient(const std::string& socket, const Corvel::FileCopy& image) {
    std::string error;
    auto channel = Corvel::openSimChannel(socket, error);
    if (!channel) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    std::uint8_t packet[64];
    std::uint32_t count = 0;
    // Sends one frame, then repeats reads with a timeout of 1000 until a non-empty packet arrives;
    // the reply itself is never inspected.
    const auto exchange = [&](const std::vector<std::uint8_t>& frame, bool huge) {
        // A program frame goes out as its first 7 bytes, the middle in 64-byte writes, the rest,
        // then its last 2 bytes: a 209-byte frame gives end 207 and writes of 7, 64, 64, 64, 8 and
        // 2 bytes.
        if (huge) {
            channel->write(frame.data(), 7);
            std::size_t at = 7;
            const std::size_t end = frame.size() - 2;
            for (; at + 64 <= end; at += 64) channel->write(frame.data() + at, 64);
            if (at < end) channel->write(frame.data() + at, end - at);
            channel->write(frame.data() + end, 2);
        } else {
            channel->write(frame.data(), frame.size());
        }
        do channel->read(packet, count, 1000);
        while (count == 0);
    };
    const auto start = Clock::now();
    channel->write(reinterpret_cast<const std::uint8_t*>(Corvel::updateModeRequest),
                   Corvel::updateModeRequestSize);
    exchange(Corvel::encodeRequest(Corvel::cmdLinkTest, nullptr, 0), false);
    exchange(Corvel::encodeRequest(Corvel::cmdEraseTime, nullptr, 0), false);
    exchange(Corvel::encodeRequest(Corvel::cmdEraseAll, nullptr, 0), false);
    exchange(Corvel::encodeRequest(Corvel::cmdLinkTest, nullptr, 0), false);
    for (int b = 0; b < image.count; ++b) {
        const auto& block = image.blocks[b];
        // Each block goes out in pieces of at most maxProgramChunk bytes; the address advances by
        // half the byte offset, so addresses count two-byte units.
        for (std::int32_t at = 0; at < block.size; at += Corvel::maxProgramChunk) {
            const std::int32_t chunk = std::min(Corvel::maxProgramChunk, block.size - at);
            const auto piece = Corvel::encodePiece(static_cast<std::uint32_t>(block.address + at / 2),
                                                   block.data.data() + at, chunk);
            exchange(Corvel::encodeRequest(Corvel::cmdProgram, piece.data(),
                                           static_cast<std::int32_t>(piece.size())),
                     true);
        }
    }
    // The finishing request is written but no reply is awaited, so the timing ends at the write.
    const auto finish = Corvel::encodeRequest(Corvel::cmdFinish, &Corvel::finishCode, 1);
    channel->write(finish.data(), finish.size());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double controllerDownload(const std::string& imagePath) {
    QuietView view;
    Corvel::Command command(view, view, view);
    command.fileName = imagePath;
    // The device must be in its update mode; the download alone does not ask for it.
    std::string error;
    auto channel = Corvel::openSimChannel(std::getenv("ZPQ4810_SIM"), error);
    channel->write(reinterpret_cast<const std::uint8_t*>(Corvel::updateModeRequest),
                   Corvel::updateModeRequestSize);
    // The channel is released before the clock starts, so opening it and the update-mode request
    // stay out of the measured time.
    channel.reset();
    const auto start = Clock::now();
    command.download();
    command.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Any result other than success stops the whole benchmark, since a failed download's time
    // means nothing.
    if (command.lastResult().kind != Corvel::OperationResult::Kind::succeeded) {
        std::fprintf(stderr, "download failed\n");
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main() {
    // A folder named after the process id keeps concurrent runs apart; it is removed after both
    // measurements.
    const fs::path dir = fs::temp_directory_path() / ("zpq-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string socket = (dir / "sim.sock").string();

    Corvel::FileCopy image;
    image.count = 1;
    // One block of 1 << 20 = 1048576 bytes at address 0, filled with i * 131 cut to a byte so the
    // data is not uniform.
    image.blocks[0].size = 1 << 20;
    image.blocks[0].address = 0;
    image.blocks[0].data.resize(1 << 20);
    for (std::size_t i = 0; i < image.blocks[0].data.size(); ++i)
        image.blocks[0].data[i] = static_cast<std::uint8_t>(i * 131);
    const std::string imagePath = (dir / "fw.hex").string();
    firmwareCreate(imagePath.c_str(), &image);

    {
        Simulator sim(socket, 0);
        double best[2] = {1e9, 1e9};
        // Each slot starts at 1e9 so the first round always replaces it; the minimum of five damps
        // noise, and 2.000 s against 2.100 s prints +5.0 %.
        for (int round = 0; round < 5; ++round) {
            best[0] = std::min(best[0], minimalClient(socket, image));
            best[1] = std::min(best[1], controllerDownload(imagePath));
        }
        std::printf(
            "program 1 MiB (best of 5): minimal client %.3f s, controller %.3f s, overhead %+.1f %%\n",
            best[0], best[1], (best[1] / best[0] - 1.0) * 100.0);
    }
    {
        Simulator sim(socket, 10000);
        QuietView view;
        Corvel::Command command(view, view, view);
        // Connecting before the CPU reading keeps its cost out of the erase measurement.
        command.connect();
        command.wait();
        // RUSAGE_SELF covers every thread of the process; the share printed is cpu / wall, so 0.05
        // s over 10.00 s gives 0.50 %.
        const double cpuBefore = cpuSeconds();
        const auto start = Clock::now();
        command.eraseAll();
        command.wait();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf("10 s erase: wall %.2f s, updater CPU %.3f s (%.2f %% of wall)\n", wall, cpu,
                    cpu / wall * 100.0);
    }
    fs::remove_all(dir);
    return 0;
}
