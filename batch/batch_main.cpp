#include "batch/batch_main.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "batch/find_command.h"
#include "batch/history_command.h"
#include "batch/parallel_run.h"
#include "batch/show_diff.h"
#include "batch/station_command.h"
#include "files/config_file.h"
#include "platform/stop_signals.h"

int RunBatch(const std::vector<std::string>& args, BatchStreams streams,
             const BatchRunnerFactory& makeRunner, const std::function<int()>& stopRequested) {
    if (!args.empty() && IsFindCommandName(args.front())) {
        return RunFind(args, streams);
    }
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
            // Longer than the stream's buffer: a failed write is seen, with its reason, as it
            // happens.
            return WriteOutput(streams.out, BatchUsageText() + StationUsageText() + FindUsageText(),
                               streams.err)
                       ? static_cast<int>(BatchExit::DONE)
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
        if ((options.fromHistory == "latest" || options.fromHistory == "before-last-write") &&
            options.terminal.empty()) {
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
    // apply --json gives the object a station gives each of its terminals, its summary inside.
    const bool wrapped = options.json && options.command == BatchCommand::APPLY;
    std::ostringstream summary;
    const BatchStreams sessionStreams{wrapped ? summary : streams.out, streams.err,
                                      streams.errIsTerminal, streams.outIsTerminal};
    const auto start = std::chrono::system_clock::now();
    std::string problem;
    std::unique_ptr<BatchRunner> runner = makeRunner(options, problem);
    BatchReport report(options, sessionStreams);
    int status = 0;
    if (!runner) {
        report.Failed(BatchExit::PROGRAM, problem.empty()
                                              ? "the program could not be set up for " +
                                                    std::string(BatchCommandName(options.command))
                                              : problem);
        status = report.Finish();
    } else {
        status = RunBatchSession(options, *runner, report, stopRequested);
    }
    if (!wrapped) {
        return status;
    }
    std::string session = summary.str();
    while (!session.empty() && session.back() == '\n') {
        session.pop_back();
    }
    TerminalOutcome outcome{
        options.port, TerminalNameOf(options.port),     {},     report.IdentityJson(),
        start,        std::chrono::system_clock::now(), status, session.empty() ? "null" : session};
    streams.out << TerminalOutcomeJson(outcome) << '\n';
    if (!FinishOutput(streams.out, streams.err) && status < ExitStatusForSignal(0)) {
        return static_cast<int>(BatchExit::USAGE);
    }
    return status;
}

int RunBatch(int argc, char** argv, const BatchRunnerFactory& makeRunner) {
    InstallStopSignals();
    // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
    // of the range behind its end.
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
        // fclose stands first in the condition, so the close is tried whatever the status. A run
        // that already ended with USAGE keeps that status and gets no second message.
        std::cerr << "m3q27-config: cannot write the standard output: " << FileErrorReason(errno)
                  << "; what was written is incomplete\n";
        status = static_cast<int>(BatchExit::USAGE);
    }
    // Standard output is closed by now, so callers can only pass the status on and must not print
    // there again.
    return status;
}
