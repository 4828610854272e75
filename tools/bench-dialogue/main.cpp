// Times the dialogue through the real window, with the program's own clock, against dtu-sim
// on a pseudo-terminal with its output paced at a baud rate:
//   bench-dialogue SIMULATOR SKIN_FOLDER BAUD [WRITES]
// or, with a terminal that streams without pause at the baud rate while tab headers are
// clicked (real mouse events, queued as input comes):
//   bench-dialogue --stream SKIN_FOLDER BAUD SECONDS
// prints one line per measurement, "name value" pairs, for scripts/bench-dialogue.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/job.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "tests/support/recording_dialog_service.h"
#include "tools/dtu-sim/sim_process.h"
#include "ui/frame_window.h"
#include "ui/tab_pages.h"

namespace {

using Clock = std::chrono::steady_clock;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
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

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the window does, counted from outside: the device-state reports and chunks it handles
// (its message watcher) and the readouts it shows (its observer).
struct BenchRecord final : DialogueObserver {
    void Attach(CM3Q27FrameWnd& window) {
        frame = &window;
        window.SetObserver(this);
        window.SetMessageWatcher([this](unsigned msg, WParam wParam, LParam lParam) {
            if (msg == UM_DEVICE_STATE && wParam == 1 && lParam == 2) {
                ++idles;
                idleAt = Clock::now();
            } else if (msg == UM_SERIAL_RX) {
                receivedBytes += static_cast<std::size_t>(lParam);
                if (chunks++ == 0) {
                    firstChunk = Clock::now();
                }
                lastChunk = Clock::now();
            } else if (msg == UM_DEVICE_STATE && wParam == 0 && lParam == 2) {
                jobStart = Clock::now();
            }
        });
    }
    // The readout is parsed and shown in the forms.
    void FormFilled() override {
        filledAt = Clock::now();
        listingBytes = frame->Dialogue().Receive().CopyContent().size();
    }
    CM3Q27FrameWnd* frame = nullptr;
    int idles = 0;
    Clock::time_point idleAt{};
    std::size_t receivedBytes = 0;
    Clock::time_point filledAt{};
    std::size_t listingBytes = 0;
    // Where the time of a readout goes: the job's start, the first and the last chunk.
    int chunks = 0;
    Clock::time_point jobStart{};
    Clock::time_point firstChunk{};
    Clock::time_point lastChunk{};
};

// Opens entry 0 of the port selector at `baud`, 8N1, with the window's own click.
void OpenPort(CM3Q27FrameWnd& frame, long baud) {
    frame.PaintManager().FindControl("SerialPort")->AsCombo()->SelectItem(0);
    frame.PaintManager().FindControl("BaudRate1")->SetText(std::to_string(baud));
    frame.PaintManager().FindControl("Checkcode")->SetText("8N1");
    frame.Notify({"click", frame.PaintManager().FindControl("Open")});
}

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
        // A key that does not go out is sent again on the next pass.
        [[maybe_unused]] const ssize_t sent = ::write(fd, "s", 1);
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
                seconds = SecondsSince(start);
                break;
            }
        }
    }
    ::close(fd);
    return seconds;
}

// Runs the program's batch command line (its output dropped) and gives the lines it reports on
// its standard error, each with the time it came.
std::vector<std::pair<Clock::time_point, std::string>> RunBatch(const std::string& command) {
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    FILE* pipe = ::popen((command + " 2>&1 >/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return lines;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        lines.emplace_back(Clock::now(), buffer);
    }
    ::pclose(pipe);
    return lines;
}

// Batch apply of the same writes as the window's Save: a backup of the terminal as it is, the
// given rows changed in it, and apply's time from the end of its readout (its history line)
// to its last write's report "[n/n]". Negative when it cannot be taken.
double BatchApplySeconds(const std::string& program, const std::string& device, long baud,
                         const std::string& folder,
                         const std::vector<std::pair<std::string, std::string>>& rows,
                         int& written) {
    written = 0;
    const std::string file = folder + "apply.cfg";
    const std::string port = " --port '" + device + "' --baud " + std::to_string(baud) + " '";
    RunBatch("'" + program + "' backup" + port + file + "'");
    std::string edited;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            for (const auto& [label, value] : rows) {
                // Listing labels end in their colon; some begin with the line end before.
                std::string head =
                    label.substr(std::min(label.find_first_not_of("\r\n"), label.size()));
                if (!head.ends_with(':')) {
                    head += ':';
                }
                if (line.rfind(head, 0) == 0) {
                    // The file keeps the listing's line ends (CR CR LF).
                    const std::size_t cr = line.find('\r');
                    line = head + value + (cr == std::string::npos ? "" : line.substr(cr));
                }
            }
            edited += line + "\n";
        }
    }
    std::ofstream out(file, std::ios::trunc);
    out << edited;
    out.close();
    if (edited.empty() || !out) {
        return -1;
    }
    const auto report = RunBatch("'" + program + "' apply" + port + file + "'");
    const std::string last = "[" + std::to_string(rows.size()) + "/";
    Clock::time_point start{};
    Clock::time_point end{};
    for (const auto& [at, reported] : report) {
        if (reported.find("kept in the history") != std::string::npos) {
            start = at;
        } else if (reported.rfind('[', 0) == 0) {
            ++written;
            if (reported.rfind(last, 0) == 0) {
                end = at;
            }
        }
    }
    if (start == Clock::time_point{} || end == Clock::time_point{}) {
        for (const auto& [at, reported] : report) {
            std::fprintf(stderr, "apply: %s", reported.c_str());
        }
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

int Fail(const char* what) {
    std::fprintf(stderr, "bench-dialogue: %s\n", what);
    return 1;
}

// The resident memory of this process in kB.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

// The terminal's end of a pseudo-terminal streaming numbered lines at `baud` (ten bits a byte)
// and dropping what the window sends.
class Streamer {
public:
    Streamer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        char name[128];
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0) {
            path = name;
        }
    }
    ~Streamer() {
        stop = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    void Start(long baud, std::chrono::seconds duration) {
        thread_ = std::thread([this, baud, duration] { Run(baud, duration); });
    }

    std::string path;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<std::size_t> written{0};
    Clock::time_point finishedAt{};  // read once `finished` is set
    std::string lastLine;            // likewise

private:
    void Run(long baud, std::chrono::seconds duration) {
        const double perSecond = static_cast<double>(baud) / 10.0;
        const auto start = Clock::now();
        std::string pending;
        unsigned line = 0;
        std::size_t due = 0;
        std::size_t sent = 0;
        while (!stop && Clock::now() < start + duration) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            due = static_cast<std::size_t>(elapsed * perSecond);
            while (sent + pending.size() < due) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "%08u streamed line of the terminal 0123456789\r\n", line++);
                lastLine = text;
                pending += text;
            }
            pollfd fd{master_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&fd, 1, 2) > 0) {
                if ((fd.revents & POLLIN) != 0) {
                    // The program's keys are drained, not looked at.
                    char buffer[256];
                    if (::read(master_, buffer, sizeof buffer) < 0) {
                        continue;
                    }
                }
                if ((fd.revents & POLLOUT) != 0 && !pending.empty()) {
                    const ssize_t n = ::write(master_, pending.data(), pending.size());
                    if (n > 0) {
                        pending.erase(0, static_cast<std::size_t>(n));
                        sent += static_cast<std::size_t>(n);
                        written = sent;
                    }
                }
            }
        }
        // What is left goes out as fast as the window takes it.
        while (!stop && !pending.empty()) {
            pollfd fd{master_, POLLOUT, 0};
            if (::poll(&fd, 1, 100) > 0) {
                const ssize_t n = ::write(master_, pending.data(), pending.size());
                if (n > 0) {
                    pending.erase(0, static_cast<std::size_t>(n));
                    sent += static_cast<std::size_t>(n);
                    written = sent;
                }
            }
        }
        finishedAt = Clock::now();
        finished = true;
    }

    int master_ = -1;
    std::thread thread_;
};

void PostClick(dui::Control* control) {
    auto* widget = static_cast<QWidget*>(control->GetWidget());
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(centre);
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier));
}

int StreamMain(const std::string& skinFolder, long baud, long seconds) {
    Streamer streamer;
    if (streamer.path.empty()) {
        return Fail("no pseudo-terminal");
    }
    dui::PaintManager::SetResourcePath(skinFolder);
    dui::RecordingDialogService dialogs;
    char folderTemplate[] = "/tmp/bench-dialogue-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        return Fail("no temporary folder");
    }
    auto frame = std::make_unique<CM3Q27FrameWnd>(
        FrameOptions{
            std::string(folderTemplate) + "/", skinFolder + "/Language.ini", {streamer.path}},
        dialogs);
    BenchRecord record;
    record.Attach(*frame);
    frame->Create("M3Q27Frame", 1400, 800);
    frame->CenterAndShow();
    if (!frame->StartWorker()) {
        return Fail("no worker");
    }
    OpenPort(*frame, baud);
    if (!frame->Dialogue().Port().IsOpen()) {
        return Fail("the port did not open");
    }
    (void)PumpUntil([] { return false; }, std::chrono::seconds(1));
    const long memoryBefore = ResidentKb();
    streamer.Start(baud, std::chrono::seconds(seconds));

    // Two tab headers clicked in turn, a click every 300 ms while the stream runs.
    const PageList pages = MakePageList();
    auto* tabs = frame->PaintManager().FindControl("switch")->AsTabLayout();
    std::vector<double> latencies;
    int target = 1;
    auto nextClick = Clock::now() + std::chrono::milliseconds(300);
    while (!streamer.finished) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        dui::DeliverPendingNotifications();
        if (Clock::now() < nextClick) {
            continue;
        }
        const std::string header = pages[static_cast<std::size_t>(target)].name.substr(
            0, pages[static_cast<std::size_t>(target)].name.size() - 3);
        dui::Control* option = frame->PaintManager().FindControl(header);
        if (option == nullptr) {
            return Fail("no tab header");
        }
        const auto clicked = Clock::now();
        PostClick(option);
        if (!PumpUntil([&] { return tabs->GetCurSel() == target; }, std::chrono::seconds(10))) {
            return Fail("the tab click did not show its page");
        }
        // The page shows once the loop has painted it.
        QCoreApplication::processEvents();
        latencies.push_back(SecondsSince(clicked) * 1000.0);
        target = target == 1 ? 0 : 1;
        nextClick = Clock::now() + std::chrono::milliseconds(300);
    }
    const std::string& history = frame->Log().History();
    const std::string last = streamer.lastLine;
    const auto logged = [&] {
        return history.size() >= last.size() &&
               history.compare(history.size() - last.size(), last.size(), last) == 0;
    };
    const bool caughtUp = PumpUntil(logged, std::chrono::seconds(60));
    const double lag = std::chrono::duration<double>(Clock::now() - streamer.finishedAt).count();
    const long memoryAfter = ResidentKb();
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    std::printf(
        "stream baud %ld seconds %ld bytes %zu logged %d lag_seconds %.3f memory_growth_mb %.1f "
        "clicks %zu click_min_ms %.1f click_median_ms %.1f click_max_ms %.1f\n",
        baud, seconds, streamer.written.load(), caughtUp ? 1 : 0, caughtUp ? lag : -1.0,
        static_cast<double>(memoryAfter - memoryBefore) / 1024.0, latencies.size(),
        latencies.empty() ? -1 : latencies.front(), median,
        latencies.empty() ? -1 : latencies.back());
    frame->Shutdown();
    frame->SetObserver(nullptr);
    frame->SetMessageWatcher({});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--stream") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return StreamMain(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench-dialogue SIMULATOR SKIN_FOLDER BAUD [WRITES]\n"
                     "       bench-dialogue --stream SKIN_FOLDER BAUD SECONDS\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string simulatorPath = argv[1];
    const std::string skinFolder = argv[2];
    const long baud = std::atol(argv[3]);
    const int writes = argc > 4 ? std::atoi(argv[4]) : 20;

    // A terminal in a network work mode with its LoRa page, so that the forms show enough
    // free-text fields to change.
    char folderTemplate[] = "/tmp/bench-dialogue-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        return Fail("no temporary folder");
    }
    const std::string folder = std::string(folderTemplate) + "/";
    const std::string dataPath = folder + "parameters.tsv";
    {
        const std::string defaultData = simulatorPath.substr(0, simulatorPath.rfind('/') + 1) +
                                        "dtu-sim-data/m3q27_parameters.tsv";
        std::ifstream in(defaultData);
        std::ofstream out(dataPath);
        std::string line;
        while (std::getline(in, line)) {
            out << (line.rfind("AT+PROMODE\t", 0) == 0 ? "AT+PROMODE\tProtocol model:\tDCTCP"
                                                       : line)
                << "\n";
        }
        if (!in.eof() || !out) {
            return Fail("cannot copy the simulator's data file");
        }
    }
    SimProcess simulator(simulatorPath, {"--baud", std::to_string(baud), "--settings-timeout", "0",
                                         "--data", dataPath, "--device-type", "M3Q27-L"});
    if (simulator.Device().empty()) {
        return Fail("the simulator did not start");
    }
    dui::PaintManager::SetResourcePath(skinFolder);
    dui::RecordingDialogService dialogs;
    auto frame = std::make_unique<CM3Q27FrameWnd>(
        FrameOptions{folder, skinFolder + "/Language.ini", {simulator.Device()}}, dialogs);
    BenchRecord record;
    record.Attach(*frame);
    frame->Create("M3Q27Frame", 1400, 800);
    if (!frame->StartWorker()) {
        return Fail("no worker");
    }
    OpenPort(*frame, baud);
    if (!PumpUntil([&] { return frame->Dialogue().IsLoggedIn() && record.idles > 0; },
                   std::chrono::seconds(60))) {
        std::fprintf(stderr, "%s\n", frame->Log().History().c_str());
        return Fail("no settings mode");
    }

    // "Load" to the filled table, clicked at any moment of the idle worker's 200 ms look at
    // the queue, as a user's click comes.
    std::mt19937 random(std::random_device{}());
    const auto phase =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 199)(random));
    const auto clickAt = Clock::now() + phase;
    (void)PumpUntil([&] { return Clock::now() >= clickAt; }, std::chrono::seconds(1));
    int idlesBefore = record.idles;
    record.chunks = 0;
    const auto loadStart = Clock::now();
    frame->Notify({"click", frame->PaintManager().FindControl("Load")});
    if (!PumpUntil([&] { return record.filledAt != Clock::time_point{}; },
                   std::chrono::seconds(120))) {
        return Fail("the table was not filled");
    }
    const double load = std::chrono::duration<double>(record.filledAt - loadStart).count();
    const double wire = static_cast<double>(record.listingBytes) * 10.0 / static_cast<double>(baud);
    std::printf("load baud %ld seconds %.3f listing_bytes %zu wire_seconds %.3f\n", baud, load,
                record.listingBytes, wire);
    const auto since = [loadStart](Clock::time_point at) {
        return std::chrono::duration<double>(at - loadStart).count();
    };
    std::printf("load_detail baud %ld job_start %.3f first_chunk %.3f last_chunk %.3f chunks %d\n",
                baud, since(record.jobStart), since(record.firstChunk), since(record.lastChunk),
                record.chunks);
    if (!PumpUntil([&] { return record.idles > idlesBefore; }, std::chrono::seconds(60))) {
        return Fail("the worker did not come back");
    }

    // "Save" of changed shown values: free-text fields on the forms, each given a value the
    // terminal keeps as given, written one by one.
    std::vector<std::pair<std::string, std::string>> changed;
    std::vector<std::pair<std::string, std::string>> batchRows;
    for (const auto& [key, row] : frame->Dialogue().Table()) {
        if (static_cast<int>(changed.size()) == writes) {
            break;
        }
        dui::Control* field = frame->PaintManager().FindControl(key);
        // Only the pages the terminal's work mode shows are saved.
        if (row.kind != FieldKind::EDIT || !row.active || row.page < 0 || row.page >= PAGE_COUNT ||
            !frame->Pages()[static_cast<std::size_t>(row.page)].enabled || row.command.empty() ||
            row.value.empty() || field == nullptr || !field->IsVisible() || !field->IsEnabled() ||
            key.find("Port") != std::string::npos || key.find("port") != std::string::npos) {
            continue;
        }
        // The same rows for batch apply afterwards, by their listing labels, with other values.
        batchRows.emplace_back(row.label, "c" + std::to_string(changed.size()) + row.value);
        changed.emplace_back(key, "b" + std::to_string(changed.size()) + row.value);
    }
    for (const auto& [key, value] : changed) {
        frame->PaintManager().FindControl(key)->SetText(value);
    }
    idlesBefore = record.idles;
    record.chunks = 0;
    record.receivedBytes = 0;
    const auto writeStart = Clock::now();
    frame->Notify({"click", frame->PaintManager().FindControl("Save")});
    if (!PumpUntil(
            [&] { return record.idles > idlesBefore && frame->Dialogue().Queue().Size() == 0; },
            std::chrono::seconds(300))) {
        return Fail("the writes did not finish");
    }
    const double written = std::chrono::duration<double>(record.idleAt - writeStart).count();
    int confirmed = 0;
    for (const auto& [key, value] : changed) {
        const bool kept = frame->Dialogue().Table().findRow(key)->value == value;
        confirmed += kept ? 1 : 0;
        if (!kept) {
            std::fprintf(stderr, "not confirmed: %s = %s\n", key.c_str(), value.c_str());
        }
    }
    for (const auto& box : dialogs.boxes) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
    }
    // What no program can beat: the worker's 100 ms before each job but the first (whose
    // pause may have begun before the click) and the answers' time on the line (echo and
    // outcome, ten bits a byte).
    const double floor =
        static_cast<double>(changed.size() - 1) * 0.1 +
        static_cast<double>(record.receivedBytes) * 10.0 / static_cast<double>(baud);
    std::printf(
        "writes baud %ld count %zu confirmed %d seconds %.3f received_bytes %zu floor_seconds "
        "%.3f ratio %.3f\n",
        baud, changed.size(), confirmed, written, record.receivedBytes, floor, written / floor);

    frame->Shutdown();
    frame->SetObserver(nullptr);
    frame.reset();

    // The same number of writes of the same rows by batch apply, against the same terminal.
    int batchWritten = 0;
    const std::string binFolder = simulatorPath.substr(0, simulatorPath.rfind('/') + 1);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const double batch = BatchApplySeconds(binFolder + "m3q27-config", simulator.Device(), baud,
                                           folder, batchRows, batchWritten);
    std::printf("apply baud %ld count %d seconds %.3f window_seconds %.3f window_over_batch %.3f\n",
                baud, batchWritten, batch, written, batch > 0 ? written / batch : -1.0);

    // The simulator paces its output itself; its own time shows what the program adds.
    std::printf("terminal baud %ld listing_seconds %.3f\n", baud,
                TerminalListingSeconds(simulator.Device()));
    return 0;
}
