/*
 * Times parseReadout over a terminal listing from the test data, once as it stands and once
 * lengthened with padding lines. Both benchmarks build their text outside the timed loop and hand
 * it to runParse, which checks one parse first and then measures repeated parses into the same,
 * already filled table.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "model/parameter_table.h"
#include "model/readout_parse.h"

namespace {

// A file that cannot be opened gives an empty string, which the callers report as a missing
// listing.
std::string terminalListing() {
    std::ifstream in(M3Q_TEST_DATA "/settings_listing.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void runParse(benchmark::State& state, const std::string& received) {
    ParameterTable table = MakeTerminalParameterTable();
    parseReadout(table, received);
    if (table.findRow("Mobus address")->value.empty()) {
        state.SkipWithError("the listing's last line was not parsed");
        return;
    }
    for (auto _ : state) {
        parseReadout(table, received);
        benchmark::DoNotOptimize(table.findRow("Access Point Name")->value.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(received.size()));
}

void BM_ParseTerminalListing(benchmark::State& state) {
    const std::string received = terminalListing();
    if (received.empty()) {
        state.SkipWithError("settings_listing.txt not found");
        return;
    }
    runParse(state, received);
}
BENCHMARK(BM_ParseTerminalListing);

// A listing that fills the whole window, with the padding lines ahead of the parameter lines,
// so that every label search crosses them first.
void BM_ParseListingPaddedToTheWindow(benchmark::State& state) {
    std::string received = terminalListing();
    const std::size_t start = received.find(READOUT_START);
    if (start == std::string::npos) {
        state.SkipWithError("settings_listing.txt not found");
        return;
    }
    const std::size_t firstLineEnd = received.find("\r\n", start);
    // The padding makes the text from READOUT_START to its end exactly READOUT_WINDOW bytes long.
    // With a start at 10, a window of 1000 and a listing of 400 bytes, 610 are missing: the loop
    // stops at 627 (19 lines of 33), the resize cuts to 608 and the last CR LF brings it to 610.
    const std::size_t missing = start + READOUT_WINDOW - received.size();
    std::string padding;
    while (padding.size() < missing) {
        padding += "\r\nModule firmware note:0123456789";
    }
    padding.resize(missing - 2, '.');
    padding += "\r\n";
    received.insert(firstLineEnd, padding);
    runParse(state, received);
}
BENCHMARK(BM_ParseListingPaddedToTheWindow);

}  // namespace
