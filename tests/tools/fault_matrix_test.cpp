#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "image_in_memory.h"
#include "platform/device/usb.h"
#include "temp_dir.h"
#include "two_source_release.h"
#include "update/command.h"

namespace Corvel::Testing {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;
using Step = OperationResult::Step;

// Worst cases of each step, from its poll bound (one poll that finds nothing lasts usbReadTimeoutMs).
constexpr int pollMs = usbReadTimeoutMs;
constexpr int connectBoundMs = 1000 + 10 * pollMs;                  // pause, then the link test
constexpr int eraseBoundMs = 10 * pollMs + 10 * pollMs + 5000 * pollMs;  // erase time 0: 5000 polls
constexpr int linkTestBoundMs = 10 * pollMs;
constexpr int programBoundMs = 3000;
constexpr int verifyRequestBoundMs = 10 * pollMs;
constexpr int programRequests = 5;  // of the two-source release
constexpr int updateBoundMs =
    connectBoundMs + eraseBoundMs + linkTestBoundMs + programRequests * programBoundMs;

// One request kind, with the fault's target as the simulator names it.
struct RequestKind {
    const char* name;
    const char* target;  // [COMMAND:]N of the simulator's --fault
    bool inVerify;       // the fault hits the verify after a good update
    int lateMs;          // a reply this late misses the wait
    int boundMs;         // the longest the run may take when this request fails
    Step step;           // the step a failure names
    Strings texts;       // what a failure reports, in order: "status: ..." and "box: caption | text"
};

const std::string updateFailedBox = "box: Error | Firmware update failed !";

const RequestKind kinds[] = {
    {"update-mode request and first link test", "link:1", false, 1000, connectBoundMs, Step::connect,
     {"box: Error | ZPQ-4810 Connection error !", "status: ZPQ-4810 Disconnected !"}},
    {"erase-time query", "erase-time:1", false, 1000, connectBoundMs + 2 * 10 * pollMs, Step::erase,
     {"status: Calculating firmware erase time ...", "status: Communication time out !",
      "status: Firmware update failed !", updateFailedBox}},
    {"erase", "erase:1", false, eraseBoundMs + 20000, connectBoundMs + eraseBoundMs, Step::erase,
     {"status: Erasing firmware (0.0 seconds) ...", "status: Firmware erasing failed !",
      "status: Firmware update failed !", updateFailedBox}},
    {"link test before programming", "link:3", false, 1000, connectBoundMs + eraseBoundMs + linkTestBoundMs,
     Step::program, {"status: Firmware erased", "status: Communication time out !"}},
    {"program request 2", "program:2", false, 4000,
     connectBoundMs + eraseBoundMs + linkTestBoundMs + 2 * programBoundMs, Step::program,
     {"status: Firmware updated", "status: Firmware update failed !", updateFailedBox}},
    {"verify request 2", "verify:2", true, 1000,
     updateBoundMs + connectBoundMs + linkTestBoundMs + 2 * verifyRequestBoundMs, Step::verify,
     {"status: Verification passed", "status: Verification failed"}},
};

struct FaultKind {
    const char* name;
    std::string action(const RequestKind& kind) const {
        return std::string(name) == "late" ? "delay=" + std::to_string(kind.lateMs) : name;
    }
};
const FaultKind faults[] = {{"drop"}, {"corrupt"}, {"error"}, {"close"}, {"late"}};

// A refused link test is asked again, and the next one is answered: the only faults the updater rides out.
bool recovers(const RequestKind& kind, const FaultKind& fault) {
    return std::string(fault.name) == "error" && std::string(kind.target).rfind("link:", 0) == 0;
}

// What one run through one front end showed.
struct Attempt {
    bool succeeded = false;
    Strings texts;  // in the forms of RequestKind::texts
    std::string failedStep;
    bool successReported = false;  // the completion box, an exit request, or "Verification passed" last
    int finishes = 0;              // finishing requests the device saw during the run
    bool linkClosed = false;
    std::chrono::milliseconds took{0};
};

struct Cell {
    const RequestKind* kind;
    const FaultKind* fault;
    bool console;
    std::string name() const {
        return std::string(console ? "console" : "controller") + ", " + kind->name + ", " + fault->name;
    }
    Attempt failing;
    Attempt retry;
    bool imageLeft = false;
    std::string problem;  // set when the cell could not be run at all
};

bool containsInOrder(const Strings& all, const Strings& wanted) {
    auto at = all.begin();
    for (const auto& w : wanted) {
        at = std::find(at, all.end(), w);
        if (at == all.end()) return false;
        ++at;
    }
    return true;
}

int countLines(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A view that keeps the texts in the matrix's forms, and whether success was reported.
class TextView final : public StatusText, public ProgressBar, public MainWindow {
public:
    void setText(const std::string& text) override { add("status: " + text); }
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setTitle(const std::string&) override {}
    void repaint() override {}
    void showMessage(const std::string& text, const std::string& caption, MessageIcon) override {
        add("box: " + caption + " | " + text);
    }
    void exitApplication() override { add("exit"); }
    Strings take() {
        std::lock_guard lock(mutex_);
        return std::exchange(texts_, {});
    }

private:
    void add(std::string text) {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
    }
    std::mutex mutex_;
    Strings texts_;
};

// One cell: its own simulator process, a failing run, then a retry through the same front end.
class CellRunner {
public:
    CellRunner(Cell& cell, const std::string& image) : cell_(cell), image_(image) {}

    void run() {
        const std::string fault = std::string(cell_.kind->target) + ":" + cell_.fault->action(*cell_.kind);
        sim_ = std::make_unique<ChildProcess>(
            Strings{SIM_PATH, "--socket", socket_, "--erase-ms", "0", "--unchecked-program", "--log", "--dump",
                    dir_.file("memory.bin"), "--fault", fault},
            Env{}, dir_.file("sim"));
        if (!waitForFile(socket_)) {
            cell_.problem = "the simulator did not start";
            return;
        }
        cell_.failing = attempt(false);
        cell_.retry = attempt(true);
        sim_->signal(SIGTERM);
        sim_->wait();
        cell_.imageLeft = imageInMemory(image_, readBytes(dir_.file("memory.bin")));
    }

private:
    Attempt attempt(bool retry) {
        logStart_ = slurp(dir_.file("sim.err")).size();
        const auto start = std::chrono::steady_clock::now();
        Attempt run = cell_.console ? throughConsole(retry) : throughController(retry);
        run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return run;
    }

    // Reads what the simulator saw of this attempt. It notes a closed connection as soon as it sees it: give
    // it a moment.
    void noteDeviceSide(Attempt& run) const {
        std::string log;
        for (int i = 0; i < 200; ++i) {
            log = slurp(dir_.file("sim.err")).substr(logStart_);
            run.linkClosed = countLines(log, " closed\n") >= countLines(log, " opened\n");
            if (run.linkClosed) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.finishes = countLines(log, " finish size ");
    }

    bool verifyOnly(bool retry) const { return retry && cell_.kind->inVerify; }

    Attempt throughConsole(bool retry) {
        const Strings args = verifyOnly(retry) ? Strings{CONSOLE_PATH, "verify", image_}
                             : cell_.kind->inVerify ? Strings{CONSOLE_PATH, "update", image_, "--verify"}
                                                    : Strings{CONSOLE_PATH, "update", image_};
        const ProgramOutput output =
            runProgram(args, Env{{"ZPQ4810_SIM", socket_}, {"ZPQ4810_USB_ID", "ffff:fffe"}}, dir_.file("console"));
        Attempt run;
        run.succeeded = output.status == 0;
        Strings lines;
        for (std::size_t at = 0; at < output.err.size();) {
            const std::size_t end = std::min(output.err.find('\n', at), output.err.size());
            lines.push_back(output.err.substr(at, end - at));
            at = end + 1;
        }
        for (const auto& line : lines) {
            const std::size_t colon = line.find(": ");
            const bool box = line.rfind("Error: ", 0) == 0 || line.rfind("ZPQ-4810 updated: ", 0) == 0;
            run.texts.push_back(box ? "box: " + line.substr(0, colon) + " | " + line.substr(colon + 2)
                                    : "status: " + line);
            if (line.rfind("zpq4810: failed step: ", 0) == 0) run.failedStep = line.substr(22);
        }
        run.successReported = output.status == 0 || output.out.find(": updated") != std::string::npos ||
                              output.err.find("ZPQ-4810 updated: ") != std::string::npos;
        if (output.status != 0 && output.status != 1) run.failedStep += " (exit " + std::to_string(output.status) + ")";
        noteDeviceSide(run);
        return run;
    }

    Attempt throughController(bool retry) {
        TextView view;
        const std::string path = socket_;
        Command command(view, view, view, SteadyClock::instance(), [path] {
            return std::make_unique<Protocole>(std::make_unique<USB>(USB::Sources{path, false, {}}));
        });
        command.fileName = image_;
        Attempt run;
        if (verifyOnly(retry)) {
            command.connect();
            command.wait();
            if (command.lastResult().kind == OperationResult::Kind::succeeded) {
                command.verify();
                command.wait();
            }
        } else {
            command.TestUSBComm();
            cell_.kind->inVerify ? command.connectDownloadAndVerify() : command.connectAndDownload();
            command.wait();
        }
        const OperationResult result = command.lastResult();
        run.succeeded = result.kind == OperationResult::Kind::succeeded;
        run.failedStep = run.succeeded ? "" : stepName(result.failedStep);
        run.texts = view.take();
        const bool verified = !run.texts.empty() && run.texts.back() == "status: Verification passed";
        run.successReported = std::find(run.texts.begin(), run.texts.end(), "exit") != run.texts.end() ||
                              verified;
        noteDeviceSide(run);  // while the controller lives: the operation itself must have closed the link
        return run;
    }

    Cell& cell_;
    const std::string& image_;
    TempDir dir_;
    std::string socket_ = dir_.file("sim.sock");
    std::unique_ptr<ChildProcess> sim_;
    std::size_t logStart_ = 0;
};

// Every request kind times every fault, through the controller and through the console, each cell against
// a simulator of its own that acknowledges program requests without checking them. The cells run side by
// side: the slowest wait out the erase's 5000 polls.
TEST(FaultMatrix, EveryRequestKindTimesEveryFault) {
    TempDir dir;
    const std::string image = buildTwoSourceRelease(dir);
    ASSERT_FALSE(image.empty());
    std::vector<Cell> cells;
    for (const auto& kind : kinds)
        for (const auto& fault : faults)
            for (bool console : {false, true}) cells.push_back({&kind, &fault, console, {}, {}, false, {}});
    // Those that wait out the erase first, so that the rest run beside them; not all at once, so that a
    // starved simulator does not miss a poll bound.
    const auto waitsOutTheErase = [](const Cell& c) {
        return c.kind->step == Step::erase && c.kind->lateMs > 10000 && std::string(c.fault->name) != "error";
    };
    std::stable_partition(cells.begin(), cells.end(), waitsOutTheErase);
    std::counting_semaphore<> lanes(14);
    std::vector<std::thread> threads;
    for (auto& cell : cells) {
        lanes.acquire();
        threads.emplace_back([&cell, &image, &lanes] {
            CellRunner(cell, image).run();
            lanes.release();
        });
    }
    for (auto& thread : threads) thread.join();

    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.name());
        ASSERT_EQ(cell.problem, "");
        const Attempt& run = cell.failing;
        const bool recovers = Testing::recovers(*cell.kind, *cell.fault);
        const auto joined = [](const Strings& texts) {
            std::string all;
            for (const auto& t : texts) all += "\n  " + t;
            return all;
        };
        if (recovers) {
            EXPECT_TRUE(run.succeeded) << joined(run.texts);
            EXPECT_EQ(run.finishes, 1);
        } else {
            EXPECT_FALSE(run.succeeded);
            Strings expected = cell.kind->texts;
            if (cell.console) std::erase(expected, "status: Firmware updated");  // the window's text only
            EXPECT_TRUE(containsInOrder(run.texts, expected)) << joined(run.texts);
            EXPECT_EQ(run.failedStep, stepName(cell.kind->step));
            // No failure is followed by a finish: a verify runs before it, in the same session.
            EXPECT_EQ(run.finishes, 0);
            if (cell.kind->inVerify) {
                EXPECT_NE(run.texts.back(), "status: Verification passed");
            }
            EXPECT_FALSE(run.successReported) << joined(run.texts);
        }
        EXPECT_TRUE(run.linkClosed);
        // Bounds from the poll counts, with room for starting processes on a loaded machine.
        EXPECT_LE(run.took.count(), cell.kind->boundMs * 5 / 4 + 3000);

        EXPECT_TRUE(cell.retry.succeeded) << joined(cell.retry.texts);
        EXPECT_TRUE(cell.retry.linkClosed);
        EXPECT_TRUE(cell.imageLeft);
    }
}

}  // namespace
}  // namespace Corvel::Testing
