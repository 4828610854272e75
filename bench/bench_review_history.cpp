// The review before writing and the history of readouts: opening the review window with one
// row for each of the 163 parameters, and what keeping a readout adds to a "Load" (the
// identity from the listing, the atomic write and the pruning of a full history).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "files/config_file.h"
#include "files/config_history.h"
#include "platform/dui/review_dialogs.h"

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
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        const HistoryStoreResult stored =
            StoreReadout(folder, listing, TerminalIdentityOfListing(listing), now, limits);
        if (!stored.ok) {
            state.SkipWithError(stored.reason.c_str());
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

}  // namespace
