#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/dtu-sim/sim_process.h"

namespace m3qtest {

// The simulator beside the program, logging every byte it receives into a folder of its own.
class LoggingSimulator {
public:
    explicit LoggingSimulator(const std::vector<std::string>& options);

    [[nodiscard]] const std::string& Device() const { return process_.Device(); }
    // Every byte the simulated terminal has received so far.
    [[nodiscard]] std::string Received() const { return ReadFile(log_); }

private:
    // Declared in this order so that the simulator stops before its folder goes.
    TempDir dir_{"m3q-sim"};
    std::string log_ = dir_.File("received");
    SimProcess process_;
};

}  // namespace m3qtest
