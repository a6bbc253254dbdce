// Soak: updates back to back through one update controller, as a window left open all day would, against
// the simulator process with seeded random faults on any request. After every run it checks that the
// outcome was honest (success exactly when the device memory holds the image), that the run ended within
// its bound from the README's table, and that descriptors and threads are back to their starting count;
// at the end, that resident memory stayed flat. Prints the figures; exits 1 on any violation.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/firmware_writer.h"
#include "link/protocol_words.h"
#include "link/protocole.h"
#include "platform/system/clock.h"
#include "platform/device/usb.h"
#include "platform/channel/usb_library.h"
#include "update/command.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Kind = Corvel::OperationResult::Kind;
using Step = Corvel::OperationResult::Step;
using WallClock = std::chrono::steady_clock;

constexpr std::size_t memorySize = 1 << 20;
constexpr std::int32_t simEraseMs = 0;
constexpr long rssGrowthLimitKb = 2048;

// The README's table of waits, for an image of `programRequests` program requests. The table counts polls;
// a poll that finds nothing lasts the read timeout on an idle machine, longer on a busy one.
struct RunBound {
    long emptyPolls;      // the most polls that find nothing
    double tableSeconds;  // those polls at the read timeout each, and the pause
    double seconds;       // with slack for a busy machine
};

RunBound runBound(int programRequests) {
    constexpr int pollMs = Corvel::usbReadTimeoutMs;
    constexpr int programMs = 3000;
    // Connect, erase (link test, erase-time query, the erase), the link test before programming.
    const long countedPolls = 10 + (10 + 10 + (simEraseMs + 5000)) + 10;
    // A program request's wait is timed, so it holds at most one poll more than fit in it.
    const long polls = countedPolls + programRequests * (programMs / pollMs + 1);
    const double table = (1000 + countedPolls * pollMs + programRequests * programMs) / 1000.0;
    return {polls, table, table * 1.5 + 2.0};
}

// The device library, counting the reads that found nothing: the measure the README's table bounds,
// however busy the machine.
class CountingLibrary final : public Corvel::UsbLibrary {
public:
    CountingLibrary(std::unique_ptr<Corvel::UsbLibrary> library, std::atomic<long>& emptyReads)
        : library_(std::move(library)), emptyReads_(emptyReads) {}

    bool OpenDevices(std::int32_t flags, bool exclusive) override {
        return library_->OpenDevices(flags, exclusive);
    }
    std::vector<std::string> GetDeviceTable() const override { return library_->GetDeviceTable(); }
    std::int32_t ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) override {
        const std::int32_t status = library_->ReadBinary(key, data, count);
        if (count == 0) ++emptyReads_;
        return status;
    }
    std::int32_t WriteBinary(const std::string& key, const std::uint8_t* data, std::int32_t count) override {
        return library_->WriteBinary(key, data, count);
    }
    std::string lastError() const override { return library_->lastError(); }

private:
    std::unique_ptr<Corvel::UsbLibrary> library_;
    std::atomic<long>& emptyReads_;
};

class QuietView final : public Corvel::StatusText, public Corvel::ProgressBar, public Corvel::MainWindow {
public:
    void setText(const std::string&) override {}
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setTitle(const std::string&) override {}
    void repaint() override {}
    void showMessage(const std::string&, const std::string&, Corvel::MessageIcon) override {}
    // The window stays open after an update, as one left open all day does.
    void exitApplication() override {}
};

// One of the two images the runs alternate between, and the whole memory a device updated with it holds.
struct Image {
    std::string path;
    Corvel::FileCopy table;
    Bytes memory;
    int programRequests = 0;
    std::uint32_t lastRequestAddress = 0;  // word address of the last program request
};

// The same layout for both (a version record, then boot and application blocks); B's data bytes differ
// from A's everywhere and its version too, so no part of one passes for the other.
Image makeImage(const std::string& path, std::uint8_t flip, std::uint8_t patch) {
    Image image;
    image.path = path;
    auto add = [&](std::int32_t address, Bytes data) {
        Corvel::FileBlock& block = image.table.blocks[image.table.count++];
        block.address = address;
        block.size = static_cast<std::int32_t>(data.size());
        block.data = std::move(data);
    };
    add(0x50002, Bytes{patch, 4, 1, 'V'});
    std::uint32_t x = 0x2545F491u;
    for (std::int32_t size : {2000, 7000}) {
        Bytes data(static_cast<std::size_t>(size));
        for (auto& byte : data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = static_cast<std::uint8_t>(x ^ flip);
        }
        add(size == 2000 ? 0x0000 : 0x1000, std::move(data));
    }
    image.memory.assign(memorySize, 0xFF);
    for (int b = 0; b < image.table.count; ++b) {
        const Corvel::FileBlock& block = image.table.blocks[b];
        std::copy(block.data.begin(), block.data.end(),
                  image.memory.begin() + 2 * static_cast<std::ptrdiff_t>(block.address));
        const int requests = (block.size + Corvel::maxProgramChunk - 1) / Corvel::maxProgramChunk;
        image.programRequests += requests;
        image.lastRequestAddress = static_cast<std::uint32_t>(block.address) +
                                   static_cast<std::uint32_t>((requests - 1) * Corvel::maxProgramChunk / 2);
    }
    return image;
}

// zpq4810-sim as a child process that ends with this one.
class Simulator {
public:
    Simulator(const std::vector<std::string>& args, const std::string& logPath, const std::string& socket,
              std::string dumpPath)
        : dumpPath_(std::move(dumpPath)) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(log, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(log);
        for (int i = 0; i < 2500 && !fs::exists(socket) && alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Simulator() { stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool alive() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == 0) return pid_ > 0;
        ended(status);
        return false;
    }
    // Asks for the memory (SIGUSR1 writes --dump) and reads it into `memory`.
    bool readMemory(Bytes& memory) {
        std::error_code ignored;
        fs::remove(dumpPath_, ignored);
        if (!alive() || ::kill(pid_, SIGUSR1) != 0) return false;
        // The simulator renames the dump into place once it is whole.
        for (int i = 0; i < 2500 && !fs::exists(dumpPath_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int fd = ::open(dumpPath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::size_t got = 0;
        while (got < memory.size()) {
            const ssize_t n = ::read(fd, memory.data() + got, memory.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        char extra = 0;
        const bool whole = got == memory.size() && ::read(fd, &extra, 1) == 0;
        ::close(fd);
        return whole;
    }
    // Returns the exit status, or -1 when it did not exit normally.
    int stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            ended(status);
        }
        return exitStatus_;
    }

private:
    void ended(int status) {
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int exitStatus_ = -1;
    std::string dumpPath_;
};

// The soak's folder goes at exit, unless it holds the simulator's log of a failed soak.
struct RemovedAtExit {
    fs::path path;
    bool keep = false;
    ~RemovedAtExit() {
        std::error_code ignored;
        if (!keep) fs::remove_all(path, ignored);
    }
};

int countEntries(const char* directory) {
    DIR* dir = ::opendir(directory);
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// The listing of /proc/self/fd includes the descriptor that reads it; the same at every count.
int openDescriptors() {
    return countEntries("/proc/self/fd");
}

// A joined thread can stay listed for a moment while the kernel reaps it: look again before calling it a
// leak.
int threadsSettled(int expected) {
    int threads = countEntries("/proc/self/task");
    for (int i = 0; i < 100 && threads != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        threads = countEntries("/proc/self/task");
    }
    return threads;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

std::string outcomeName(const Corvel::OperationResult& result) {
    switch (result.kind) {
        case Kind::succeeded:
            return "succeeded";
        case Kind::failed:
            return std::string("failed at ") + Corvel::stepName(result.failedStep);
        case Kind::imageRefused:
            return "image refused";
        case Kind::noDevice:
            return "no device";
        case Kind::cancelled:
            return "cancelled";
        case Kind::none:
            break;
    }
    return "no result";
}

std::string formatDuration(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%dm%04.1fs", static_cast<int>(seconds) / 60,
                  seconds - 60.0 * (static_cast<int>(seconds) / 60));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "soak: updates back to back through one update controller against zpq4810-sim with random "
        "faults"};
    int runs = 500;
    std::uint64_t seed = 1;
    double faultRate = 0.1;
    std::string simPath = SIM_PATH;
    bool eraseErrorsOnly = false;
    app.add_option("--runs", runs, "Updates to run")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--seed", seed, "Seed of the simulator's random faults")->capture_default_str();
    app.add_option("--fault-rate", faultRate, "Share of requests that meet a fault")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--sim", simPath, "The simulator program")->capture_default_str();
    app.add_flag("--erase-errors-only", eraseErrorsOnly,
                 "Faults on the erase request are refusals only, so that no run sits out the 50 s a lost\n"
                 "erase reply costs (the short form)");
    CLI11_PARSE(app, argc, argv);

    std::string pattern = (fs::temp_directory_path() / "zpq-soak-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("soak: mkdtemp");
        return 2;
    }
    const fs::path dir = pattern;
    RemovedAtExit removeDir{dir};
    const std::string socket = (dir / "sim.sock").string();
    const std::string simLog = (dir / "sim.log").string();

    const Image images[2] = {makeImage((dir / "a.hex").string(), 0x00, 2),
                             makeImage((dir / "b.hex").string(), 0xA5, 3)};
    for (const Image& image : images) {
        if (firmwareCreate(image.path.c_str(), &image.table) != 0) {
            std::fprintf(stderr, "soak: cannot write %s\n", image.path.c_str());
            return 2;
        }
    }
    const int lastBlock = images[0].table.count - 1;
    const RunBound bound = runBound(images[0].programRequests);
    const int rssFrom = std::min(50, std::max(1, runs / 2));

    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%g", faultRate);
    const std::string dumpPath = (dir / "memory.bin").string();
    std::vector<std::string> simArgs{simPath, "--socket", socket, "--dump", dumpPath, "--log"};
    simArgs.insert(simArgs.end(), {"--erase-ms", std::to_string(simEraseMs), "--memory-size",
                                   std::to_string(memorySize), "--unchecked-program"});
    simArgs.insert(simArgs.end(), {"--random-faults", rateText, "--seed", std::to_string(seed)});
    if (eraseErrorsOnly) simArgs.insert(simArgs.end(), {"--random-errors-only", "erase"});
    Simulator sim(simArgs, simLog, socket, dumpPath);

    QuietView view;
    Corvel::USB::Sources sources;
    sources.simPaths = socket;
    sources.usb = false;
    std::atomic<long> emptyReads{0};
    Corvel::Command command(view, view, view, Corvel::SteadyClock::instance(), [sources, &emptyReads] {
        return std::make_unique<Corvel::Protocole>(
            std::make_unique<CountingLibrary>(std::make_unique<Corvel::USB>(sources), emptyReads));
    });

    std::vector<std::string> violations;
    Bytes memory(memorySize);
    if (!sim.readMemory(memory)) {
        std::fprintf(stderr, "soak: the simulator did not start or gave no memory (see %s)\n",
                     simLog.c_str());
        removeDir.keep = true;
        return 2;
    }
    const int startFds = openDescriptors();
    const int startThreads = countEntries("/proc/self/task");
    int worstFdDrift = 0;
    int worstThreadDrift = 0;
    int successes = 0;
    int dishonest = 0;
    int honestFailures = 0;
    int lateFailures = 0;
    std::map<std::string, int> failures;
    double longest = 0.0;
    long mostPolls = 0;
    int mostPollsRun = 0;
    int longestRun = 0;
    std::string longestOutcome;
    long rssAtFrom = 0;
    long rssAtEnd = 0;
    long rssMax = 0;
    int done = 0;
    int which = 0;
    const auto soakStart = WallClock::now();

    for (int run = 1; run <= runs; ++run) {
        // A failed update is retried with its image, a finished one followed by the other; and never the
        // image the memory holds already, so that a success cannot be a leftover.
        if (run > 1 && command.lastResult().kind == Kind::succeeded) which ^= 1;
        if (memory == images[which].memory) which ^= 1;
        const Image& image = images[which];
        command.fileName = image.path;

        emptyReads = 0;
        const auto start = WallClock::now();
        command.TestUSBComm();
        command.connectAndDownload();
        command.wait();
        const double seconds = std::chrono::duration<double>(WallClock::now() - start).count();
        const long polls = emptyReads;
        const Corvel::OperationResult result = command.lastResult();

        const int fdDrift = openDescriptors() - startFds;
        const int threadDrift = threadsSettled(startThreads) - startThreads;
        const long rss = residentKb();
        if (!sim.readMemory(memory)) {
            violations.push_back("run " + std::to_string(run) + ": the simulator gave no memory");
            break;
        }
        done = run;
        const bool holdsImage = memory == image.memory;
        const std::string outcome = outcomeName(result);
        std::fprintf(stderr, "run %d/%d: image %c %s in %.2f s%s\n", run, runs, "AB"[which], outcome.c_str(),
                     seconds, holdsImage ? ", memory holds it" : "");

        const std::string at = "run " + std::to_string(run) + ": ";
        if (result.kind == Kind::succeeded) {
            ++successes;
            if (!holdsImage) {
                ++dishonest;
                violations.push_back(at + "success reported, but the memory does not hold the image");
            }
        } else {
            ++failures[outcome];
            // Only a failure after the device wrote the last piece leaves the image written: that request's
            // reply lost, or the finishing request not written.
            const bool late = result.kind == Kind::failed &&
                              ((result.failedStep == Step::program && result.failedBlock == lastBlock &&
                                result.failedAddress == image.lastRequestAddress) ||
                               result.failedStep == Step::finish);
            if (!holdsImage) {
                ++honestFailures;
            } else if (late) {
                ++lateFailures;
            } else {
                ++dishonest;
                violations.push_back(at + outcome + " reported, but the memory holds the image");
            }
        }
        if (seconds > longest) {
            longest = seconds;
            longestRun = run;
            longestOutcome = outcome;
        }
        if (polls > mostPolls) {
            mostPolls = polls;
            mostPollsRun = run;
        }
        if (seconds > bound.seconds || polls > bound.emptyPolls) {
            char took[96];
            std::snprintf(took, sizeof took, "took %.2f s and %ld polls that found nothing, over its bound",
                          seconds, polls);
            violations.push_back(at + took);
        }
        if (fdDrift != 0 || threadDrift != 0)
            violations.push_back(at + "descriptors " + std::to_string(fdDrift) + ", threads " +
                                 std::to_string(threadDrift) + " from the start");
        worstFdDrift = std::max(worstFdDrift, std::abs(fdDrift));
        worstThreadDrift = std::max(worstThreadDrift, std::abs(threadDrift));
        if (run == rssFrom) rssAtFrom = rss;
        rssAtEnd = rss;
        rssMax = std::max(rssMax, rss);
    }
    const double total = std::chrono::duration<double>(WallClock::now() - soakStart).count();
    const int simStatus = sim.stop();
    const std::string simSummary = lastLine(simLog);
    if (simStatus != 0) violations.push_back("the simulator ended with status " + std::to_string(simStatus));

    const long rssGrowth = rssAtEnd - rssAtFrom;
    if (done >= rssFrom && rssGrowth >= rssGrowthLimitKb)
        violations.push_back("resident memory grew by " + std::to_string(rssGrowth) + " kB from run " +
                             std::to_string(rssFrom) + " to run " + std::to_string(done));
    if (done < runs)
        violations.push_back("stopped after " + std::to_string(done) + " of " + std::to_string(runs) +
                             " runs");

    std::printf("soak: %d runs, seed %llu, fault rate %g%s, in %s\n", done,
                static_cast<unsigned long long>(seed), faultRate,
                eraseErrorsOnly ? " (erase faults: refusals only)" : "", formatDuration(total).c_str());
    std::printf("  simulator: %s\n", simSummary.c_str());
    std::printf("  successes: %d\n", successes);
    std::printf("  failures: %d", done - successes);
    const char* separator = " (";
    for (const auto& [name, count] : failures) {
        std::printf("%s%s %d", separator, name.c_str(), count);
        separator = ", ";
    }
    std::printf("%s\n", failures.empty() ? "" : ")");
    std::printf(
        "  honest: %s (%d dishonest; failures with the memory not holding the image: %d; failures after the "
        "device wrote the last piece, the image in memory: %d)\n",
        dishonest == 0 ? "yes" : "no", dishonest, honestFailures, lateFailures);
    std::printf(
        "  no hang: longest run %.2f s (run %d, %s), bound %.1f s (the table's %.1f s x 1.5 + 2 s); most "
        "polls "
        "that found nothing in a run %ld (run %d), bound %ld (the table's, for %d program requests)\n",
        longest, longestRun, longestOutcome.c_str(), bound.seconds, bound.tableSeconds, mostPolls,
        mostPollsRun, bound.emptyPolls, images[0].programRequests);
    std::printf(
        "  descriptors: %d at the start, largest drift after a run %d; threads: %d at the start, largest "
        "drift %d\n",
        startFds, worstFdDrift, startThreads, worstThreadDrift);
    std::printf(
        "  resident memory: %ld kB at run %d, %ld kB at run %d, growth %+ld kB (limit %ld kB), "
        "largest %ld kB\n",
        rssAtFrom, rssFrom, rssAtEnd, done, rssGrowth, rssGrowthLimitKb, rssMax);
    for (std::size_t i = 0; i < violations.size() && i < 20; ++i)
        std::printf("  violation: %s\n", violations[i].c_str());
    if (violations.size() > 20) std::printf("  ... and %zu more violations\n", violations.size() - 20);
    if (!violations.empty()) {
        removeDir.keep = true;
        std::printf("  the simulator's log of every frame: %s\n", simLog.c_str());
    }
    std::printf("soak: %s\n", violations.empty() ? "PASS" : "FAIL");

    return violations.empty() ? 0 : 1;
}
