/*
 * Starts the simulator with its log option placed before the caller's options.
 */
#include "tests/support/logging_simulator.h"

#include "tests/support/program_folder.h"

namespace m3qtest {

namespace {

std::vector<std::string> WithLog(const std::string& log, const std::vector<std::string>& options) {
    std::vector<std::string> all = {"--log", log};
    all.insert(all.end(), options.begin(), options.end());
    return all;
}

}  // namespace

// log_ can be used here because it is declared, and so initialized, before process_.
LoggingSimulator::LoggingSimulator(const std::vector<std::string>& options)
    : process_(SimulatorProgram(), WithLog(log_, options)) {}

}  // namespace m3qtest
