#pragma once

#include <string>

namespace m3qtest {

// A pseudo-terminal whose other end never answers: a terminal that is off or not there.
class SilentTerminal {
public:
    SilentTerminal();
    ~SilentTerminal();
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

    // The device to open; empty when no pseudo-terminal could be made.
    [[nodiscard]] const std::string& Device() const { return device_; }
    // The far end, for a test that looks at the line itself (its settings, say).
    [[nodiscard]] int Master() const { return master_; }
    // What the program sent since the last look.
    [[nodiscard]] std::string Drain() const;

private:
    int master_ = -1;
    std::string device_;
};

}  // namespace m3qtest
