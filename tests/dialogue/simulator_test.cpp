// The dialogue against the terminal simulator on a real pseudo-terminal: handshake, a
// parameter write confirmed by the terminal, and the listing read back. Skipped when the
// simulator has not been built.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/device_commands.h"
#include "dialogue/job_worker.h"
#include "dialogue/receive_path.h"
#include "recording_host.h"
#include "tools/dtu-sim/sim_process.h"

namespace {

// The simulator as a child process, and the port it offers opened in raw mode.
class SimulatedTerminal {
public:
    // Returns false when the simulator names no device, or when opening the port or the stop pipe
    // fails. Descriptors not opened by then keep their -1, so the destructor closes just what
    // exists.
    bool Start(const std::string& program, const std::vector<std::string>& options) {
        sim_ = std::make_unique<SimProcess>(program, options);
        const std::string& device = sim_->Device();
        if (device.empty()) {
            return false;
        }
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        fd_ = open(device.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) {
            return false;
        }
        termios mode{};
        tcgetattr(fd_, &mode);
        // Without raw mode the line discipline would echo bytes, translate line ends and hold
        // input back until a newline.
        cfmakeraw(&mode);
        cfsetspeed(&mode, B9600);
        tcsetattr(fd_, TCSANOW, &mode);
        return pipe(stop_) == 0;
    }

    void Write(std::string_view bytes) {
        // Held for the whole loop, because write() may take part of the bytes and a second writer
        // could otherwise land in the middle of a command.
        std::lock_guard lock(writeLock_);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // Delivers every chunk read to `deliver` until StopReading().
    void StartReading(std::function<bool(const char*, std::size_t)> deliver) {
        // The callback is moved into the thread, which outlives this call. The thread also uses
        // this object, so the destructor has to join it.
        reader_ = std::thread([this, deliver = std::move(deliver)] {
            std::array<char, 4095> chunk{};
            for (;;) {
                pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                // Waits without a timeout on the port and the stop pipe. The pipe is tested first,
                // so a stop wins over port data that is ready too.
                if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
                    return;
                }
                const ssize_t n = read(fd_, chunk.data(), chunk.size());
                // Delivery is synchronous, so the buffer is reused only after the callback
                // returns. A false from it, as after the host's shutdown, ends the thread.
                if (n <= 0 || !deliver(chunk.data(), static_cast<std::size_t>(n))) {
                    return;
                }
            }
        });
    }

    ~SimulatedTerminal() {
        if (reader_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            // The byte in the pipe wakes the poll. Joining comes before the closes, or the reader
            // could poll descriptors already closed.
            reader_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

private:
    // Destroyed after the destructor has closed the port and joined the reader.
    std::unique_ptr<SimProcess> sim_;
    int fd_ = -1;
    // The read end [0] is polled by the reader; the destructor writes to [1].
    int stop_[2] = {-1, -1};
    std::mutex writeLock_;
    std::thread reader_;
};

struct SimCase {
    const char* what;
    std::vector<std::string> options;
    // Complete log text, line end included, that must be recorded exactly once.
    std::string outcome;
    // The port value the terminal lists afterwards; empty: whatever it had.
    std::string listedPort;
};

void RunDialogue(const std::string& program, const SimCase& c) {
    SimulatedTerminal terminal;
    ReceiveState state;
    JobQueue queue;
    RecordingHost host;
    ParameterTable table = MakeTerminalParameterTable();
    SteadyWorkerClock clock;
    ReceivePath path(state, queue, host);
    JobWorker worker(state, queue, host, table, clock);
    ASSERT_TRUE(terminal.Start(program, c.options));
    host.portWriter = [&](std::string_view bytes) { terminal.Write(bytes); };
    // The serial event thread's delivery: synchronous, on the window thread.
    terminal.StartReading([&](const char* data, std::size_t length) {
        // Blocks the reader until this thread pumps the step, which keeps the captured pointer and
        // length valid while they are used.
        return host.RunOnWindowThread([&] { path.OnSerialData(data, length); });
    });

    // Port opened: keys until the terminal is in settings mode.
    path.AwaitSettingsMode();
    // Set one second back, past the 300 ms interval, so the first key goes out at the first check.
    auto lastKey = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The condition is evaluated again after each step or short wait, so it can double as the key
    // timer while the terminal's answers are being pumped.
    const bool entered = host.PumpUntil([&] {
        if (host.Count("post:1,0") > 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() - lastKey > std::chrono::milliseconds(300)) {
            path.OnKeyTimer();
            lastKey = std::chrono::steady_clock::now();
        }
        return false;
    });
    ASSERT_TRUE(entered);
    host.loggedIn = true;

    ASSERT_TRUE(worker.Start());
    const std::optional<Job> write = MakeWriteJob("Server's Port", "AT+PORT", "5123");
    ASSERT_TRUE(write);
    // The write goes in ahead of the read, so the listing shows what the write did.
    queue.PushJob(*write);
    queue.PushJob(MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW));
    // Pumping is needed here: the terminal's answers reach the receive path only as steps run by
    // this thread.
    ASSERT_TRUE(host.PumpUntil([&] { return host.Count("finished:6:confirmed") == 1; }));
    EXPECT_EQ(host.Count("log:" + c.outcome), 1u);
    EXPECT_EQ(host.Count("log:[WorkerJobThreadProc/OutTime]\r\n"), 0u);
    // Read back from the terminal's own listing.
    const std::string listed = table.findRow("Server's Port")->value;
    // Keeps the "not 5123" check below from passing merely because nothing was listed.
    EXPECT_FALSE(listed.empty());
    if (!c.listedPort.empty()) {
        EXPECT_EQ(listed, c.listedPort);
    } else {
        EXPECT_NE(listed, "5123");
    }
    EXPECT_FALSE(table.findRow("Access Point Name")->value.empty());

    DeviceCommands commands(state, queue, host);
    commands.OnClick("quit");
    ASSERT_TRUE(host.PumpUntilCall("send:0,0"));

    // Comes before the worker is stopped: a thread waiting in a hand-over is released with false,
    // since this thread no longer pumps.
    host.BeginShutdown();
    path.Shutdown();
    worker.Stop();
}

TEST(Simulator, HandshakeWriteAndReadBackOverAPseudoTerminal) {
    const std::string program = std::string(M3Q_PROGRAM_DIR) + "/dtu-sim";
    if (!std::filesystem::exists(program)) {
        GTEST_SKIP() << "no simulator at " << program;
    }
    const std::string success = "[WorkerJobThreadProc/SaveSuccess]\r\n";
    const std::vector<SimCase> cases = {
        {"plain", {}, success, "5123"},
        {"chunked output with NUL bytes and line noise",
         {"--chunk", "7", "--fault", "nul", "--fault", "garbage"},
         success,
         "5123"},
        {"write refused", {"--fault", "error:AT+PORT"}, "[WorkerJobThreadProc/SaveError]\r\n", ""},
    };
    for (const SimCase& c : cases) {
        // Names the case in failures raised inside RunDialogue. A fatal failure there leaves that
        // function only, so later cases still run, each with its own simulator process and table.
        SCOPED_TRACE(c.what);
        RunDialogue(program, c);
    }
}

}  // namespace
