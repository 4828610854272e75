#pragma once

// The real program as a child process, for the end-to-end tests of batch mode: started without
// a display, its standard output and error kept in files of the test's folder and read back
// when it ends. Header only, as it reports through the test framework.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_run.h"
#include "tests/support/program_folder.h"

namespace m3qtest {

// How a run of the program ended.
struct ProgramExit {
    int status = -1;
    std::string out;
    std::string err;
};

// The program, the simulator and the English skin are built: what an end-to-end test needs.
inline bool ProgramIsBuilt() {
    namespace fs = std::filesystem;
    return fs::exists(ProgramDir() + "/m3q27-config") && fs::exists(SimulatorProgram()) &&
           fs::exists(ProgramDir() + "/skin/M3Q27conifgENRes/skin.xml");
}

class ProgramRun {
public:
    // Output files go into `folder`; a child still running after `limit` is killed and the
    // test fails, so that it reports a hang instead of hanging.
    ProgramRun(std::filesystem::path folder, std::chrono::milliseconds limit)
        : folder_(std::move(folder)), limit_(limit) {}

    // The program with `args`; waits for it. Standard output goes to `outPath` when given (a
    // device such as /dev/full, say).
    ProgramExit Run(const std::vector<std::string>& args, const std::string& outPath = {}) {
        return Finish(Start(args, outPath));
    }

    // The program started with `args`, for a test that acts while it runs; Finish waits.
    pid_t Start(const std::vector<std::string>& args, const std::string& outPath = {}) {
        outPath_ = outPath.empty() ? (folder_ / "stdout").string() : outPath;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t child =
            StartWithoutDisplay(argv, outPath_, (folder_ / "stderr").string(), {"QT_QPA_PLATFORM"});
        EXPECT_GT(child, 0);
        return child;
    }

    ProgramExit Finish(pid_t child) {
        const ChildExit exit = WaitForChild(child, outPath_, (folder_ / "stderr").string(), limit_);
        if (exit.hung) {
            ADD_FAILURE() << "m3q27-config did not end";
        }
        EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
        return {exit.status, exit.out, exit.err};
    }

    // The executable to run; a test may run a copy in a program folder of its own.
    std::string program = ProgramDir() + "/m3q27-config";

private:
    std::filesystem::path folder_;
    std::chrono::milliseconds limit_;
    std::string outPath_;
};

}  // namespace m3qtest
