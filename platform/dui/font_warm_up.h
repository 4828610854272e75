#pragma once

#include <thread>

namespace dui {

// Reads the system's font configuration on a thread of its own while the application object
// connects to the display. Reading it (the configuration files and the font caches) is the
// largest part of the first text's cost; both jobs take several milliseconds and neither
// needs the other. Start it before the application object and call Join() after it, before
// any font is used; the destructor joins too.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    void Join();

private:
    std::thread reader_;
};

}  // namespace dui
