// The stop signals in a child process of their own, so that their handlers and the recorded
// first signal do not stay with the other tests.
#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Runs `body` in a child and returns its exit status, or -1 when a signal ended it.
template <typename Body>
int InChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

TEST(StopSignals, TheFirstStopSignalIsKeptAndWakesThePipe) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(InChild([signal] {
                      if (!InstallStopSignals() || StopSignal() != 0 ||
                          Readable(StopSignalDescriptor())) {
                          return 10;
                      }
                      ::raise(signal);
                      // A later one does not replace the first: the stop is under way.
                      ::raise(signal == SIGINT ? SIGTERM : SIGINT);
                      if (StopSignal() != signal) {
                          return 11;
                      }
                      return Readable(StopSignalDescriptor()) ? 0 : 12;
                  }),
                  0);
    }
    EXPECT_EQ(ExitStatusForSignal(SIGINT), 130);
    EXPECT_EQ(ExitStatusForSignal(SIGTERM), 143);
    EXPECT_EQ(ExitStatusForSignal(SIGHUP), 129);
}

TEST(StopSignals, ABrokenPipeIsAWriteErrorNotTheEnd) {
    EXPECT_EQ(InChild([] {
                  InstallStopSignals();
                  int fds[2];
                  if (::pipe(fds) != 0) {
                      return 10;
                  }
                  ::close(fds[0]);
                  return ::write(fds[1], "x", 1) < 0 && errno == EPIPE ? 0 : 11;
              }),
              0);
}

TEST(StopSignals, ASignalInheritedAsIgnoredStaysIgnored) {
    EXPECT_EQ(InChild([] {
                  ::signal(SIGHUP, SIG_IGN);
                  InstallStopSignals();
                  ::raise(SIGHUP);
                  return StopSignal() == 0 ? 0 : 11;
              }),
              0);
}

}  // namespace
