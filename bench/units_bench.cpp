// Times zpq4810 against N simulator processes, side by side in one run, for each N given (1, 6 and 16 by
// default):
//  1. one unit's update (1.5 s erase, 40 KB image) against `update --all` of N such units (limit 1.3 times);
//  2. the updater's CPU while N units wait through a 10 s erase (limit 5 % of one core).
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
#include <vector>

#include "image/image_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double timeLimit = 1.3;  // N units at once, in times one unit's update
constexpr double cpuLimit = 0.05;  // of one core, while the units erase

// Starts `units` simulator processes, each on its own socket in the folder, and ends them all when
// destroyed.
class Simulators {
public:
    Simulators(const fs::path& folder, int units, int eraseMs) {
        for (int k = 0; k < units; ++k) {
            const std::string socket = (folder / ("unit" + std::to_string(k) + ".sock")).string();
            // A colon-separated socket list, for example "…/unit0.sock:…/unit1.sock" for two
            // units. console() hands it to the updater through ZPQ4810_SIM.
            paths_ += (k ? ":" : "") + socket;
            // Flushed before forking for the same reason as in console().
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The simulator's stderr goes to /dev/null, so its messages do not mix into the
                // printed table. Exit 126 means the redirect failed; exit 127 means the exec
                // failed.
                if (std::freopen("/dev/null", "w", stderr) == nullptr) std::_Exit(126);
                const std::string erase = std::to_string(eraseMs);
                ::execl(SIM_PATH, SIM_PATH, "--socket", socket.c_str(), "--erase-ms", erase.c_str(),
                        static_cast<char*>(nullptr));
                std::_Exit(127);
            }
            pids_.push_back(pid);
            // Waits up to 500 × 2 ms = 1 s for the socket to appear before starting the next unit.
            // A unit still missing after that is kept in the list anyway.
            for (int i = 0; i < 500 && !fs::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~Simulators() {
        // All units are signalled first and only then waited for, so they shut down in parallel.
        for (pid_t pid : pids_) ::kill(pid, SIGTERM);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    Simulators(const Simulators&) = delete;
    Simulators& operator=(const Simulators&) = delete;

    const std::string& paths() const { return paths_; }
    // With one unit, find returns npos and substr keeps the whole string.
    std::string first() const { return "sim:" + paths_.substr(0, paths_.find(':')); }

private:
    std::vector<pid_t> pids_;
    std::string paths_;
};

struct Run {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;
};

// Runs zpq4810 with `args` against the simulators; its wall time and CPU time.
Run console(const Simulators& sims, const std::vector<std::string>& args) {
    std::fflush(nullptr);  // the child's streams must not write this process's buffers again
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ZPQ4810_SIM", sims.paths().c_str(), 1);
        ::setenv("ZPQ4810_USB_ID", "ffff:fffe", 1);
        if (std::freopen("/dev/null", "w", stderr) == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
            std::_Exit(126);
        std::vector<char*> argv{const_cast<char*>(CONSOLE_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CONSOLE_PATH, argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // User plus system time. For example, 0.20 s user and 0.05 s system give 0.25 s.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // The process id in the name keeps concurrent runs from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("zpq-units-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        std::FILE* source = std::fopen((folder / "app.bin").c_str(), "wb");
        // 40 × 1024 = 40960 bytes of a repeating pattern.
        for (int i = 0; i < 40 * 1024; ++i) std::fputc((i * 7 + 3) & 0xFF, source);
        std::fclose(source);
    }
    const std::string image = (folder / "fw.hex").string();
    {
        std::FILE* ini = std::fopen((folder / "r.ini").c_str(), "w");
        std::fprintf(ini, "[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=%s\nADDRESS_1=0\n[RESULT]\nVALUE=%s\n",
                     (folder / "app.bin").c_str(), image.c_str());
        std::fclose(ini);
    }
    // The image is built once in-process and reused by every run, so build time never enters the
    // timings.
    if (!ExtractIni((folder / "r.ini").c_str()).ok()) {
        std::fprintf(stderr, "units_bench: the image could not be built\n");
        return 1;
    }

    std::vector<int> counts;
    // atoi yields 0 for text that is not a number, which the check below rejects with exit 64.
    for (int a = 1; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
    if (counts.empty()) counts = {1, 6, 16};
    int status = 0;
    for (const int units : counts) {
        if (units < 1) {
            std::fprintf(stderr, "units_bench: %d is not a number of units\n", units);
            return 64;
        }
        {
            // While all N units run, `--device` updates only the first one; `--all` then updates
            // every unit. For example, one unit at 2.0 s and all at 2.5 s gives a ratio of 1.25,
            // which passes.
            Simulators sims(folder, units, 1500);
            const Run one = console(sims, {"--device", sims.first(), "update", image});
            const Run all = console(sims, {"update", image, "--all"});
            std::printf("%2d units, 40 KB image, 1.5 s erase: one unit %.2f s, all with --all %.2f s (%.2f times; "
                        "limit %.2f)\n",
                        units, one.seconds, all.seconds, all.seconds / one.seconds, timeLimit);
            if (one.status != 0 || all.status != 0 || all.seconds > timeLimit * one.seconds) status = 1;
        }
        {
            // Fresh simulators with a 10 s erase. The share is CPU over wall time: 0.3 s over 12 s
            // is 2.5 %, under the 5 % limit.
            Simulators sims(folder, units, 10000);
            const Run all = console(sims, {"update", image, "--all"});
            std::printf("%2d units through a 10 s erase: wall %.2f s, updater CPU %.3f s (%.2f %% of one core; "
                        "limit %.0f)\n",
                        units, all.seconds, all.cpuSeconds, 100.0 * all.cpuSeconds / all.seconds, 100 * cpuLimit);
            // A failure only marks the status; the remaining unit counts still run.
            if (all.status != 0 || all.cpuSeconds > cpuLimit * all.seconds) status = 1;
        }
        // Flushed so each row shows before the next, longer measurement starts.
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return status;
}
