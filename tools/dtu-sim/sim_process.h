#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// dtu-sim as a child process, for the tests and the dialogue bench. Its first output line is the
// device to open; the constructor waits for it. The simulator is stopped on destruction.
class SimProcess {
public:
    // Runs `program --quiet options...`.
    SimProcess(const std::string& program, const std::vector<std::string>& options);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal to open; empty when the simulator did not start.
    [[nodiscard]] const std::string& Device() const { return device_; }
    // Waits for the simulator to end by itself; its exit status, or -1.
    int Wait();

private:
    pid_t pid_ = -1;
    std::string device_;
};
