// The serial driver over a pseudo-terminal: receive throughput through the event thread and
// the cost of a full open, configure and close.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "serial/serial_port.h"

namespace {

class CountingOwner : public SerialPortOwner {
public:
    // Counts the bytes and drops them. The count changes under the mutex, so a waiter cannot miss
    // the change between testing its condition and going to sleep.
    void OnSerialData(const char*, std::size_t length) override {
        std::lock_guard guard(mutex);
        received += length;
        changed.notify_all();
    }
    void AbandonDelivery() override {}
    void ResumeDelivery() override {}
    void OnSerialError(const std::string&) override {}
    void OnSerialDeviceLost() override {}

    // Blocks until `total` bytes have come since this owner was made. `received` is never reset,
    // so callers pass a running total, not the size of one block.
    void WaitFor(std::size_t total) {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return received >= total; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t received = 0;
};

struct BenchPty {
    // `path` stays empty when a step fails; callers test it to learn whether there is a
    // pseudo-terminal.
    BenchPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
            ptsname_r(master, name, sizeof name) == 0) {
            path = name;
        }
    }
    ~BenchPty() {
        if (master >= 0) {
            ::close(master);
        }
    }
    int master = -1;
    std::string path;
};

void BM_ReceiveThroughPty(benchmark::State& state) {
    BenchPty pty;
    CountingOwner owner;
    // Declared after the owner and the pty, so it is destroyed before them, while the owner it was
    // given still exists.
    CSerialPort port;
    if (pty.path.empty() || !port.Open(&owner, 1, pty.path, 115200, 'N', 8, 1) ||
        !port.StartEventThread()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::string block(static_cast<std::size_t>(state.range(0)), 'x');
    std::size_t total = 0;
    for (auto _ : state) {
        std::size_t done = 0;
        while (done < block.size()) {
            // A write may take only part of the block, so the loop continues from `done` until the
            // whole block is in.
            ssize_t n = ::write(pty.master, block.data() + done, block.size() - done);
            if (n <= 0) {
                state.SkipWithError("write to the pseudo-terminal failed");
                return;
            }
            done += static_cast<std::size_t>(n);
        }
        total += block.size();
        // Ends the iteration only once the owner has counted the block, so the time covers
        // delivery and not just the write.
        owner.WaitFor(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    port.Close();
}
// Real time, because the receiving happens on another thread, whose work the benchmark thread's
// CPU time would leave out.
BENCHMARK(BM_ReceiveThroughPty)->Arg(4095)->Arg(64 * 1024)->UseRealTime();

void BM_OpenConfigureStartClose(benchmark::State& state) {
    // One pseudo-terminal serves all iterations; making it is not part of the measured time.
    BenchPty pty;
    CountingOwner owner;
    CSerialPort port;
    for (auto _ : state) {
        if (!port.Open(&owner, 1, pty.path, 115200, 'N', 8, 1) || !port.StartEventThread()) {
            state.SkipWithError("cannot open the pseudo-terminal");
            return;
        }
        port.Close();
    }
}
BENCHMARK(BM_OpenConfigureStartClose)->UseRealTime();

void BM_WriteCommand(benchmark::State& state) {
    BenchPty pty;
    CountingOwner owner;
    CSerialPort port;
    if (pty.path.empty() || !port.Open(&owner, 1, pty.path, 115200, 'N', 8, 1)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::string command = "\r\nAT+SHOW\r\n";
    char sink[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(port.Write(command.data(), command.size()));
        // Takes the 11 bytes of the command out again, so that unread output does not pile up in
        // the pseudo-terminal over the iterations.
        ssize_t drained = ::read(pty.master, sink, sizeof sink);
        benchmark::DoNotOptimize(drained);
    }
    port.Close();
}
BENCHMARK(BM_WriteCommand)->UseRealTime();

}  // namespace
