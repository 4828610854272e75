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

int runBatch(const std::vector<std::string>& args, BatchStreams streams,
             const BatchRunnerFactory& makeRunner, const std::function<int()>& stopRequested) {
    if (isStationCommandLine(args)) {
        return runStation(args, streams, makeRunner);
    }
    const BatchParse parsed = parseBatchCommandLine(args);
    if (!parsed.error.empty()) {
        streams.err << "m3q27-config: " << parsed.error << '\n' << batchUsageText();
        streams.err.flush();
        return static_cast<int>(BatchExit::Usage);
    }
    BatchOptions options = parsed.options;
    switch (options.command) {
        case BatchCommand::Help:
            streams.out << batchUsageText() << stationUsageText();
            return finishOutput(streams.out, streams.err) ? static_cast<int>(BatchExit::Done)
                                                          : static_cast<int>(BatchExit::Usage);
        case BatchCommand::Show:
            return runShow(options, streams.out, streams.err, streams.outIsTerminal);
        case BatchCommand::Diff:
            return runDiff(options, streams.out, streams.err, streams.outIsTerminal);
        case BatchCommand::History:
            return runHistory(options, streams.out, streams.err);
        case BatchCommand::Backup:
        case BatchCommand::Apply:
            break;
    }
    if (!options.fromHistory.empty()) {
        std::string problem;
        const std::optional<std::string> file = historyFileFor(options, problem);
        if (!file) {
            streams.err << "m3q27-config: " << problem << '\n';
            streams.err.flush();
            return static_cast<int>(BatchExit::Usage);
        }
        options.files = {*file};
    }
    if (!makeRunner) {
        streams.err << "m3q27-config: " << batchCommandName(options.command)
                    << " is not available yet in this build; use the window for now\n";
        streams.err.flush();
        return static_cast<int>(BatchExit::Usage);
    }
    // No display is needed nor wanted: the window is built but never shown.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string problem;
    std::unique_ptr<BatchRunner> runner = makeRunner(options, problem);
    BatchReport report(options, streams);
    if (!runner) {
        report.Failed(BatchExit::Program, problem.empty()
                                              ? "the program could not be set up for " +
                                                    std::string(batchCommandName(options.command))
                                              : problem);
        return report.Finish();
    }
    return runBatchSession(options, *runner, report, stopRequested);
}

int runBatch(int argc, char** argv, const BatchRunnerFactory& makeRunner) {
    installStopSignals();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = runBatch(args,
                          BatchStreams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                       ::isatty(STDOUT_FILENO) == 1},
                          makeRunner, stopSignal);
    // The last bytes may only fail to arrive at the close (a full disk, a network file).
    std::cout.flush();
    // A stopped run keeps the signal's status: it says the most about the run.
    if (std::fclose(stdout) != 0 && status != static_cast<int>(BatchExit::Usage) &&
        status < exitStatusForSignal(0)) {
        std::cerr << "m3q27-config: cannot write the standard output: " << fileErrorReason(errno)
                  << "; what was written is incomplete\n";
        status = static_cast<int>(BatchExit::Usage);
    }
    return status;
}
