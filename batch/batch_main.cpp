#include "batch/batch_main.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "batch/history_command.h"
#include "batch/show_diff.h"

int runBatch(const std::vector<std::string>& args, BatchStreams streams,
             const BatchRunnerFactory& makeRunner) {
    const BatchParse parsed = parseBatchCommandLine(args);
    if (!parsed.error.empty()) {
        streams.err << "m3q27-config: " << parsed.error << '\n' << batchUsageText();
        streams.err.flush();
        return static_cast<int>(BatchExit::Usage);
    }
    BatchOptions options = parsed.options;
    switch (options.command) {
        case BatchCommand::Help:
            streams.out << batchUsageText();
            streams.out.flush();
            return static_cast<int>(BatchExit::Done);
        case BatchCommand::Show:
            return runShow(options, streams.out, streams.err);
        case BatchCommand::Diff:
            return runDiff(options, streams.out, streams.err);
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
    std::unique_ptr<BatchRunner> runner = makeRunner(options);
    BatchReport report(options, streams);
    if (!runner) {
        report.Failed(BatchExit::Usage, "the program could not be set up for " +
                                            std::string(batchCommandName(options.command)));
        return report.Finish();
    }
    return runBatchSession(options, *runner, report);
}

int runBatch(int argc, char** argv, const BatchRunnerFactory& makeRunner) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return runBatch(args, BatchStreams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1},
                    makeRunner);
}
