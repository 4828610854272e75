/*
 * Runs a program as a child process with its output sent to files, and reports how it ended.
 * StartWithoutDisplay forks and executes; WaitForChild polls the child until it ends or the limit
 * passes, then reads the files. The process id links the two halves, and the same two paths must
 * go to both. Each started child should be waited for once, since that is what reaps it.
 */
#include "tests/support/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace m3qtest {

pid_t StartWithoutDisplay(const std::vector<std::string>& argv, const std::string& outPath,
                          const std::string& errPath, const std::vector<std::string>& unset) {
    // execv() wants writable char pointers, so the words are copied. The pointers lead into these
    // strings, which must not change afterwards, and all allocation happens before the fork.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed redirection ends with 127, the same status as a failed exec. _exit() skips the
        // exit handlers and stream buffers inherited from the test process.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        for (const std::string& name : unset) {
            ::unsetenv(name.c_str());
        }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    return child;
}

ChildExit WaitForChild(pid_t child, const std::string& outPath, const std::string& errPath,
                       std::chrono::milliseconds limit) {
    ChildExit result;
    if (child < 0) {
        return result;
    }
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    // waitpid() gives 0 while the child runs, its id once it has ended and -1 on an error, so only
    // 0 keeps the loop going.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        result.hung = true;
    }
    // After a kill `done` is still 0, so a hung child reports exited false, status -1 and signal
    // 0, not SIGKILL.
    result.exited = done == child && WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = done == child && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Only files: standard output may have gone to a device such as /dev/full.
    const auto contents = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) ? ReadFile(path) : std::string();
    };
    result.out = contents(outPath);
    result.err = contents(errPath);
    return result;
}

ChildExit RunWithoutDisplay(const std::vector<std::string>& argv, const std::string& outPath,
                            const std::string& errPath, const std::vector<std::string>& unset,
                            std::chrono::milliseconds limit) {
    return WaitForChild(StartWithoutDisplay(argv, outPath, errPath, unset), outPath, errPath,
                        limit);
}

}  // namespace m3qtest
