// The review before writing and the history of readouts: opening the review window with one
// row for each of the 163 parameters, what keeping a readout adds to a "Load" (the identity
// from the listing, the atomic write and the pruning of a full history), and opening the
// History window on 10,000 kept readouts of 100 terminals.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/config_file.h"
#include "files/config_history.h"
#include "model/readout_parse.h"
#include "platform/dui/review_dialogs.h"
#include "ui/history_choice.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "m3q-bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(argc, argv);
    return application;
}

dui::WriteReviewRequest reviewOf(int rows) {
    dui::WriteReviewRequest request;
    request.texts = {"Review before writing",
                     "These values will be written.",
                     "Page",
                     "Parameter",
                     "In the terminal",
                     "New value",
                     "(derived)",
                     "Not written:",
                     "Write without this review",
                     "Write",
                     "Cancel",
                     "Why not"};
    for (int i = 0; i < rows; ++i) {
        request.rows.push_back(dui::WriteReviewRow{"Servers",
                                                   "Parameter " + std::to_string(i),
                                                   "value " + std::to_string(i),
                                                   "new value " + std::to_string(i),
                                                   i % 7 == 0,
                                                   {}});
    }
    request.skipped.push_back(
        dui::WriteReviewSkip{"Servers", "Modem's ID", "13800000099", "hidden by the work mode"});
    return request;
}

void BM_OpenReviewOf163Rows(benchmark::State& state) {
    QApplication& application = app();
    const dui::WriteReviewRequest request = reviewOf(163);
    for (auto _ : state) {
        dui::ReviewDialogWindow window(nullptr, request);
        window.Show();
        application.processEvents();
        benchmark::DoNotOptimize(window.RowCount());
    }
}
BENCHMARK(BM_OpenReviewOf163Rows)->Unit(benchmark::kMillisecond);

void BM_KeepReadoutInAFullHistory(benchmark::State& state) {
    // The file's text as a load reads it: the terminal's own line ends, CR LF.
    const std::string listing =
        ReadConfigurationFile(M3Q_TEST_DATA "/settings_listing.cfg").value_or(std::string());
    const std::string terminal = TerminalIdentityOfListing(listing);
    if (terminal.find("unknown") != std::string::npos) {
        state.SkipWithError(("the listing gives no whole identity: " + terminal).c_str());
        return;
    }
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("m3q-bench-history-" + std::to_string(::getpid())))
                                   .string();
    const HistoryLimits limits{365, 50};
    auto now = HistoryClock::now();
    // A history at its limit: every store prunes one. Each other terminal adds its own full
    // history to the folder, which every store lists as well.
    std::string kept;
    for (int i = 0; i < 50; ++i) {
        now += std::chrono::seconds(1);
        kept = StoreReadout(folder, listing, terminal, now, limits).path;
    }
    const auto others = static_cast<int>(state.range(0));
    for (int other = 0; other < others * 50; ++other) {
        const std::string name = kept.substr(kept.rfind('/') + 1, 20) + "OTHER-" +
                                 std::to_string(other % others) + "~" + std::to_string(other) +
                                 ".cfg";
        std::error_code error;
        std::filesystem::copy_file(kept, folder + "/" + name, error);
        if (error) {
            state.SkipWithError(error.message().c_str());
            std::filesystem::remove_all(folder, error);
            return;
        }
    }
    // Each readout differs from the one before (an identical one only moves a time): every
    // store adds a file and prunes one.
    std::string other = listing;
    other.replace(other.find("Access Point Name:") + 18, 0, "x");
    bool flip = false;
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        flip = !flip;
        const std::string& read = flip ? other : listing;
        const HistoryStoreResult stored =
            StoreReadout(folder, read, TerminalIdentityOfListing(read), now, limits);
        if (!stored.ok || !stored.added) {
            state.SkipWithError(stored.ok ? "the readout was not added" : stored.reason.c_str());
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_KeepReadoutInAFullHistory)
    ->ArgName("other_terminals")
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);

// A history of 10,000 readouts: 100 of each of 100 terminals, each readout another server
// port, written as the program names and keeps them (an index line each). Made once.
struct BigHistory {
    std::string folder;
    std::string connected;
    ParameterTable now = MakeTerminalParameterTable();
    std::string problem;

    BigHistory() {
        const std::string listing =
            ReadConfigurationFile(M3Q_TEST_DATA "/settings_listing.cfg").value_or(std::string());
        const std::string idLine = "Modem's ID number:13800000001\r\n";
        const std::size_t port = listing.find("\nServer's Port:");
        const std::size_t portEnd =
            port == std::string::npos ? port : listing.find("\r\n", port + 1);
        if (listing.find(idLine) == std::string::npos || portEnd == std::string::npos) {
            problem = "the listing lacks the modem ID or the server port";
            return;
        }
        folder = (std::filesystem::temp_directory_path() /
                  ("m3q-bench-history-10000-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(folder);
        std::string index = "# m3q27-config history index 1\n";
        for (int terminal = 0; terminal < 100; ++terminal) {
            for (int readout = 0; readout < 100; ++readout) {
                std::string text = listing;
                const std::string id = std::to_string(13800000000LL + terminal);
                text.replace(text.find(idLine), idLine.size(), "Modem's ID number:" + id + "\r\n");
                // The identity keeps its length: the port's line stays where it was found.
                text.replace(port + 1, portEnd - port - 1,
                             "Server's Port:" + std::to_string(5000 + readout));
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "20260105-%02d%02d%02d-000", terminal / 60,
                              terminal % 60, readout % 60);
                const std::string name = std::string(stamp) + "_M3Q27-L-" + id +
                                         (readout >= 60 ? "~" + std::to_string(readout) : "");
                std::ofstream(folder + "/" + name + ".cfg", std::ios::binary)
                    << EncodeConfigurationText(text);
                index += name + "\tread\t1767600000000\t0\t\n";
                if (terminal == 0 && readout == 0) {
                    (void)parseReadout(now, text);
                    connected = TerminalIdentityOfListing(text);
                }
            }
        }
        std::ofstream(folder + "/index.tsv", std::ios::binary) << index;
        if (ListHistory(folder).size() != 10000) {
            problem = "the history holds " + std::to_string(ListHistory(folder).size()) +
                      " readouts, not 10000";
        }
    }
    ~BigHistory() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BigHistory& TheBigHistory() {
    static BigHistory history;
    return history;
}

// The window's request, as the window builds it: the rows and their differences from the
// terminal's values are read by the window's own thread.
dui::HistoryChoiceRequest LazyRequest(const BigHistory& history) {
    dui::HistoryChoiceRequest request;
    request.texts.caption = "History of readouts";
    request.texts.loading = "Reading the history...";
    request.loadRows = [folder = history.folder, connected = history.connected] {
        return HistoryChoiceRows(folder, connected, {});
    };
    request.countDifferences = [now = history.now](const std::string& path) {
        return HistoryDifferences(now, path);
    };
    request.terminalKnown = true;
    return request;
}

using BenchClock = std::chrono::steady_clock;

double Seconds(BenchClock::duration time) {
    return std::chrono::duration<double>(time).count();
}

// From the click to the window on the screen, with 10,000 readouts of 100 terminals.
void BM_OpenHistoryOf10000Readouts(benchmark::State& state) {
    QApplication& application = app();
    BigHistory& history = TheBigHistory();
    if (!history.problem.empty()) {
        state.SkipWithError(history.problem.c_str());
        return;
    }
    for (auto _ : state) {
        const auto start = BenchClock::now();
        dui::HistoryDialogWindow window(nullptr, LazyRequest(history));
        window.Show();
        application.processEvents();
        state.SetIterationTime(Seconds(BenchClock::now() - start));
        // Closing the window stops its reading; that is not part of the opening.
    }
}
BENCHMARK(BM_OpenHistoryOf10000Readouts)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same until all 10,000 rows are listed, and until every difference is counted: the
// window stays responsive meanwhile.
void BM_HistoryOf10000ReadoutsListed(benchmark::State& state) {
    QApplication& application = app();
    BigHistory& history = TheBigHistory();
    if (!history.problem.empty()) {
        state.SkipWithError(history.problem.c_str());
        return;
    }
    const bool counted = state.range(0) != 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        dui::HistoryDialogWindow window(nullptr, LazyRequest(history));
        window.Show();
        const auto done = [&] {
            const std::vector<dui::HistoryChoiceRow>& rows = window.Rows();
            return rows.size() == 10000 && (!counted || rows.back().differences >= 0);
        };
        while (!done()) {
            application.processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(Seconds(BenchClock::now() - start));
    }
}
BENCHMARK(BM_HistoryOf10000ReadoutsListed)
    ->ArgName("differences_counted")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The peer: everything read and compared on the window thread before the window is built, as
// the window did before.
void BM_OpenHistoryOf10000ReadoutsReadFirst(benchmark::State& state) {
    QApplication& application = app();
    BigHistory& history = TheBigHistory();
    if (!history.problem.empty()) {
        state.SkipWithError(history.problem.c_str());
        return;
    }
    for (auto _ : state) {
        dui::HistoryChoiceRequest request;
        request.rows = HistoryChoiceRows(history.folder, history.connected, {});
        for (dui::HistoryChoiceRow& row : request.rows) {
            row.differences = HistoryDifferences(history.now, row.path);
        }
        dui::HistoryDialogWindow window(nullptr, request);
        window.Show();
        application.processEvents();
        benchmark::DoNotOptimize(window.Rows().size());
    }
}
BENCHMARK(BM_OpenHistoryOf10000ReadoutsReadFirst)->Unit(benchmark::kMillisecond);

}  // namespace
