/*
 * Runs the simulator as a program. It parses the command line into a SimConfig, starts a SimServer
 * over a DeviceModel on a Unix socket or TCP, and then waits on the main thread for signals.
 * SIGUSR1 writes a memory dump and serving goes on, while SIGINT or SIGTERM stops the server,
 * writes the final dump and prints the counters. The signal mask must be set before the server
 * starts, so that its thread inherits the mask and only sigwait receives those signals.
 */
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/sim_server.h"
#include "zpq_version.h"

namespace {

// Written beside `path` and renamed over it, so that a reader who sees the file sees all of it.
bool writeDump(const Corvel::DeviceModel& model, const std::string& path) {
    // The snapshot is taken under the model's lock, so the dump is one consistent memory image
    // even while the server runs.
    const std::vector<std::uint8_t> memory = model.memory();
    const std::string staging = path + "~";
    {
        // The inner scope closes the stream before the rename. A file that cannot be opened leaves
        // the stream failed, so the flush check catches that case too.
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
        if (!out.flush()) return false;
    }
    // On POSIX, rename replaces path in one step, so path holds either the old dump or the whole
    // new one.
    return std::rename(staging.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zpq4810-sim: a ZPQ-4810 in its update mode, served on a Unix SOCK_SEQPACKET socket or on TCP.\n"
        "The updater finds it through ZPQ4810_SIM=PATH or ZPQ4810_SIM=tcp:HOST:PORT."};
    std::string socketPath;
    std::string tcpAddress;
    std::string dumpPath;
    Corvel::SimConfig config;
    // Read as long long so that CLI11 can range-check it before the cast to size_t below. The
    // default shown is the config's.
    long long memorySize = static_cast<long long>(config.memorySize);
    long long replyDelayUs = 0;
    bool log = false;
    bool uncheckedProgram = false;
    std::vector<std::string> faultTexts;
    std::vector<std::string> errorsOnlyNames;
    // require_option(1) makes CLI11 reject giving both or neither of --socket and --tcp.
    CLI::Option_group* where = app.add_option_group("Where to listen", "Exactly one of");
    where->add_option("--socket", socketPath, "Socket path to listen on");
    where->add_option("--tcp", tcpAddress,
                      "TCP address to listen on, HOST:PORT; HOST defaults to 127.0.0.1, PORT 0 picks a free\n"
                      "port, which the line \"listening on tcp:HOST:PORT\" names");
    where->require_option(1);
    app.add_option("--erase-ms", config.eraseMs, "Erase time the device reports and takes, in ms")
        ->capture_default_str();
    app.add_option("--memory-size", memorySize, "Program memory in bytes")
        ->capture_default_str()
        ->check(CLI::Range(1LL, 1LL << 31));
    app.add_option("--dump", dumpPath,
                   "Write the raw memory to FILE at exit (SIGINT and SIGTERM too), and on SIGUSR1 while\n"
                   "serving on");
    app.add_flag("--log", log, "One line per frame and per opened or closed connection on standard error");
    app.add_flag("--unchecked-program", uncheckedProgram,
                 "Acknowledge every program request that fits the memory and keep only the bits flash\n"
                 "allows (old AND new), instead of refusing one that would set a bit");
    app.add_option("--reply-delay-us", replyDelayUs, "Latency added to every reply, in microseconds")
        ->check(CLI::NonNegativeNumber);
    app.add_option(
        "--fault", faultTexts,
        "Inject a fault, repeatable: [COMMAND:]N:ACTION. N counts requests from 1, of COMMAND when\n"
        "given (link, erase-time, erase, program, verify, finish), else of any command.\n"
        "ACTION: drop (no reply), corrupt (bad checksum), error (replyError), delay=MS,\n"
        "close (the connection is closed instead of replying).\n"
        "Example: --fault program:3:error");
    app.add_option("--random-faults", config.randomFaults.rate,
                   "Give about RATE of all requests, of any command, a fault drawn at random from --seed:\n"
                   "drop, corrupt, error or close")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--seed", config.randomFaults.seed, "Seed of --random-faults")->capture_default_str();
    app.add_option("--random-errors-only", errorsOnlyNames,
                   "Random faults of COMMAND are all error, which the host hears at once; repeatable");
    app.set_version_flag("--version", std::string("zpq4810-sim ") + Corvel::projectVersion);
    // Returns from main on --help, --version or a parse error, before anything is started.
    CLI11_PARSE(app, argc, argv);

    // An unknown name exits with 2, the same code as a malformed --fault, before any socket is
    // opened.
    for (const auto& name : errorsOnlyNames) {
        const auto cmd = Corvel::commandByName(name);
        if (!cmd) {
            std::cerr << "zpq4810-sim: --random-errors-only: unknown command \"" << name << "\"\n";
            return 2;
        }
        config.randomFaults.errorsOnly.push_back(*cmd);
    }

    // Stops at the first malformed fault and prints its message.
    for (const auto& text : faultTexts) {
        Corvel::Fault fault;
        std::string error;
        if (!Corvel::parseFault(text, fault, error)) {
            std::cerr << "zpq4810-sim: " << error << "\n";
            return 2;
        }
        config.faults.push_back(fault);
    }
    config.memorySize = static_cast<std::size_t>(memorySize);
    config.replyDelay = std::chrono::microseconds(replyDelayUs);
    if (log) config.log = &std::cerr;
    config.checkProgram = !uncheckedProgram;

    // The server thread must not take the signals: the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Blocked before the model and server exist, so any thread the server starts inherits the
    // mask. sigwait below then receives these signals on the main thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Corvel::DeviceModel model(config);
    Corvel::SimServer server(model);
    std::string error;
    // An empty tcpAddress means --socket was given, since exactly one of the two is required.
    if (!(tcpAddress.empty() ? server.start(socketPath, error) : server.startTcp(tcpAddress, error))) {
        std::cerr << "zpq4810-sim: " << error << "\n";
        return 1;
    }
    // With --tcp and port 0, this line names the port actually chosen, which is how a caller
    // learns it.
    std::cerr << "zpq4810-sim: listening on " << server.entry() << "\n";
    for (;;) {
        int signal = 0;
        // SIGUSR1 dumps and keeps serving, while SIGINT or SIGTERM ends the loop. A dump failure
        // here is only reported, whereas a failure of the final dump below sets the exit status.
        sigwait(&signals, &signal);
        if (signal != SIGUSR1) break;
        if (!dumpPath.empty() && !writeDump(model, dumpPath))
            std::cerr << "zpq4810-sim: cannot write " << dumpPath << "\n";
    }
    server.stop();

    if (!dumpPath.empty() && !writeDump(model, dumpPath)) {
        std::cerr << "zpq4810-sim: cannot write " << dumpPath << "\n";
        return 1;
    }
    // requests counts every valid frame, faulted or not. Bad frames are those the parsers dropped.
    const Corvel::SimCounters counters = model.counters();
    std::cerr << "zpq4810-sim: " << counters.requests << " requests, " << counters.finishedUpdates
              << " finished updates, " << counters.badFrames << " bad frames, " << counters.faultedRequests
              << " faulted requests\n";
    return 0;
}
