/*
 * Helpers for tests that run programs as child processes. ChildProcess starts a program with
 * posix_spawn, sending its stdout and stderr to files named after a stem, in an environment copied
 * from the test's own with overrides applied. wait reaps the child and reads both files back; the
 * destructor kills and reaps a child that was never waited for. runProgram combines starting and
 * waiting, and waitForFile polls for a path to appear.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace Corvel::Testing {

struct ProgramOutput {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Starts `argv` with extra environment variables (an empty value removes the variable) and its output in
// files; wait() collects both.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& env, const std::string& outputStem)
        : outPath_(outputStem + ".out"), errPath_(outputStem + ".err") {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            // Matching on the name followed by "=" means an override of DISPLAY does not drop a
            // variable such as DISPLAYS.
            for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
            if (!replaced) environment.push_back(entry);
        }
        // Empty values are not added back, so giving an empty value removes the variable from the
        // child's environment.
        for (const auto& [name, value] : env)
            if (!value.empty()) environment.push_back(name + "=" + value);
        std::vector<char*> args;
        // posix_spawn takes non-const pointers; the strings in argv and environment outlive the
        // call that uses them.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC clears output from an earlier run that used the same stem.
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // args[0] is used as a path without a PATH search. If the spawn fails, pid_ stays -1, so
        // signal does nothing and wait returns status -1.
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Kills a child still running when the object goes, for example after a failed ASSERT, so no
    // process outlives its test.
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same pid and kill and reap it a second time.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    ProgramOutput wait() {
        ProgramOutput output;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // Resetting pid_ keeps a second wait or the destructor from waiting on a pid already
            // reaped.
            pid_ = -1;
            // A child ended by a signal reads as -1, so a status of 128 plus a signal number can
            // only come from the program exiting with that code itself.
            output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        output.out = slurp(outPath_);
        output.err = slurp(errPath_);
        return output;
    }

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

inline ProgramOutput runProgram(const std::vector<std::string>& argv,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::string& outputStem) {
    // The temporary is destroyed after wait has reset its pid, so its destructor sends no kill.
    return ChildProcess(argv, env, outputStem).wait();
}

// Waits until `path` exists, at most about `limitMs`.
inline bool waitForFile(const std::string& path, int limitMs = 3000) {
    // Time is counted as 5 ms steps, so sleep overhead makes the real wait somewhat longer than
    // limitMs.
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace Corvel::Testing
