/*
 * Runs the simulator program as a child process and checks it only from outside. Started with
 * "--tcp :0", it must report the TCP entry it listens on as its first line of standard error. The
 * device library must then reach it through ZPQ4810_SIM, and on SIGTERM it must exit with status 0
 * after reporting its request count. A second test requires exactly one of --socket and --tcp.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "link/protocol_words.h"
#include "link/protocole.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

// zpq4810-sim on a free TCP port names it on standard error, and the device library reaches it there.
TEST(SimProgram, ListensOnAFreeTcpPortThatItNames) {
    Testing::TempDir dir;
    Testing::ChildProcess sim({SIM_PATH, "--tcp", ":0"}, {}, dir.file("sim"));
    const std::string prefix = "zpq4810-sim: listening on ";
    std::string err;
    // Polls the error file up to 600 times at 5 ms, about 3 s, until a whole first line has been
    // written.
    for (int i = 0; i < 600 && err.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        err = Testing::slurp(dir.file("sim.err"));
    }
    // rfind with position 0 matches only at the start, so this checks that the line begins with
    // the prefix and a loopback TCP address.
    ASSERT_EQ(err.rfind(prefix + "tcp:127.0.0.1:", 0), 0u) << err;
    const std::string entry = err.substr(prefix.size(), err.find('\n') - prefix.size());

    ::setenv("ZPQ4810_SIM", entry.c_str(), 1);
    {
        Protocole link;
        ::unsetenv("ZPQ4810_SIM");
        ASSERT_FALSE(link.error) << link.lastError();
        EXPECT_EQ(link.deviceKey(), "sim:" + entry);
        // The device answers frames only after sendDownload, as the silent-device test in the
        // socket tests shows.
        link.sendDownload();
        link.send(cmdLinkTest, 0, nullptr);
        for (int i = 0; i < 100 && !link.commandReady; ++i) link.extract();
        EXPECT_TRUE(link.commandReady);
        EXPECT_EQ(link.command, replyAck);
    }
    sim.signal(SIGTERM);
    const Testing::ProgramOutput output = sim.wait();
    EXPECT_EQ(output.status, 0);
    // The single link test above is the one request counted.
    EXPECT_NE(output.err.find("1 requests"), std::string::npos) << output.err;
}

TEST(SimProgram, ListensOnExactlyOneOfSocketAndTcp) {
    Testing::TempDir dir;
    const auto both =
        Testing::runProgram({SIM_PATH, "--socket", dir.file("s"), "--tcp", ":0"}, {}, dir.file("a"));
    EXPECT_NE(both.status, 0);
    EXPECT_NE(both.err.find("Exactly 1 option"), std::string::npos) << both.err;
    const auto neither = Testing::runProgram({SIM_PATH}, {}, dir.file("b"));
    EXPECT_NE(neither.status, 0);
    EXPECT_NE(neither.err.find("Exactly 1 option"), std::string::npos) << neither.err;
}

}  // namespace
}  // namespace Corvel
