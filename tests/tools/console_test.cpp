/*
 * Runs the zpq4810 console program and the zpq4810-sim simulator as separate processes inside one
 * temporary directory. The fixture builds the two-source release and starts the simulator on a
 * Unix socket with a memory dump. It hands that socket to the console through ZPQ4810_SIM. Each
 * test drives console commands and checks exit statuses and the text on both streams. After
 * SIGTERM stops the simulator, it also checks the dumped memory and the simulator's closing
 * summary. The statuses seen here are 0 for success, 1 for a failed operation, 2 for a refused
 * image, 3 for no device and 64 for a usage error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "child_process.h"
#include "image_bytes.h"
#include "image_in_memory.h"
#include "station/image_facts.h"
#include "temp_dir.h"
#include "tools/image_info.h"
#include "zpq_version.h"
#include "two_source_release.h"

namespace Corvel::Testing {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// zpq4810 against zpq4810-sim, both as processes.
class Console : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs when the release could not be built.
    void SetUp() override {
        image = buildTwoSourceRelease(dir);
        ASSERT_FALSE(image.empty());
    }
    // extra is appended after the fixed arguments. The 100 ms erase time is why the console prints
    // "0.1 seconds". Waiting for the socket file means a console started afterwards finds it
    // present.
    void startSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{
            SIM_PATH, "--socket", socket, "--erase-ms", "100", "--dump", dir.file("memory.bin")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        sim = std::make_unique<ChildProcess>(argv, Env{}, dir.file("sim"));
        ASSERT_TRUE(waitForFile(socket));
    }
    // Stops the simulator; its memory and its closing summary.
    std::pair<std::vector<std::uint8_t>, std::string> stopSim() {
        // The dump and the closing summary are read only after wait returns, once the simulator
        // process has ended.
        sim->signal(SIGTERM);
        const ProgramOutput output = sim->wait();
        return {readBytes(dir.file("memory.bin")), output.err};
    }
    // Defaults are added only for variables the test did not set, so a test can override either
    // one.
    ProgramOutput console(std::vector<std::string> args, Env env = {}) {
        args.insert(args.begin(), CONSOLE_PATH);
        const auto given = [&](const char* name) {
            return std::any_of(env.begin(), env.end(), [&](const auto& e) { return e.first == name; });
        };
        if (!given("ZPQ4810_SIM")) env.emplace_back("ZPQ4810_SIM", socket);
        if (!given("ZPQ4810_USB_ID")) env.emplace_back("ZPQ4810_USB_ID", "ffff:fffe");  // never a real device
        return runProgram(args, env, dir.file("console"));
    }
    bool imageIn(const std::vector<std::uint8_t>& memory) const { return imageInMemory(image, memory); }

    TempDir dir;
    // Declared after dir, so dir is built first and file() can name the socket inside it.
    std::string socket = dir.file("sim.sock");
    std::string image;
    std::unique_ptr<ChildProcess> sim;
};

TEST_F(Console, UpdateWithVerifyLeavesTheImageInTheDevice) {
    startSim({"--log"});
    // A user's locale with a decimal comma changes no text.
    const ProgramOutput run = console({"update", image, "--verify"}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Erasing firmware (0.1 seconds) ...\n"), std::string::npos) << run.err;
    // rfind at position 0 returning 0 means standard output starts with the result line.
    EXPECT_EQ(run.out.rfind("zpq4810: sim:" + socket + ": updated and verified with ", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("Verification passed\n"), std::string::npos);
    const auto [memory, log] = stopSim();
    EXPECT_TRUE(imageIn(memory));
    EXPECT_NE(log.find("1 finished updates"), std::string::npos) << log;
    // One session: one update-mode request, every block verified, then the finishing request last, so the
    // unit runs its new firmware and is not left waiting in its update mode.
    EXPECT_EQ(log.find("sim: update mode"), log.rfind("sim: update mode")) << log;
    const auto finish = log.find(" finish size ");
    ASSERT_NE(finish, std::string::npos) << log;
    EXPECT_LT(log.rfind(" verify size "), finish) << log;
    // No request line from the simulator may come after the finishing request.
    EXPECT_EQ(log.find("sim: #", finish), std::string::npos) << log;
}

// A verify puts the unit into its update mode: one that passed lets it run the firmware it holds again, one
// that failed leaves it waiting there rather than start half a firmware.
TEST_F(Console, AStandAloneVerifyFinishesOnlyWhenItPassed) {
    startSim();
    EXPECT_EQ(console({"verify", image}).status, 1);  // the simulator starts blank
    EXPECT_EQ(console({"update", image}).status, 0);
    const ProgramOutput verified = console({"verify", image});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out.rfind("zpq4810: sim:" + socket + ": verified against " + image, 0), 0u) << verified.out;
    const auto [memory, summary] = stopSim();
    EXPECT_NE(summary.find(" 2 finished updates"), std::string::npos) << summary;  // the update's and the verify's
}

// Takes a simulator --fault spec as its parameter.
class ConsoleFault : public Console, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConsoleFault, ExitsOneWithTheFailureTexts) {
    startSim({"--fault", GetParam()});
    const ProgramOutput run = console({"update", image});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("\nFirmware update failed !\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error: Firmware update failed !\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ZPQ-4810 updated"), std::string::npos) << run.err;
    const auto [memory, summary] = stopSim();
    EXPECT_NE(summary.find(" 0 finished updates"), std::string::npos) << summary;
}

// Each spec targets the second program request, with drop, corrupt, error or close. Every one must
// end the update with exit 1, the failure texts and no finished update.
INSTANTIATE_TEST_SUITE_P(Faults, ConsoleFault,
                         ::testing::Values("program:2:drop", "program:2:corrupt", "program:2:error",
                                           "program:2:close"));

// No simulator is started, so the socket named by ZPQ4810_SIM does not exist and each command
// fails at connect with status 3. The reason naming sim.sock must come before the failed-step line
// on standard error.
TEST_F(Console, NoDeviceExitsThreeWithTheReasonFirst) {
    for (const std::vector<std::string>& command : {std::vector<std::string>{"update", image},
                                                    std::vector<std::string>{"verify", image},
                                                    std::vector<std::string>{"erase"}}) {
        const ProgramOutput run = console(command);
        EXPECT_EQ(run.status, 3) << command[0] << run.err;
        const auto reason = run.err.find("sim.sock");
        const auto step = run.err.find("zpq4810: failed step: connect\n");
        ASSERT_NE(reason, std::string::npos) << run.err;
        EXPECT_LT(reason, step) << run.err;
        EXPECT_EQ(run.out, "zpq4810: no device: failed at connect\n");
    }
    // For list only the status is checked.
    EXPECT_EQ(console({"list"}).status, 3);
}

// The usage error message must quote the malformed value exactly.
TEST_F(Console, AMalformedUsbIdIsAUsageError) {
    for (const char* command : {"list", "erase"}) {
        const ProgramOutput run = console({command}, {{"ZPQ4810_USB_ID", "zz"}});
        EXPECT_EQ(run.status, 64) << run.err;
        EXPECT_NE(run.err.find("ZPQ4810_USB_ID \"zz\""), std::string::npos) << run.err;
    }
}

// truncated is a valid image with its last 10 bytes cut off. tooMany repeats one nine-byte record
// 65 times, with its fifth byte counting up.
TEST_F(Console, RefusedImagesExitTwoBeforeAnyTraffic) {
    std::vector<std::uint8_t> truncated = readBytes(image);
    truncated.resize(truncated.size() - 10);
    std::vector<std::uint8_t> tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany.insert(tooMany.end(), {1, 0, 0, 0, static_cast<std::uint8_t>(i), 0, 0, 0, 0xAA});
    startSim();
    for (const auto& [name, bytes] :
         {std::pair{"truncated.hex", truncated}, std::pair{"too-many.hex", tooMany}}) {
        const std::string path = dir.write(name, bytes);
        for (const char* command : {"update", "verify", "info"}) {
            const ProgramOutput run = console({command, path});
            EXPECT_EQ(run.status, 2) << name << " " << command;
            EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        }
    }
    // ": 0 requests" in the summary shows that no refused image reached the simulator.
    const auto [memory, summary] = stopSim();
    EXPECT_NE(summary.find(": 0 requests"), std::string::npos) << summary;
}

// Each would erase the unit and leave it without firmware: every sender refuses it, and info says why.
TEST_F(Console, ImagesThatCannotBeFlashedExitTwoBeforeAnyTraffic) {
    startSim();
    // Each entry from refusedImages gives a file name, its bytes and the reason text every command
    // must print after that name.
    for (const auto& refused : refusedImages()) {
        const std::string path = dir.write(refused.name, refused.bytes);
        const std::vector<std::vector<std::string>> commands{
            {"update", path}, {"update", path, "--all"}, {"station", path, "--count", "1"}, {"verify", path},
            {"info", path}};
        for (const auto& command : commands) {
            const ProgramOutput run = console(command);
            EXPECT_EQ(run.status, 2) << refused.name << " " << command[0] << " " << command.back() << run.err;
            EXPECT_NE(run.err.find(std::string(refused.name) + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(refused.reason), std::string::npos) << run.err;
        }
    }
    const auto [memory, summary] = stopSim();
    EXPECT_NE(summary.find(": 0 requests"), std::string::npos) << summary;
}

// A log is searched for "updated": it must stand only in the result line of a success.
TEST_F(Console, OnlyTheResultLineOfASuccessSaysUpdated) {
    // Counts overlapping occurrences too, because each search restarts one past the last hit.
    const auto count = [](const std::string& text, const std::string& word) {
        std::size_t n = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };
    startSim();
    ProgramOutput run = console({"update", image});
    ASSERT_EQ(run.status, 0) << run.err;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string reason;
    ASSERT_TRUE(fileCrc32(image, crc, size, reason));
    // The exact result line names the device, the image, its size and its CRC-32 as computed by
    // fileCrc32. It is the only place "updated" may appear.
    const std::string result = "zpq4810: sim:" + socket + ": updated with " + image + " (" + std::to_string(size) +
                               " bytes, CRC-32 " + crcText(crc) + ")\n";
    EXPECT_EQ(run.out, result);
    EXPECT_EQ(count(run.err, "updated"), 0u) << run.err;
    EXPECT_EQ(run.err.find("Click"), std::string::npos) << run.err;
    stopSim();

    // A fresh simulator answers the first erase request with an error. The one-line failure on
    // standard output names the step and must not contain "updated" either.
    startSim({"--fault", "erase:1:error"});
    run = console({"update", image});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "zpq4810: sim:" + socket + ": failed at erase\n");
    EXPECT_EQ(count(run.out + run.err, "updated"), 0u) << run.err;
    stopSim();
}

TEST_F(Console, ImagePathsThatAreNotRegularFilesExitTwoAtOnce) {
    const std::string fifo = dir.file("pipe.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: an open that waits would never return
    startSim();
    // Three paths that are not regular files: the fifo, the directory itself and a character
    // device. Each command must exit 2 and name the path.
    for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
        for (const char* command : {"update", "verify", "info"}) {
            const ProgramOutput run = console({command, path});
            EXPECT_EQ(run.status, 2) << path << " " << command << run.err;
            EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
        }
    }
    const auto [memory, summary] = stopSim();
    EXPECT_NE(summary.find(": 0 requests"), std::string::npos) << summary;
}

TEST_F(Console, TraceShowsTheLinkTestByteForByte) {
    startSim();
    // --quiet drops the progress texts but keeps the trace lines on standard error.
    const ProgramOutput run = console({"--trace", "--quiet", "erase"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" ms -> update-mode request | 46 49 52 4D 57 41 52 45 55 50 44 41 54 45 0D\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" ms -> TD link-test size 0 checksum ok | 2A 54 44 00 00 00 00 2B ED\n"),
              std::string::npos);
    EXPECT_NE(run.err.find(" ms <- '!' ack size 0 checksum ok | 2A 21 00 00 00 00 2B 76\n"),
              std::string::npos);
    EXPECT_NE(run.err.find(" ms -> FT erase-time size 0 checksum ok | 2A 46 54 00 00 00 00 2B EF\n"),
              std::string::npos);
    EXPECT_EQ(run.err.find("Connecting"), std::string::npos);  // quiet
    const auto [memory, summary] = stopSim();
    // An erase alone leaves every dumped byte at 0xFF.
    EXPECT_EQ(memory, std::vector<std::uint8_t>(memory.size(), 0xFF));
}

// The simulator starts blank, so the first block's verify request is refused. The message names
// block 0 and its word address.
TEST_F(Console, VerifyOfAStaleDeviceNamesTheRefusedRequest) {
    startSim();
    const ProgramOutput run = console({"verify", image});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Verification failed\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("refused block 0 at word address 0x00050002"), std::string::npos) << run.err;
}

// list prints the simulator as "sim:" followed by the socket path. A --device naming an absent USB
// port exits 3. A --device naming the simulator leaves list's output the same.
TEST_F(Console, ListAndDeviceSelection) {
    startSim();
    ProgramOutput run = console({"list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "sim:" + socket + "\n");
    run = console({"--device", "usb:9-9", "erase"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("no device \"usb:9-9\""), std::string::npos) << run.err;
    run = console({"--device", "sim:" + socket, "list"});
    EXPECT_EQ(run.out, "sim:" + socket + "\n");
}

// No simulator is started, because info reads only the file. Each text row gives the word address,
// the byte address (twice the word address, e.g. 0x1000 becomes 0x2000) and the size. The first
// record is the 4-byte version record.
TEST_F(Console, InfoPrintsEveryRecordAndValidJson) {
    ProgramOutput run = console({"info", image});
    EXPECT_EQ(run.status, 0);
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string reason;
    ASSERT_TRUE(fileCrc32(image, crc, size, reason));
    EXPECT_NE(run.out.find("file " + std::to_string(size) + " bytes, crc32 " + crcText(crc)), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("0x00050002  0x000A0004         4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("version 2.1.7"), std::string::npos);
    EXPECT_NE(run.out.find("0x00001000  0x00002000      9000"), std::string::npos) << run.out;

    run = console({"info", image, "--json"});
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_EQ(document.object()["crc32"].toString().toStdString(), crcText(crc));
    const QJsonArray records = document.object()["records"].toArray();
    // Three records are expected: the version record and the two sources.
    ASSERT_EQ(records.size(), 3);
    // One form for every CRC: 8 hexadecimal digits, as the unit records write it.
    EXPECT_EQ(records[0].toObject()["crc32"].toString().size(), 8) << run.out;
    EXPECT_EQ(records[0].toObject()["version"].toString().toStdString(), "2.1.7");
    EXPECT_EQ(records[2].toObject()["wordAddress"].toInt(), 0x1000);
    EXPECT_EQ(records[2].toObject()["size"].toInt(), 9000);
}

TEST_F(Console, BuildHelpAndVersion) {
    // A release whose version value "1" the builder refuses. It must exit 1 and quote the file,
    // section, key and value.
    const std::string ini =
        dir.writeText("bad.ini", "[VERSION]\nVALUE=1\n[RESULT]\nVALUE=" + dir.file("out.hex") + "\n");
    ProgramOutput run = console({"build", ini});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.ini: [VERSION] VALUE \"1\""), std::string::npos) << run.err;

    run = console({"--help"});
    EXPECT_EQ(run.status, 0);
    // Help must mention every command, every option, both environment variables and the exit
    // statuses 2 and 3.
    for (const char* word :
         {"build", "info", "list", "update", "verify", "erase", "--device", "--trace", "--quiet", "--version",
          "ZPQ4810_SIM", "ZPQ4810_USB_ID", "Exit status", "  2 ", "  3 "})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    run = console({"--version"});
    EXPECT_EQ(run.out, std::string("zpq4810 ") + projectVersion + "\n");
    // An unknown command is a usage error, status 64.
    EXPECT_EQ(console({"frobnicate"}).status, 64);
}

}  // namespace
}  // namespace Corvel::Testing
