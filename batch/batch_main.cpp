#include "batch/batch_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "batch/history_command.h"
#include "batch/show_diff.h"
#include "batch/station_command.h"
#include "files/config_file.h"
#include "platform/stop_signals.h"

int RunBatch(const std::vector<std::string>& args, BatchStreams streams,
             const BatchRunnerFactory& makeRunner, const std::function<int()>& stopRequested) {
    if (IsStationCommandLine(args)) {
        return RunStation(args, streams, makeRunner);
    }
    const BatchParse parsed = ParseBatchCommandLine(args);
    if (!parsed.error.empty()) {
        streams.err << "m3q27-config: " << parsed.error << '\n' << BatchUsageText();
        streams.err.flush();
        return static_cast<int>(BatchExit::USAGE);
    }
    BatchOptions options = parsed.options;
    switch (options.command) {
        case BatchCommand::HELP:
            streams.out << BatchUsageText() << StationUsageText();
            return FinishOutput(streams.out, streams.err) ? static_cast<int>(BatchExit::DONE)
                                                          : static_cast<int>(BatchExit::USAGE);
        case BatchCommand::SHOW:
            return RunShow(options, streams.out, streams.err, streams.outIsTerminal);
        case BatchCommand::DIFF:
            return RunDiff(options, streams.out, streams.err, streams.outIsTerminal);
        case BatchCommand::HISTORY:
            return RunHistory(options, streams.out, streams.err);
        case BatchCommand::BACKUP:
        case BatchCommand::APPLY:
        case BatchCommand::SIGNAL:
            break;
    }
    if (!options.fromHistory.empty()) {
        std::string problem;
        const std::optional<HistoryEntry> entry = HistoryEntryFor(options, problem);
        if (!entry) {
            streams.err << "m3q27-config: " << problem << '\n';
            streams.err.flush();
            return static_cast<int>(BatchExit::USAGE);
        }
        options.files = {entry->path};
        if (options.fromHistory == "latest" && options.terminal.empty()) {
            options.newestOfTerminal = entry->terminal;
        }
    }
    if (!makeRunner) {
        streams.err << "m3q27-config: " << BatchCommandName(options.command)
                    << " is not available yet in this build; use the window for now\n";
        streams.err.flush();
        return static_cast<int>(BatchExit::USAGE);
    }
    // No display is needed nor wanted: the window is built but never shown.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string problem;
    std::unique_ptr<BatchRunner> runner = makeRunner(options, problem);
    BatchReport report(options, streams);
    if (!runner) {
        report.Failed(BatchExit::PROGRAM, problem.empty()
                                              ? "the program could not be set up for " +
                                                    std::string(BatchCommandName(options.command))
                                              : problem);
        return report.Finish();
    }
    return RunBatchSession(options, *runner, report, stopRequested);
}

int RunBatch(int argc, char** argv, const BatchRunnerFactory& makeRunner) {
    InstallStopSignals();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = RunBatch(args,
                          BatchStreams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                       ::isatty(STDOUT_FILENO) == 1},
                          makeRunner, StopSignal);
    // The last bytes may only fail to arrive at the close (a full disk, a network file).
    std::cout.flush();
    // A stopped run keeps the signal's status: it says the most about the run.
    if (std::fclose(stdout) != 0 && status != static_cast<int>(BatchExit::USAGE) &&
        status < ExitStatusForSignal(0)) {
        std::cerr << "m3q27-config: cannot write the standard output: " << FileErrorReason(errno)
                  << "; what was written is incomplete\n";
        status = static_cast<int>(BatchExit::USAGE);
    }
    return status;
}
