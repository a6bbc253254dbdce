#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "sim/device_model.h"
#include "sim/sim_server.h"

int main(int argc, char** argv) {
    CLI::App app{
        "zpq4810-sim: a ZPQ-4810 in its update mode, served on a Unix SOCK_SEQPACKET socket.\n"
        "The updater finds it through ZPQ4810_SIM=PATH."};
    std::string socketPath;
    std::string dumpPath;
    Corvel::SimConfig config;
    long long memorySize = static_cast<long long>(config.memorySize);
    long long replyDelayUs = 0;
    bool log = false;
    bool uncheckedProgram = false;
    std::vector<std::string> faultTexts;
    app.add_option("--socket", socketPath, "Socket path to listen on")->required();
    app.add_option("--erase-ms", config.eraseMs, "Erase time the device reports and takes, in ms")
        ->capture_default_str();
    app.add_option("--memory-size", memorySize, "Program memory in bytes")
        ->capture_default_str()
        ->check(CLI::Range(1LL, 1LL << 31));
    app.add_option("--dump", dumpPath, "Write the raw memory to FILE at exit (SIGINT and SIGTERM too)");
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
    CLI11_PARSE(app, argc, argv);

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
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Corvel::DeviceModel model(config);
    Corvel::SimServer server(model);
    std::string error;
    if (!server.start(socketPath, error)) {
        std::cerr << "zpq4810-sim: " << error << "\n";
        return 1;
    }
    std::cerr << "zpq4810-sim: listening on " << socketPath << "\n";
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();

    if (!dumpPath.empty()) {
        const std::vector<std::uint8_t> memory = model.memory();
        std::ofstream out(dumpPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
        if (!out.flush()) {
            std::cerr << "zpq4810-sim: cannot write " << dumpPath << "\n";
            return 1;
        }
    }
    const Corvel::SimCounters counters = model.counters();
    std::cerr << "zpq4810-sim: " << counters.requests << " requests, " << counters.finishedUpdates
              << " finished updates, " << counters.badFrames << " bad frames\n";
    return 0;
}
