// Times the dialogue through the real window, with the program's own clock and log pauses,
// against dtu-sim on a pseudo-terminal with its output paced at a baud rate:
//   bench-dialogue SIMULATOR SKIN_FOLDER BAUD [WRITES]
// prints one line per measurement, "name value" pairs, for scripts/bench-dialogue.

#include <QApplication>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/job.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "platform/dui/recording_dialog_service.h"
#include "tools/dtu-sim/sim_process.h"
#include "ui/frame_window.h"

namespace {

using Clock = std::chrono::steady_clock;

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        dui::DeliverPendingNotifications();
    }
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window, counting the device-state reports and the log appends it makes.
class BenchFrame : public CM3Q27FrameWnd {
public:
    using CM3Q27FrameWnd::CM3Q27FrameWnd;
    LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam) override {
        if (msg == UM_DEVICE_STATE && wParam == 1 && lParam == 2) {
            ++idles;
        } else if (msg == UM_SERIAL_RX) {
            if (chunks++ == 0) {
                firstChunk = Clock::now();
            }
            lastChunk = Clock::now();
        } else if (msg == UM_DEVICE_STATE && wParam == 0 && lParam == 2) {
            jobStart = Clock::now();
        }
        return CM3Q27FrameWnd::HandleMessage(msg, wParam, lParam);
    }
    // The readout is parsed and shown in the forms.
    void FillForm() override {
        CM3Q27FrameWnd::FillForm();
        filledAt = Clock::now();
        listingBytes = rx.CopyContent().size();
    }
    int idles = 0;
    Clock::time_point filledAt{};
    std::size_t listingBytes = 0;
    // Where the time of a readout goes: the job's start, the first and the last chunk.
    int chunks = 0;
    Clock::time_point jobStart{};
    Clock::time_point firstChunk{};
    Clock::time_point lastChunk{};
};

// The terminal's own time for the listing, without the program: from the write of "AT+SHOW"
// on the bare device until the listing's "OK" has arrived. Negative when it cannot be taken.
double TerminalListingSeconds(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    termios raw{};
    if (::tcgetattr(fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        (void)::tcsetattr(fd, TCSANOW, &raw);
    }
    std::string received;
    const auto readFor = [&](std::chrono::milliseconds timeout) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            }
        }
    };
    double seconds = -1;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (received.find("AT+LIST") == std::string::npos && Clock::now() < end) {
        (void)::write(fd, "s", 1);
        readFor(std::chrono::milliseconds(100));
    }
    // Let the settings-mode greeting end before the command goes out.
    for (int i = 0; i < 5; ++i) {
        readFor(std::chrono::milliseconds(100));
    }
    received.clear();
    const std::string command(COMMAND_SHOW);
    const auto start = Clock::now();
    if (::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
        while (Clock::now() < start + std::chrono::seconds(120)) {
            readFor(std::chrono::milliseconds(5));
            const std::size_t at = received.find("Access Point Name:");
            if (at != std::string::npos && received.find("OK", at) != std::string::npos) {
                seconds = secondsSince(start);
                break;
            }
        }
    }
    ::close(fd);
    return seconds;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench-dialogue: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-dialogue SIMULATOR SKIN_FOLDER BAUD [WRITES]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string simulatorPath = argv[1];
    const std::string skinFolder = argv[2];
    const long baud = std::atol(argv[3]);
    const int writes = argc > 4 ? std::atoi(argv[4]) : 20;

    SimProcess simulator(simulatorPath,
                         {"--baud", std::to_string(baud), "--settings-timeout", "0"});
    if (simulator.device().empty()) {
        return fail("the simulator did not start");
    }
    dui::PaintManager::SetResourcePath(skinFolder);
    dui::RecordingDialogService dialogs;
    char folderTemplate[] = "/tmp/bench-dialogue-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        return fail("no temporary folder");
    }
    auto frame = std::make_unique<BenchFrame>(
        FrameOptions{
            std::string(folderTemplate) + "/", skinFolder + "/Language.ini", {simulator.device()}},
        dialogs);
    std::atomic<int> appends{0};
    frame->Create("M3Q27Frame", 1400, 800);
    if (!frame->StartWorker()) {
        return fail("no worker");
    }

    frame->PaintManager().FindControl("SerialPort")->AsCombo()->SelectItem(0);
    frame->PaintManager().FindControl("BaudRate1")->SetText(std::to_string(baud));
    frame->PaintManager().FindControl("Checkcode")->SetText("8N1");
    frame->Notify({"click", frame->PaintManager().FindControl("Open")});
    if (!pumpUntil([&] { return frame->loggedIn.load() && frame->idles > 0; },
                   std::chrono::seconds(60))) {
        return fail("no settings mode");
    }

    // "Load" to the filled table, clicked at any moment of the idle worker's 200 ms look at
    // the queue, as a user's click comes.
    std::mt19937 random(std::random_device{}());
    const auto phase =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 199)(random));
    const auto clickAt = Clock::now() + phase;
    (void)pumpUntil([&] { return Clock::now() >= clickAt; }, std::chrono::seconds(1));
    int idlesBefore = frame->idles;
    frame->chunks = 0;
    const auto loadStart = Clock::now();
    frame->Notify({"click", frame->PaintManager().FindControl("Load")});
    if (!pumpUntil([&] { return frame->filledAt != Clock::time_point{}; },
                   std::chrono::seconds(120))) {
        return fail("the table was not filled");
    }
    const double load = std::chrono::duration<double>(frame->filledAt - loadStart).count();
    const double wire = static_cast<double>(frame->listingBytes) * 10.0 / static_cast<double>(baud);
    std::printf("load baud %ld seconds %.3f listing_bytes %zu wire_seconds %.3f\n", baud, load,
                frame->listingBytes, wire);
    const auto since = [loadStart](Clock::time_point at) {
        return std::chrono::duration<double>(at - loadStart).count();
    };
    std::printf("load_detail baud %ld job_start %.3f first_chunk %.3f last_chunk %.3f chunks %d\n",
                baud, since(frame->jobStart), since(frame->firstChunk), since(frame->lastChunk),
                frame->chunks);
    if (!pumpUntil([&] { return frame->idles > idlesBefore; }, std::chrono::seconds(60))) {
        return fail("the worker did not come back");
    }

    // Changed parameters, written one by one: free-text fields the terminal keeps as given.
    std::vector<Job> jobs;
    for (const auto& [key, row] : frame->table) {
        if (static_cast<int>(jobs.size()) == writes) {
            break;
        }
        if (row.kind != FieldKind::Edit || row.command.empty() || row.value.empty() ||
            key.find("Port") != std::string::npos || key.find("port") != std::string::npos) {
            continue;
        }
        const std::string value = "b" + std::to_string(jobs.size()) + row.value;
        if (std::optional<Job> job = makeWriteJob(key, row.command, value); job) {
            jobs.push_back(*job);
        }
    }
    const std::string success = frame->LangText("WorkerJobThreadProc", "SaveSuccess", "");
    const std::string failure = frame->LangText("WorkerJobThreadProc", "SaveError", "");
    const std::string outTime = frame->LangText("WorkerJobThreadProc", "OutTime", "");
    dui::Control* log = frame->PaintManager().FindControl("richedit");
    frame->Log().ClearLog();
    auto outcomes = [&] {
        const std::string text = log->GetText();
        int count = 0;
        for (const std::string* part : {&success, &failure, &outTime}) {
            for (auto at = text.find(*part); at != std::string::npos;
                 at = text.find(*part, at + 1)) {
                ++count;
            }
        }
        return count;
    };
    idlesBefore = frame->idles;
    appends = 0;
    const auto writeStart = Clock::now();
    for (const Job& job : jobs) {
        frame->jobQueue.PushJob(job);
    }
    if (!pumpUntil([&] { return outcomes() >= static_cast<int>(jobs.size()); },
                   std::chrono::seconds(300))) {
        return fail("the writes did not finish");
    }
    const double written = secondsSince(writeStart);
    const int appendCount = appends.load();
    const double floor = static_cast<double>(jobs.size()) * 0.1 + appendCount * 0.1;
    int confirmed = 0;
    for (const Job& job : jobs) {
        confirmed += frame->table.findRow(job.key)->value == job.value ? 1 : 0;
    }
    std::printf(
        "writes baud %ld count %zu confirmed %d seconds %.3f log_appends %d floor_seconds %.3f "
        "ratio %.3f\n",
        baud, jobs.size(), confirmed, written, appendCount, floor, written / floor);

    frame->Shutdown();
    frame.reset();
    // The simulator paces its output itself; its own time shows what the program adds.
    std::printf("terminal baud %ld listing_seconds %.3f\n", baud,
                TerminalListingSeconds(simulator.device()));
    return 0;
}
