/*
 * Turns stop signals into a stored number and a byte in a pipe, so that ordinary code can react
 * outside the handler. Installation makes the pipe before the handlers, since the handler writes
 * to it. The handler limits itself to a lock-free atomic and write(), which are allowed in a
 * signal handler.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> firstSignal{0};
// Written by the handler, so plain ints set once before any handler is installed.
int pipeRead = -1;
int pipeWrite = -1;

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void OnStopSignal(int signal) {
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int savedErrno = errno;
    int none = 0;
    // The exchange succeeds only while the flag is 0: after SIGINT, a SIGTERM finds SIGINT stored
    // and writes nothing.
    if (firstSignal.compare_exchange_strong(none, signal)) {
        const char byte = 1;
        // Non-blocking: the one byte fits; nothing else is written.
        [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

bool InstallStopSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    // A repeated call keeps the existing pipe, so a descriptor already being watched stays valid.
    if (pipeRead < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        pipeRead = fds[0];
        pipeWrite = fds[1];
    }
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int signal : STOP_SIGNALS) {
        // Blocks the other stop signals while the handler runs, so they cannot interrupt it.
        sigaddset(&stop.sa_mask, signal);
    }
    stop.sa_flags = SA_RESTART;
    for (const int signal : STOP_SIGNALS) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &stop, nullptr);
    }
    return true;
}

int StopSignal() {
    return firstSignal.load();
}

int StopSignalDescriptor() {
    return pipeRead;
}

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT (Ctrl-C)";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP (the terminal was closed)";
        default:
            return "a signal";
    }
}
