#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace m3qtest {

struct ChildExit {
    bool exited = false;  // ended by itself through exit()
    bool hung = false;    // still running at the limit, and killed
    int status = -1;      // the exit status when it exited
    int signal = 0;       // the signal that ended it, when one did
    std::string out;
    std::string err;
};

// Runs `argv` (the program first) without a display: DISPLAY, WAYLAND_DISPLAY and the names in
// `unset` are removed from its environment. Its standard output and error go to the two files
// and are read back once it has ended. A child still running after `limit` is killed, so that
// a test reports it instead of hanging.
ChildExit RunWithoutDisplay(const std::vector<std::string>& argv, const std::string& outPath,
                            const std::string& errPath, const std::vector<std::string>& unset,
                            std::chrono::milliseconds limit);

// The two halves of RunWithoutDisplay, for a test that acts on the child while it runs (sends
// it a signal, say): the child's id, or -1 when it cannot be started.
pid_t StartWithoutDisplay(const std::vector<std::string>& argv, const std::string& outPath,
                          const std::string& errPath, const std::vector<std::string>& unset);
ChildExit WaitForChild(pid_t child, const std::string& outPath, const std::string& errPath,
                       std::chrono::milliseconds limit);

}  // namespace m3qtest
