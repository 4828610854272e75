// The field view: the log pane holding its 100,000 lines (filling it, its memory, a search
// through it) and the signal meter's plot drawing ten minutes of readings.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTextDocument>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/signal_view.h"
#include "platform/message_window.h"
#include "ui/comm_log.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "m3q-bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(argc, argv);
    return application;
}

// The resident memory of this process in MB, from /proc.
double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// A log line as a session writes them: a listing line, a command, an answer.
std::string LogLine(int i) {
    switch (i % 4) {
        case 0:
            return "Send:AT+PORT=" + std::to_string(5000 + i % 1000) + "\r\n";
        case 1:
            return "Server's Ip:192.168." + std::to_string(i % 255) + ".17\r\n";
        case 2:
            return "+CSQ: " + std::to_string(i % 32) + ",99\r\n\r\nOK\r\n";
        default:
            return "PPP Authentication Password:card" + std::to_string(i) + "\r\n";
    }
}

class BenchWindow final : public MessageWindow {
protected:
    LResult HandleMessage(unsigned /*msg*/, WParam /*wParam*/, LParam /*lParam*/) override {
        return 0;
    }
};

// The pane the window has, filled through the log as a long session fills it: 100,000 lines
// and more, with time stamps, in appends of 500 lines.
struct FullPane {
    BenchWindow window;
    dui::RichEdit pane;
    CommLog log{window, WM_USER + 1101};
    double growthMb = 0;

    FullPane() {
        const double before = ResidentMegabytes();
        log.SetView(&pane);
        log.SetTimestamps([] { return true; });
        pane.SetPaneForm([](std::string_view bytes) { return EscapedLogText(bytes); });
        std::string chunk;
        for (int i = 0; i < CommLog::MAX_LINES + 5000; ++i) {
            chunk += LogLine(i);
            if (i % 500 == 499) {
                log.AppendLog(chunk);
                chunk.clear();
            }
        }
        log.AppendLog(chunk);
        growthMb = ResidentMegabytes() - before;
    }
    ~FullPane() { log.SetView(nullptr); }
};

void BM_LogPaneFillTo100000Lines(benchmark::State& state) {
    app();
    double growth = 0;
    long long lines = 0;
    for (auto _ : state) {
        FullPane full;
        growth = full.growthMb;
        lines = full.pane.GetLineLimit();
        benchmark::DoNotOptimize(full.pane.GetTextLength());
    }
    // What the pane and the log's history add to the program while they hold it all.
    state.counters["resident_growth_MB"] = growth;
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LogPaneFillTo100000Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LogPaneSearch100000Lines(benchmark::State& state) {
    app();
    FullPane full;
    const bool hex = state.range(0) != 0;
    // A text that matches a sixth of the pane's lines, or the bytes of "+CSQ: 6," in hex.
    const std::string query = hex ? "2B 43 53 51 3A 20 36 2C" : "password";
    int matches = 0;
    for (auto _ : state) {
        matches = full.pane.Search(query, hex, false);
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = matches;
    state.counters["resident_growth_MB"] = full.growthMb;
}
BENCHMARK(BM_LogPaneSearch100000Lines)
    ->ArgName("hex")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_SignalPlotOf600Points(benchmark::State& state) {
    app();
    dui::SignalView view;
    std::vector<dui::SignalPoint> points;
    for (int i = 0; i < 600; ++i) {
        // Ten minutes at one a second, a gap now and then.
        points.push_back(
            {i * 1000LL, i % 97 == 0 ? std::nullopt : std::optional<int>(-113 + 2 * (i % 32))});
    }
    view.SetTrace(points, 600000, 600000, "min -113 dBm   max -51 dBm   average -82.0 dBm");
    for (auto _ : state) {
        view.PaintPlotOffscreen(640, 240, 1);
    }
}
BENCHMARK(BM_SignalPlotOf600Points)->Unit(benchmark::kMillisecond);

}  // namespace
