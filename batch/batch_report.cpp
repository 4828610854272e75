#include "batch/batch_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "batch/json_text.h"
#include "batch/show_diff.h"
#include "files/config_file.h"
#include "platform/stop_signals.h"

namespace {

constexpr std::string_view kProgram = "m3q27-config: ";
constexpr std::size_t kBarWidth = 30;

std::string writeText(const WriteRequest& write, bool forTerminal) {
    return write.key + " = " + lineValue(write.value, forTerminal);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why backup could not write `path` at the end of the session, found before it starts.
std::optional<std::string> outputProblem(const std::string& path) {
    if (const auto problem = configurationPathProblem(path)) {
        return "cannot write " + path + ": " + *problem;
    }
    if (const auto problem = foreignLinkProblem(path)) {
        return "cannot write " + path + ": " + *problem;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return "cannot write " + path + ": " +
               (S_ISDIR(info.st_mode) ? "the path is a folder, not a file"
                                      : "the path is not a regular file");
    }
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "cannot write " + path + ": the folder " + folder + " does not exist";
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return "cannot write " + path + ": the folder " + folder + " is not writable (" +
               std::strerror(errno) + ")";
    }
    // The save replaces the file only where it could write it, so a read-only file would
    // fail the session at its very end.
    if (::stat(path.c_str(), &info) == 0 && ::access(path.c_str(), W_OK) != 0) {
        return "cannot write " + path + ": " +
               (errno == EROFS
                    ? std::string("the disk is read-only")
                    : "the file is read-only (" + std::string(std::strerror(errno)) + ")");
    }
    return std::nullopt;
}

BatchExit exitFor(StepStatus status) {
    switch (status) {
        case StepStatus::Done:
            return BatchExit::Done;
        case StepStatus::FileError:
            return BatchExit::Usage;
        case StepStatus::PortFailed:
        case StepStatus::NoSettingsMode:
        case StepStatus::NoAnswer:
            return BatchExit::Terminal;
    }
    return BatchExit::Terminal;
}

std::string_view jsonOutcome(const std::optional<WriteResult>& result) {
    if (!result) {
        return "listed";
    }
    switch (result->outcome) {
        case WriteOutcome::Ok:
            return "ok";
        case WriteOutcome::Error:
            return "error";
        case WriteOutcome::Timeout:
            return "timeout";
        case WriteOutcome::NotSent:
            return "not sent";
        case WriteOutcome::PortLost:
            return "port lost";
    }
    return "not sent";
}

// A backup is only as good as what a load takes from it: the file is read back with the very
// parse that show and apply use, and every parameter the terminal listed must come back.
void checkReadBack(const std::string& file, BatchReport& report) {
    const ListingFile back = readListingFile(file);
    if (!back.parameters) {
        report.Failed(BatchExit::BackupIncomplete,
                      "the backup " + file + " does not read back: " + back.error);
        return;
    }
    const std::vector<std::string> missing = parametersNotReadBack(file, *back.parameters);
    if (missing.empty()) {
        report.Step("read back all " + std::to_string(back.parameters->size()) +
                    " parameters from " + file);
        return;
    }
    report.NotReadBack(missing, back.parameters->size() + missing.size());
}

}  // namespace

std::string_view writeOutcomeText(WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::Ok:
            return "OK";
        case WriteOutcome::Error:
            return "ERROR";
        case WriteOutcome::Timeout:
            return "no answer (timed out)";
        case WriteOutcome::NotSent:
            return "not sent";
        case WriteOutcome::PortLost:
            return "port lost before the answer";
    }
    return "not sent";
}

BatchReport::BatchReport(const BatchOptions& options, const BatchStreams& streams)
    : options_(options), streams_(streams) {}

BatchReport::~BatchReport() {
    if (log_ >= 0) {
        ::close(log_);
    }
}

bool BatchReport::OpenLog(std::string& reason) {
    if (options_.logFile.empty()) {
        return true;
    }
    if (options_.logFile == "-") {
        log_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (log_ < 0) {
            reason = "cannot write the log to standard output: " + fileErrorReason(errno);
            return false;
        }
        return true;
    }
    struct stat before {};
    const bool existed = ::stat(options_.logFile.c_str(), &before) == 0;
    // Appended, so that a station's runs can share one log and none is lost.
    std::string why;
    const int fd = openRegularFileForAppend(options_.logFile, why);
    if (fd < 0) {
        reason = "cannot open the log file " + options_.logFile + ": " + why;
        return false;
    }
    // The log must not grow into the configuration file of the run.
    struct stat logFile {};
    struct stat configFile {};
    if (::fstat(fd, &logFile) == 0 && ::stat(options_.files.at(0).c_str(), &configFile) == 0 &&
        logFile.st_dev == configFile.st_dev && logFile.st_ino == configFile.st_ino) {
        ::close(fd);
        if (!existed) {
            ::unlink(options_.logFile.c_str());
        }
        reason = "the log file " + options_.logFile + " is the configuration file " +
                 options_.files.at(0) + "; give the log a file of its own";
        return false;
    }
    log_ = fd;
    return true;
}

void BatchReport::CommunicationLog(std::string_view text) {
    if (log_ < 0 || logFailed_) {
        return;
    }
    if (!writeAllTo(log_, text)) {
        logFailed_ = true;
        Failed(BatchExit::Usage, "cannot write the log file " + options_.logFile + ": " +
                                     fileErrorReason(errno) +
                                     "; the log is incomplete from here on");
    }
}

void BatchReport::NotReadBack(const std::vector<std::string>& keys, std::size_t listed) {
    notReadBack_ = keys;
    Failed(BatchExit::BackupIncomplete,
           "the backup " + options_.files.at(0) + " does not read back whole: " +
               std::to_string(keys.size()) + " of the " + std::to_string(listed) +
               " parameters the terminal listed do not come back (noise before the listing, a "
               "value of 100 characters or more, or a line cut short); a load of this file "
               "would not restore them:");
    for (const std::string& key : keys) {
        line("  " + key);
    }
}

void BatchReport::Stopped(int signal, std::string_view what) {
    if (stopSignal_ == 0) {
        stopSignal_ = signal;
        line(std::string(kProgram) + "stopping on " + stopSignalName(signal) + ": " +
             std::string(what));
    }
}

void BatchReport::Note(std::string_view text) {
    line(std::string(kProgram) + std::string(text));
}

void BatchReport::Step(std::string_view text) {
    line(std::string(kProgram) + std::string(text));
}

void BatchReport::Failed(BatchExit status, std::string_view text) {
    line(std::string(kProgram) + std::string(text));
    if (!status_) {
        status_ = status;
        firstFailure_ = text;
    }
}

void BatchReport::WritesPlanned(const std::vector<WriteRequest>& writes) {
    planned_ = writes.size();
    planKnown_ = true;
    // The first write may take seconds: the bar shows from the start what is to come.
    drawBar();
    streams_.err.flush();
}

void BatchReport::DifferencesSkipped(const std::vector<SkippedDifference>& skipped) {
    skipped_ = skipped;
    for (const SkippedDifference& difference : skipped_) {
        line("not written: " + difference.key + " = " + lineValue(difference.value) + ": " +
             difference.reason);
    }
}

void BatchReport::WriteListed(const WriteRequest& write, const WriteView* view) {
    if (view != nullptr) {
        line("review: " + view->page + " | " + view->label + " | " + view->terminalValue + " -> " +
             view->newValue + (view->derived ? " (follows from the I/O selection)" : ""));
    }
    writes_.push_back({write, std::nullopt});
    streams_.out << writeText(write, streams_.outIsTerminal) << '\n';
    noteOutputError();
    line("[" + std::to_string(writes_.size()) + "/" + std::to_string(planned_) + "] " +
         writeText(write, streams_.errIsTerminal) + ": not sent (dry run)");
}

void BatchReport::WriteDone(const WriteRequest& write, const WriteResult& result) {
    writes_.push_back({write, result});
    std::string text = "[" + std::to_string(writes_.size()) + "/" + std::to_string(planned_) +
                       "] " + writeText(write, streams_.errIsTerminal) + ": " +
                       std::string(writeOutcomeText(result.outcome));
    if (!result.detail.empty()) {
        text += " (" + result.detail + ")";
    }
    line(text);
    if (result.outcome != WriteOutcome::Ok && !status_) {
        status_ = BatchExit::Writes;
        firstFailure_ = write.key + ": " + std::string(writeOutcomeText(result.outcome));
    }
}

void BatchReport::noteOutputError() {
    if (!streams_.out && outputError_ == 0) {
        outputError_ = errno;
    }
}

void BatchReport::line(std::string_view text) {
    clearBar();
    streams_.err << text << '\n';
    drawBar();
    streams_.err.flush();
}

void BatchReport::clearBar() {
    if (barShown_) {
        streams_.err << "\r\033[K";
        barShown_ = false;
    }
}

void BatchReport::drawBar() {
    if (!streams_.errIsTerminal || !planKnown_ || planned_ == 0 || writes_.size() >= planned_) {
        return;
    }
    const std::size_t filled = kBarWidth * writes_.size() / planned_;
    streams_.err << '[' << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] "
                 << writes_.size() << '/' << planned_ << " writes";
    barShown_ = true;
}

int BatchReport::Finish() {
    std::vector<const WriteRecord*> failed;
    for (const WriteRecord& record : writes_) {
        if (record.result && record.result->outcome != WriteOutcome::Ok) {
            failed.push_back(&record);
        }
    }
    if (!failed.empty()) {
        line(std::string(kProgram) + std::to_string(failed.size()) + " of " +
             std::to_string(writes_.size()) + " writes failed:");
        for (const WriteRecord* record : failed) {
            line("  " + writeText(record->request, streams_.errIsTerminal) + " (" +
                 record->request.command +
                 "): " + std::string(writeOutcomeText(record->result->outcome)));
        }
    } else if (!status_ && options_.command == BatchCommand::Apply) {
        // Never claim that the terminal holds the file's values while differences remain.
        const std::string skippedText =
            skipped_.empty() ? std::string()
                             : "; " + std::to_string(skipped_.size()) +
                                   (skipped_.size() == 1 ? " difference is" : " differences are") +
                                   " not written (listed above)";
        if (writes_.empty() && skipped_.empty()) {
            Step("nothing to write: the terminal already holds the file's values");
        } else if (writes_.empty()) {
            Step("nothing written" + skippedText);
        } else if (options_.dryRun) {
            Step("dry run: " + std::to_string(writes_.size()) + " writes listed, none sent" +
                 skippedText);
        } else {
            Step("all " + std::to_string(writes_.size()) + " writes confirmed by the terminal" +
                 skippedText);
        }
        if (!skipped_.empty()) {
            status_ = BatchExit::Skipped;
        }
    }

    if (stopSignal_ != 0) {
        Step(std::string("stopped on ") + stopSignalName(stopSignal_) +
             (settingsMode_ ? (quitConfirmed_.value_or(false)
                                   ? "; the terminal has left settings mode"
                                   : "; the terminal may still be in settings mode")
                            : "; the terminal was not in settings mode"));
    }
    int code = stopSignal_ != 0 ? exitStatusForSignal(stopSignal_) : static_cast<int>(status());
    if (options_.json) {
        std::ostream& out = streams_.out;
        out << "{\"command\": " << jsonString(batchCommandName(options_.command)) << ", "
            << jsonTextField("port", options_.port) << ", "
            << jsonTextField("file", options_.files.empty() ? "" : options_.files.front())
            << ", \"status\": " << code
            << ", \"settings_mode\": " << (settingsMode_ ? "true" : "false")
            << ", \"dry_run\": " << (options_.dryRun ? "true" : "false") << ", \"quit\": "
            << (!quitConfirmed_   ? "null"
                : *quitConfirmed_ ? "true"
                                  : "false")
            << ", \"error\": " << (firstFailure_.empty() ? "null" : jsonString(firstFailure_))
            << ", \"writes\": [";
        const char* separator = "\n  ";
        for (const WriteRecord& record : writes_) {
            out << separator << "{" << jsonTextField("key", record.request.key) << ", "
                << jsonTextField("command", record.request.command) << ", "
                << jsonTextField("value", record.request.value)
                << ", \"outcome\": " << jsonString(jsonOutcome(record.result)) << "}";
            separator = ",\n  ";
        }
        out << (writes_.empty() ? "]" : "\n]") << ", \"skipped\": [";
        separator = "\n  ";
        for (const SkippedDifference& difference : skipped_) {
            out << separator << "{" << jsonTextField("key", difference.key) << ", "
                << jsonTextField("value", difference.value) << ", "
                << jsonTextField("reason", difference.reason) << "}";
            separator = ",\n  ";
        }
        out << (skipped_.empty() ? "]" : "\n]") << ", \"failed\": [";
        separator = "";
        for (const WriteRecord* record : failed) {
            out << separator << jsonString(record->request.key);
            separator = ", ";
        }
        out << "]";
        if (options_.command == BatchCommand::Backup) {
            out << ", \"not_read_back\": [";
            separator = "";
            for (const std::string& key : notReadBack_) {
                out << separator << jsonString(key);
                separator = ", ";
            }
            out << "]";
        }
        out << "}\n";
        noteOutputError();
    }
    if (log_ >= 0) {
        const int fd = std::exchange(log_, -1);
        if (::close(fd) != 0 && !logFailed_) {
            logFailed_ = true;
            Failed(BatchExit::Usage,
                   "cannot write the log file " + options_.logFile + ": " + fileErrorReason(errno));
            code = static_cast<int>(status());
        }
    }
    clearBar();
    if (!finishOutput(streams_.out, streams_.err, outputError_) && stopSignal_ == 0) {
        code = static_cast<int>(BatchExit::Usage);
    }
    streams_.err.flush();
    return code;
}

int runBatchSession(const BatchOptions& options, BatchRunner& runner, BatchReport& report,
                    const std::function<int()>& stopRequested) {
    const auto stop = [&] { return stopRequested ? stopRequested() : 0; };
    const std::string& file = options.files.at(0);
    if (options.command == BatchCommand::Apply) {
        const ListingFile listing = readListingFile(file);
        if (!listing.parameters) {
            report.Failed(BatchExit::Usage, listing.error);
            return report.Finish();
        }
    } else if (const auto problem = outputProblem(file)) {
        report.Failed(BatchExit::Usage, *problem);
        return report.Finish();
    }
    if (std::string reason; !report.OpenLog(reason)) {
        report.Failed(BatchExit::Usage, reason);
        return report.Finish();
    }
    if (const int signal = stop(); signal != 0) {
        report.Stopped(signal, "the port was not opened");
        return report.Finish();
    }

    const PortSettings port{options.port, options.baud, options.dataBits(), options.parity(),
                            options.stopBits()};
    report.Step("opening " + options.port + " at " + std::to_string(options.baud) + " " +
                options.format);
    if (const StepResult opened = runner.OpenPort(port, report); !opened.ok()) {
        report.Failed(BatchExit::Terminal, opened.message);
        return report.Finish();
    }

    report.Step(options.login ? "sending \"+++\" until the terminal enters settings mode"
                              : "sending the settings-mode key; power the terminal on or reset "
                                "it if it is already running (or use --login)");
    const StepResult entered = runner.EnterSettingsMode(options.login, options.timeout, report);
    if (!entered.ok()) {
        if (const int signal = stop(); signal != 0) {
            report.Stopped(signal, "before settings mode; nothing was read or written");
        } else {
            report.Failed(BatchExit::Terminal, entered.message);
        }
        runner.ClosePort();
        return report.Finish();
    }
    report.SettingsMode(true);
    report.Step("settings mode");

    const std::string written = options.command == BatchCommand::Backup
                                    ? "nothing was read; " + file + " was not written"
                                    : "no write was sent";
    if (const int early = stop(); early != 0) {
        report.Stopped(early, written + "; telling the terminal to quit");
    } else if (options.command == BatchCommand::Backup) {
        report.Step("reading the terminal's settings");
        const StepResult saved = runner.SaveToFile(file, report);
        if (saved.ok()) {
            report.Step("saved the terminal's settings to " + file);
            checkReadBack(file, report);
        } else {
            report.Failed(exitFor(saved.status), saved.message);
        }
        if (const int signal = stop(); signal != 0) {
            report.Stopped(signal, std::string(saved.ok() ? "the backup was written whole"
                                                          : "no backup was written") +
                                       "; telling the terminal to quit");
        }
    } else {
        report.Step("reading the terminal's settings to compare with " + file);
        std::vector<WriteRequest> writes;
        std::vector<SkippedDifference> skipped;
        const StepResult loaded = runner.LoadFromFile(file, writes, skipped, report);
        if (!loaded.ok()) {
            report.Failed(exitFor(loaded.status), loaded.message);
        } else {
            report.DifferencesSkipped(skipped);
            report.WritesPlanned(writes);
            const std::vector<WriteView> views = runner.WriteViews();
            for (std::size_t i = 0; i < writes.size(); ++i) {
                const WriteRequest& write = writes[i];
                if (const int signal = stop(); signal != 0) {
                    // The write on the line has had its answer; the rest is not sent.
                    report.Stopped(signal,
                                   "the remaining writes are not sent; telling the "
                                   "terminal to quit");
                    report.WriteDone(write, {WriteOutcome::NotSent, "stopped"});
                } else if (options.dryRun) {
                    report.WriteListed(write, i < views.size() ? &views[i] : nullptr);
                } else {
                    report.WriteDone(write, runner.Write(write, report));
                }
            }
        }
        if (const int signal = stop(); signal != 0 && !report.stopped()) {
            report.Stopped(signal, "telling the terminal to quit");
        }
    }

    // Once in settings mode the terminal is always told to leave it, whatever happened.
    const StepResult quit = runner.Quit(report);
    report.QuitDone(quit.ok());
    if (quit.ok()) {
        report.Step("left settings mode");
    } else {
        report.Failed(BatchExit::Terminal, quit.message);
    }
    runner.ClosePort();
    return report.Finish();
}
