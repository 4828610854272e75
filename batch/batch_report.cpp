#include "batch/batch_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "batch/json_text.h"
#include "batch/show_diff.h"
#include "dialogue/signal_quality.h"
#include "files/config_file.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "platform/stop_signals.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";
constexpr std::size_t BAR_WIDTH = 30;

// The flag belongs to the stream the text goes to, not to the write: the same value may be escaped
// for one stream and left as it is for the other.
std::string WriteText(const WriteRequest& write, bool forTerminal) {
    return write.key + " = " + LineValue(write.value, forTerminal);
}

// Gives a folder that stat and access can take: "b.cfg" gives ".", "/b.cfg" gives "/" (cutting at
// the slash would leave an empty name), and "cfg/b.cfg" gives "cfg".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why backup could not write `path` at the end of the session, found before it starts.
std::optional<std::string> OutputProblem(const std::string& path) {
    if (const auto problem = ConfigurationPathProblem(path)) {
        return "cannot write " + path + ": " + *problem;
    }
    if (const auto problem = ForeignLinkProblem(path)) {
        return "cannot write " + path + ": " + *problem;
    }
    struct stat info {};
    // A target that does not exist yet is fine, so a failed stat falls through to the folder
    // checks; only something already there that is not a regular file is refused.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return "cannot write " + path + ": " +
               (S_ISDIR(info.st_mode) ? "the path is a folder, not a file"
                                      : "the path is not a regular file");
    }
    const std::string folder = FolderOf(path);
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

// Maps a failed save or load to its status: only a file error is 2, everything else counts as
// trouble with the terminal, 1. The switch has no default, so a compiler can warn when a new
// StepStatus is not handled; the last return covers values outside the enumerators.
BatchExit ExitFor(StepStatus status) {
    switch (status) {
        case StepStatus::DONE:
            return BatchExit::DONE;
        case StepStatus::FILE_ERROR:
            return BatchExit::USAGE;
        case StepStatus::PORT_FAILED:
        case StepStatus::NO_SETTINGS_MODE:
        case StepStatus::NO_ANSWER:
            return BatchExit::TERMINAL;
    }
    return BatchExit::TERMINAL;
}

std::string_view JsonOutcome(const std::optional<WriteResult>& result) {
    if (!result) {
        return "listed";
    }
    switch (result->outcome) {
        case WriteOutcome::OK:
            return "ok";
        case WriteOutcome::ERROR:
            return "error";
        case WriteOutcome::LATE_OK:
            return "late_ok";
        case WriteOutcome::LATE_ERROR:
            return "late_error";
        case WriteOutcome::TIMEOUT:
            return "timeout";
        case WriteOutcome::NOT_SENT:
            return "not sent";
        case WriteOutcome::PORT_LOST:
            return "port lost";
    }
    return "not sent";
}

// A backup is only as good as what a load takes from it: the file is read back with the very
// parse that show and apply use, and every parameter the terminal listed must come back.
void CheckReadBack(const std::string& file, BatchReport& report) {
    const ListingFile back = ReadListingFile(file);
    if (!back.parameters) {
        report.Failed(BatchExit::BACKUP_INCOMPLETE,
                      "the backup " + file + " does not read back: " + back.error);
        return;
    }
    // The parameters that came back and the missing ones together make up the number listed. With
    // 118 read back and 2 missing, the report says 2 of the 120; with none missing, the count of
    // those read back is the whole.
    const std::vector<std::string> missing = ParametersNotReadBack(file, *back.parameters);
    if (missing.empty()) {
        report.Step("read back all " + std::to_string(back.parameters->size()) +
                    " parameters from " + file);
        return;
    }
    report.NotReadBack(missing, back.parameters->size() + missing.size());
}

// The lines of the configuration file `path` whose value is too long for the load to take,
// each with its line number.
std::vector<SkippedDifference> LinesNotLoaded(const std::string& path) {
    std::vector<SkippedDifference> lines;
    const std::optional<std::string> text = ReadConfigurationFile(path);
    if (!text) {
        return lines;
    }
    for (const LongValue& line : LongValues(MakeTerminalParameterTable(), *text)) {
        const std::string_view before = std::string_view(*text).substr(0, line.offset);
        const auto number = 1 + std::count(before.begin(), before.end(), '\n');
        lines.push_back({line.key, line.value,
                         "line " + std::to_string(number) + " of " + path + ": the value has " +
                             std::to_string(line.value.size()) +
                             " characters; a load takes at most " +
                             std::to_string(READOUT_VALUE_MAX) + ", so it is not written"});
    }
    return lines;
}

}  // namespace

std::string_view WriteOutcomeText(WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::OK:
            return "OK";
        case WriteOutcome::ERROR:
            return "ERROR";
        case WriteOutcome::LATE_OK:
            return "answered late: OK";
        case WriteOutcome::LATE_ERROR:
            return "answered late: ERROR";
        case WriteOutcome::TIMEOUT:
            return "no answer (timed out)";
        case WriteOutcome::NOT_SENT:
            return "not sent";
        case WriteOutcome::PORT_LOST:
            return "port lost before the answer";
    }
    return "not sent";
}

bool IsWritten(WriteOutcome outcome) {
    return outcome == WriteOutcome::OK || outcome == WriteOutcome::LATE_OK;
}

// The options are held by reference and the streams struct holds references too, so the options
// and both streams must outlive the report.
BatchReport::BatchReport(const BatchOptions& options, const BatchStreams& streams)
    : options_(options), streams_(streams) {}

// Closes the log only when Finish has not done so, for instance when an exception ends the
// session; a failed close goes unreported here.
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
        // A duplicate of standard output gives the report a descriptor of its own, so closing the
        // log later leaves standard output open for the JSON summary. Close-on-exec keeps it out
        // of programs started from here.
        log_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (log_ < 0) {
            reason = "cannot write the log to standard output: " + FileErrorReason(errno);
            return false;
        }
        return true;
    }
    struct stat before {};
    // Must be asked before the open below, which may create the file. The answer decides whether a
    // refused log is removed again or was there before and has to stay.
    const bool existed = ::stat(options_.logFile.c_str(), &before) == 0;
    // Appended, so that a station's runs can share one log and none is lost.
    std::string why;
    const int fd = OpenRegularFileForAppend(options_.logFile, why);
    if (fd < 0) {
        reason = "cannot open the log file " + options_.logFile + ": " + why;
        return false;
    }
    // The log must not grow into the configuration file of the run.
    struct stat logFile {};
    struct stat configFile {};
    // Device and inode are compared instead of the names, so a link or another spelling of the
    // same path is caught too. For a backup to a new file given the same name as the log, the open
    // has just created that file: the two match, and the empty file is removed. A configuration
    // file that does not exist cannot be the log, so a failed stat passes.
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

// Without an open log the text is dropped. The first failed write sets logFailed_, which silences
// later calls, so the trouble is reported once while the session goes on; it gives status 2 unless
// an earlier failure already set one.
void BatchReport::CommunicationLog(std::string_view text) {
    if (log_ < 0 || logFailed_) {
        return;
    }
    if (!WriteAllTo(log_, text)) {
        logFailed_ = true;
        Failed(BatchExit::USAGE, "cannot write the log file " + options_.logFile + ": " +
                                     FileErrorReason(errno) +
                                     "; the log is incomplete from here on");
    }
}

// The summary goes through Failed, so it can become the "error" of the JSON. The keys follow as
// plain lines and are kept for "not_read_back".
void BatchReport::NotReadBack(const std::vector<std::string>& keys, std::size_t listed) {
    notReadBack_ = keys;
    Failed(BatchExit::BACKUP_INCOMPLETE,
           "the backup " + options_.files.at(0) + " does not read back whole: " +
               std::to_string(keys.size()) + " of the " + std::to_string(listed) +
               " parameters the terminal listed do not come back (noise before the listing, a "
               "value of 100 characters or more, or a line cut short); a load of this file "
               "would not restore them:");
    for (const std::string& key : keys) {
        Line("  " + key);
    }
}

bool BatchReport::AnyWriteSent() const {
    return std::any_of(writes_.begin(), writes_.end(), [](const WriteRecord& record) {
        return record.result && record.result->outcome != WriteOutcome::NOT_SENT;
    });
}

void BatchReport::CheckAfterWrites(const FileParameters& file, std::string_view listing,
                                   const std::vector<std::string>& kept) {
    checkedAfterWrites_ = true;
    ParameterTable table = MakeTerminalParameterTable();
    const KeySet listed = parseReadout(table, listing);
    if (listed.empty()) {
        Failed(BatchExit::TERMINAL,
               "the terminal's listing after the writes holds no parameter "
               "the program can read; what it now holds is not known");
        return;
    }
    std::set<std::string, std::less<>> named(kept.begin(), kept.end());
    for (const SkippedDifference& difference : skipped_) {
        named.insert(difference.key);
    }
    for (const WriteRecord& record : writes_) {
        if (record.result && record.result->outcome != WriteOutcome::OK) {
            named.insert(record.request.key);
        }
    }
    for (const auto& [key, value] : file) {
        const ParamSpec* row = table.findRow(key);
        // Only what the terminal takes: the rows without a command (its version, its type)
        // are the terminal's own.
        if (row == nullptr || row->command.empty() || !listed.contains(key) ||
            row->value == value || named.contains(key)) {
            continue;
        }
        notBroughtBack_.push_back({key, value, row->value});
    }
    if (notBroughtBack_.empty()) {
        Step("the terminal now holds the file's value in every parameter it takes" +
             std::string(skipped_.empty() ? "" : " but those not written (listed above)"));
        return;
    }
    Failed(BatchExit::SKIPPED, std::to_string(notBroughtBack_.size()) +
                                   (notBroughtBack_.size() == 1 ? " parameter" : " parameters") +
                                   " could not be brought to the file's value:");
    for (const auto& [key, value, held] : notBroughtBack_) {
        Line("not brought back: " + key + " = " + LineValue(value, streams_.errIsTerminal) +
             " (the terminal holds " + LineValue(held, streams_.errIsTerminal) + ")");
    }
}

// Only the first signal is kept and announced. The write loop relies on this: it calls here again
// for each write that remains after a stop, and the repeats print nothing.
void BatchReport::Stopped(int signal, std::string_view what) {
    if (stopSignal_ == 0) {
        stopSignal_ = signal;
        Line(std::string(PROGRAM) + "stopping on " + StopSignalName(signal) + ": " +
             std::string(what));
    }
}

void BatchReport::Note(std::string_view text) {
    Line(std::string(PROGRAM) + std::string(text));
}

void BatchReport::Warning(std::string_view text) {
    warnings_.emplace_back(text);
    Line(std::string(PROGRAM) + "warning: " + std::string(text));
}

void BatchReport::Step(std::string_view text) {
    Line(std::string(PROGRAM) + std::string(text));
}

// Each failure gets its line, but only the first sets the status and the error text. A quit that
// fails after a write answered ERROR is therefore shown, while the status stays 3.
void BatchReport::Failed(BatchExit status, std::string_view text) {
    Line(std::string(PROGRAM) + std::string(text));
    if (!status_) {
        status_ = status;
        firstFailure_ = text;
    }
}

// Has to come before the first WriteListed or WriteDone, which print planned_ as the total in
// "[1/12]" and let the bar measure itself against it.
void BatchReport::WritesPlanned(const std::vector<WriteRequest>& writes) {
    planned_ = writes.size();
    planKnown_ = true;
    // The first write may take seconds: the bar shows from the start what is to come.
    DrawBar();
    streams_.err.flush();
}

bool BatchReport::DifferencesSkipped(const std::vector<SkippedDifference>& skipped) {
    skipped_ = skipped;
    bool allRoutine = true;
    for (const SkippedDifference& difference : skipped_) {
        const std::string text = difference.key + " = " +
                                 LineValue(difference.value, streams_.errIsTerminal) + ": " +
                                 difference.reason;
        if (difference.asked) {
            Failed(BatchExit::WRITES, "cannot write " + text);
            allRoutine = false;
        } else {
            Line("not written: " + text);
        }
    }
    return allRoutine;
}

void BatchReport::WriteListed(const WriteRequest& write, const WriteView* view) {
    if (view != nullptr) {
        Line("review: " + view->page + " | " + view->label + " | " + view->terminalValue + " -> " +
             view->newValue + (view->derived ? " (follows from the I/O selection)" : ""));
    }
    writes_.push_back({write, std::nullopt});
    // With --json the listed writes are in the summary: standard output holds JSON only.
    if (!options_.json) {
        streams_.out << WriteText(write, streams_.outIsTerminal) << '\n';
        NoteOutputError();
    }
    Line("[" + std::to_string(writes_.size()) + "/" + std::to_string(planned_) + "] " +
         WriteText(write, streams_.errIsTerminal) + ": not sent (dry run)");
}

void BatchReport::WriteDone(const WriteRequest& write, const WriteResult& result) {
    writes_.push_back({write, result});
    std::string text = "[" + std::to_string(writes_.size()) + "/" + std::to_string(planned_) +
                       "] " + WriteText(write, streams_.errIsTerminal) + ": " +
                       std::string(WriteOutcomeText(result.outcome));
    if (!result.detail.empty()) {
        text += " (" + result.detail + ")";
    }
    Line(text);
    if (!IsWritten(result.outcome) && !status_) {
        status_ = BatchExit::WRITES;
        firstFailure_ = write.key + ": " + std::string(WriteOutcomeText(result.outcome));
    }
}

// Must follow directly after the output, before another call can change errno. The stream stays in
// its failed state, so the check for 0 keeps a later call from replacing the first error with an
// unrelated one.
void BatchReport::NoteOutputError() {
    if (!streams_.out && outputError_ == 0) {
        outputError_ = errno;
    }
}

// Removes the bar, prints the text where it stood and draws the bar again below, so the bar stays
// the last thing on the screen. Text for standard error that bypassed this would be appended to
// the bar.
void BatchReport::Line(std::string_view text) {
    ClearBar();
    streams_.err << text << '\n';
    DrawBar();
    streams_.err.flush();
}

void BatchReport::ClearBar() {
    if (barShown_) {
        // The carriage return goes back to the start of the line and the escape sequence erases
        // from there to its end, so a shorter text leaves no remains of the bar.
        streams_.err << "\r\033[K";
        barShown_ = false;
    }
}

void BatchReport::DrawBar() {
    // Besides keeping the bar off files and pipes, this guards the arithmetic below: no division
    // by zero, and with fewer writes done than planned, filled stays under BAR_WIDTH, so the
    // unsigned subtraction cannot wrap. After the last write no bar is drawn.
    if (!streams_.errIsTerminal || !planKnown_ || planned_ == 0 || writes_.size() >= planned_) {
        return;
    }
    // Multiplying before dividing keeps the fraction: 7 of 40 writes give 210 / 40 = 5 marks,
    // whereas 7 / 40 first would give 0 until the end.
    const std::size_t filled = BAR_WIDTH * writes_.size() / planned_;
    streams_.err << '[' << std::string(filled, '#') << std::string(BAR_WIDTH - filled, ' ') << "] "
                 << writes_.size() << '/' << planned_ << " writes";
    barShown_ = true;
}

std::string BatchReport::IdentityJson() const {
    return identity_.empty() ? std::string("null") : JsonIdentity(identity_, IsUnitParameter);
}

void BatchRunner::Wait(std::chrono::milliseconds duration, const std::function<bool()>& stopped,
                       BatchEvents& /*events*/) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stopped() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
    }
}

void BatchReport::SignalSample(std::string_view time, const StepResult& query,
                               std::string_view answer) {
    const SignalReading reading = ReadSignalAnswer(answer);
    const std::optional<int> dbm = reading.Dbm();
    std::string line;
    if (options_.json) {
        line = "{\"time\": " + JsonString(time);
        if (query.Ok() && reading.wellFormed) {
            line += ", \"rssi\": " + std::to_string(reading.rssi) +
                    ", \"dbm\": " + (dbm ? std::to_string(*dbm) : std::string("null")) +
                    ", \"ber\": " + std::to_string(reading.ber) + "}";
        } else {
            // Never a number taken from an answer of another form.
            line += ", \"rssi\": null, \"dbm\": null, \"ber\": null, ";
            line += query.Ok() ? JsonTextField("answer", reading.text) +
                                     ", \"error\": " + JsonString("unknown format")
                               : std::string("\"error\": ") + JsonString(query.message);
            line += "}";
        }
    } else {
        line = std::string(time) + "  ";
        if (query.Ok() && reading.wellFormed) {
            const SignalBand band = reading.Band();
            line += "rssi " + std::to_string(reading.rssi) + "  ber " +
                    std::to_string(reading.ber) + "  " + DbmText(reading);
            if (band != SignalBand::UNKNOWN) {
                line += band == SignalBand::GOOD   ? "  good"
                        : band == SignalBand::FAIR ? "  fair"
                                                   : "  poor";
            }
        } else if (query.Ok()) {
            line += "unknown format: " + LineValue(reading.text, true);
        } else {
            line += query.message;
        }
    }
    if (!query.Ok()) {
        ++samplesMissed_;
    }
    streams_.out << line << '\n';
    streams_.out.flush();
    NoteOutputError();
}

int BatchReport::Finish() {
    std::vector<const WriteRecord*> failed;
    for (const WriteRecord& record : writes_) {
        if (record.result && !IsWritten(record.result->outcome)) {
            failed.push_back(&record);
        }
    }
    if (!failed.empty()) {
        Line(std::string(PROGRAM) + std::to_string(failed.size()) + " of " +
             std::to_string(writes_.size()) + " writes failed:");
        for (const WriteRecord* record : failed) {
            Line("  " + WriteText(record->request, streams_.errIsTerminal) + " (" +
                 record->request.command +
                 "): " + std::string(WriteOutcomeText(record->result->outcome)));
        }
    } else if (!status_ && options_.command == BatchCommand::APPLY) {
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
            const auto late = std::count_if(writes_.begin(), writes_.end(), [](const auto& w) {
                return w.result && w.result->outcome == WriteOutcome::LATE_OK;
            });
            Step("all " + std::to_string(writes_.size()) + " writes confirmed by the terminal" +
                 (late == 0 ? std::string() : " (" + std::to_string(late) + " answered late)") +
                 skippedText);
        }
        if (!skipped_.empty()) {
            status_ = BatchExit::SKIPPED;
        }
    }

    if (stopSignal_ != 0) {
        Step(std::string("stopped on ") + StopSignalName(stopSignal_) +
             (settingsMode_ ? (quitConfirmed_.value_or(false)
                                   ? "; the terminal has left settings mode"
                                   : "; the terminal may still be in settings mode")
                            : "; the terminal was not in settings mode"));
    }
    int code = stopSignal_ != 0 ? ExitStatusForSignal(stopSignal_) : static_cast<int>(Status());
    if (options_.json && options_.command != BatchCommand::SIGNAL) {
        std::ostream& out = streams_.out;
        out << "{\"command\": " << JsonString(BatchCommandName(options_.command)) << ", "
            << JsonTextField("port", options_.port) << ", "
            << JsonTextField("file", options_.files.empty() ? "" : options_.files.front())
            << ", \"status\": " << code
            << ", \"settings_mode\": " << (settingsMode_ ? "true" : "false")
            << ", \"dry_run\": " << (options_.dryRun ? "true" : "false") << ", \"quit\": "
            << (!quitConfirmed_   ? "null"
                : *quitConfirmed_ ? "true"
                                  : "false")
            << ", \"error\": " << (firstFailure_.empty() ? "null" : JsonString(firstFailure_))
            << ", \"writes\": [";
        const char* separator = "\n  ";
        for (const WriteRecord& record : writes_) {
            out << separator << "{" << JsonTextField("key", record.request.key) << ", "
                << JsonTextField("command", record.request.command) << ", "
                << JsonTextField("value", record.request.value)
                << ", \"outcome\": " << JsonString(JsonOutcome(record.result)) << "}";
            separator = ",\n  ";
        }
        out << (writes_.empty() ? "]" : "\n]") << ", \"skipped\": [";
        separator = "\n  ";
        for (const SkippedDifference& difference : skipped_) {
            out << separator << "{" << JsonTextField("key", difference.key) << ", "
                << JsonTextField("value", difference.value) << ", "
                << JsonTextField("reason", difference.reason) << "}";
            separator = ",\n  ";
        }
        out << (skipped_.empty() ? "]" : "\n]") << ", \"failed\": [";
        separator = "";
        for (const WriteRecord* record : failed) {
            out << separator << JsonString(record->request.key);
            separator = ", ";
        }
        out << "]";
        // Only when the terminal was read again after the writes.
        if (checkedAfterWrites_) {
            out << ", \"not_brought_back\": [";
            separator = "";
            for (const auto& [key, value, held] : notBroughtBack_) {
                out << separator << "{" << JsonTextField("key", key) << ", "
                    << JsonTextField("value", value) << ", " << JsonTextField("terminal", held)
                    << "}";
                separator = ", ";
            }
            out << "]";
        }
        if (!warnings_.empty()) {
            out << ", \"warnings\": [";
            separator = "";
            for (const std::string& warning : warnings_) {
                out << separator << JsonString(warning);
                separator = ", ";
            }
            out << "]";
        }
        if (options_.command == BatchCommand::BACKUP) {
            out << ", \"not_read_back\": [";
            separator = "";
            for (const std::string& key : notReadBack_) {
                out << separator << JsonString(key);
                separator = ", ";
            }
            out << "]";
        }
        out << ", \"terminal\": " << IdentityJson() << "}\n";
        NoteOutputError();
    }
    if (log_ >= 0) {
        const int fd = std::exchange(log_, -1);
        if (::close(fd) != 0 && !logFailed_) {
            logFailed_ = true;
            Failed(BatchExit::USAGE,
                   "cannot write the log file " + options_.logFile + ": " + FileErrorReason(errno));
            code = static_cast<int>(Status());
        }
    }
    ClearBar();
    if (!FinishOutput(streams_.out, streams_.err, outputError_) && stopSignal_ == 0) {
        code = static_cast<int>(BatchExit::USAGE);
    }
    streams_.err.flush();
    return code;
}

namespace {

// A file taken from another unit holds that unit's own values (its modem ID, phone number,
// LoRa ID): apply leaves the terminal's own in place unless --clone-identity asks for them.
// A file of the same unit (its Device Type and Modem's ID number) is its own backup and is
// applied whole. Returns the keys kept, which the check after the writes does not expect to
// hold the file's value.
std::vector<std::string> KeepUnitValues(const BatchOptions& options, const BatchRunner& runner,
                                        const std::string& file, std::vector<WriteRequest>& writes,
                                        std::vector<SkippedDifference>& skipped,
                                        BatchReport& report) {
    const auto terminal = runner.IdentityValues();
    if (options.cloneIdentity || terminal.empty()) {
        return {};
    }
    const ListingFile listing = ReadListingFile(file);
    const auto valueOf = [](const auto& values,
                            std::string_view key) -> std::optional<std::string> {
        for (const auto& [listed, value] : values) {
            if (listed == key) {
                return value;
            }
        }
        return std::nullopt;
    };
    const FileParameters none;
    const FileParameters& fileValues = listing.parameters ? *listing.parameters : none;
    const std::optional<std::string> fileId = valueOf(fileValues, "Modem'sID number");
    const std::optional<std::string> terminalId = valueOf(terminal, "Modem'sID number");
    if (fileId && terminalId && *fileId == *terminalId && !fileId->empty() &&
        valueOf(fileValues, "Device Type") == valueOf(terminal, "Device Type")) {
        return {};
    }
    std::vector<std::string> kept;
    const auto keep = [&](const std::string& key) {
        if (std::find(kept.begin(), kept.end(), key) == kept.end()) {
            kept.push_back(key);
        }
    };
    std::erase_if(writes, [&](const WriteRequest& write) {
        const bool unit = IsUnitParameter(write.key);
        if (unit) {
            keep(write.key);
        }
        return unit;
    });
    std::erase_if(skipped, [&](const SkippedDifference& difference) {
        const bool unit = IsUnitParameter(difference.key) && !difference.asked;
        if (unit) {
            keep(difference.key);
        }
        return unit;
    });
    if (kept.empty()) {
        return {};
    }
    std::string names;
    for (const std::string& key : kept) {
        names += (names.empty() ? "" : ", ") + key;
    }
    report.Step("the file is of another unit (Modem's ID number " +
                LineValue(fileId.value_or("not listed")) + ", this terminal's " +
                LineValue(terminalId.value_or("not listed")) + "): the terminal keeps its own " +
                names + "; give --clone-identity to write the file's");
    return kept;
}

// The local time with its offset from UTC, to the second: 2027-01-05T05:51:18+01:00.
std::string LocalTimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string stamp(text, length);
    if (stamp.size() >= 5) {
        stamp.insert(stamp.size() - 2, ":");
    }
    return stamp;
}

// signal: a sample per interval until --count or a stop signal. Ctrl-C is how a run without
// --count ends, so a stop here is no failure; a sample without an answer is.
void TakeSignalSamples(const BatchOptions& options, BatchRunner& runner, BatchReport& report,
                       const std::function<int()>& stop) {
    report.Step(options.count > 0 ? "taking " + std::to_string(options.count) + " signal samples"
                                  : "taking signal samples until Ctrl-C");
    int taken = 0;
    const auto stopped = [&] {
        const int signal = stop();
        if (signal != 0) {
            report.Step(std::string("stopped on ") + StopSignalName(signal) + " after " +
                        std::to_string(taken) + " samples; telling the terminal to quit");
        }
        return signal != 0;
    };
    while (options.count == 0 || taken < options.count) {
        const auto started = std::chrono::steady_clock::now();
        std::string answer;
        const StepResult query = runner.SignalQuery(answer, report);
        report.SignalSample(LocalTimeText(std::time(nullptr)), query, answer);
        ++taken;
        if (query.status == StepStatus::PORT_FAILED) {
            report.Failed(BatchExit::TERMINAL, query.message);
            return;
        }
        if (stopped()) {
            break;
        }
        if (options.count != 0 && taken >= options.count) {
            break;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        if (elapsed < options.interval) {
            runner.Wait(
                options.interval - elapsed, [&] { return stop() != 0; }, report);
        }
        if (stopped()) {
            break;
        }
    }
    if (report.SamplesMissed() > 0) {
        report.Failed(BatchExit::TERMINAL, std::to_string(report.SamplesMissed()) + " of " +
                                               std::to_string(taken) +
                                               " signal queries had no usable answer");
    }
}

}  // namespace

int RunBatchSession(const BatchOptions& options, BatchRunner& runner, BatchReport& report,
                    const std::function<int()>& stopRequested) {
    const auto stop = [&] { return stopRequested ? stopRequested() : 0; };
    const std::string file = options.files.empty() ? std::string() : options.files.front();
    // Lines of the file a load does not take: they are never written, and must not pass for
    // values the terminal already holds.
    std::vector<SkippedDifference> unloaded;
    if (options.command == BatchCommand::SIGNAL) {
        // Nothing to check before the port.
    } else if (options.command == BatchCommand::APPLY) {
        const ListingFile listing = ReadListingFile(file);
        if (!listing.parameters) {
            report.Failed(BatchExit::USAGE, listing.error);
            return report.Finish();
        }
        unloaded = LinesNotLoaded(file);
    } else if (const auto problem = OutputProblem(file)) {
        report.Failed(BatchExit::USAGE, *problem);
        return report.Finish();
    }
    if (std::string reason; !report.OpenLog(reason)) {
        report.Failed(BatchExit::USAGE, reason);
        return report.Finish();
    }
    if (const int signal = stop(); signal != 0) {
        report.Stopped(signal, "the port was not opened");
        return report.Finish();
    }

    const PortSettings port{options.port, options.baud, options.DataBits(), options.Parity(),
                            options.StopBits()};
    report.Step("opening " + options.port + " at " + std::to_string(options.baud) + " " +
                options.format);
    if (const StepResult opened = runner.OpenPort(port, report); !opened.Ok()) {
        report.Failed(BatchExit::TERMINAL, opened.message);
        return report.Finish();
    }

    report.Step(options.login ? "sending \"+++\" until the terminal enters settings mode"
                              : "sending the settings-mode key; power the terminal on or reset "
                                "it if it is already running (or use --login)");
    const StepResult entered = runner.EnterSettingsMode(options.login, options.timeout, report);
    if (!entered.Ok()) {
        if (const int signal = stop(); signal != 0) {
            report.Stopped(signal, "before settings mode; nothing was read or written");
        } else {
            report.Failed(BatchExit::TERMINAL, entered.message);
        }
        runner.ClosePort();
        return report.Finish();
    }
    report.SettingsMode(true);
    report.Step("settings mode");

    const std::string written = options.command == BatchCommand::BACKUP
                                    ? "nothing was read; " + file + " was not written"
                                    : "no write was sent";
    if (const int early = stop(); early != 0) {
        report.Stopped(early, written + "; telling the terminal to quit");
    } else if (options.command == BatchCommand::SIGNAL) {
        TakeSignalSamples(options, runner, report, stop);
    } else if (options.command == BatchCommand::BACKUP) {
        report.Step("reading the terminal's settings");
        const StepResult saved = runner.SaveToFile(file, report);
        if (saved.Ok()) {
            report.Step("saved the terminal's settings to " + file);
            CheckReadBack(file, report);
        } else {
            report.Failed(ExitFor(saved.status), saved.message);
        }
        if (const int signal = stop(); signal != 0) {
            report.Stopped(signal, std::string(saved.Ok() ? "the backup was written whole"
                                                          : "no backup was written") +
                                       "; telling the terminal to quit");
        }
    } else {
        report.Step("reading the terminal's settings to compare with " + file);
        std::vector<WriteRequest> writes;
        std::vector<SkippedDifference> skipped;
        std::vector<std::string> keptUnitValues;
        const StepResult loaded = runner.LoadFromFile(file, writes, skipped, report);
        if (!loaded.Ok()) {
            report.Failed(ExitFor(loaded.status), loaded.message);
        } else {
            keptUnitValues = KeepUnitValues(options, runner, file, writes, skipped, report);
            skipped.insert(skipped.begin(), unloaded.begin(), unloaded.end());
            if (!report.DifferencesSkipped(skipped)) {
                // The values asked for go together: none is sent while one of them cannot be.
                report.Step("no write was sent: every value asked for must be written");
                writes.clear();
            }
            report.WritesPlanned(writes);
            const std::vector<WriteView> views = runner.WriteViews();
            for (std::size_t i = 0; i < writes.size(); ++i) {
                const WriteRequest& write = writes[i];
                if (const int signal = stop(); signal != 0) {
                    // The write on the line has had its answer; the rest is not sent.
                    report.Stopped(signal,
                                   "the remaining writes are not sent; telling the "
                                   "terminal to quit");
                    report.WriteDone(write, {WriteOutcome::NOT_SENT, "stopped"});
                } else if (options.dryRun) {
                    report.WriteListed(write, i < views.size() ? &views[i] : nullptr);
                } else {
                    report.WriteDone(write, runner.Write(write, report));
                }
            }
        }
        if (const int signal = stop(); signal != 0 && !report.Stopped()) {
            report.Stopped(signal, "telling the terminal to quit");
        }
        // What the terminal holds after the writes, from its own listing: kept as the entry
        // after the write (or the restore), and compared with what was asked for.
        if (loaded.Ok() && !options.dryRun && !report.Stopped() && report.AnyWriteSent() &&
            runner.CanReadBack()) {
            const bool restore = !options.fromHistory.empty();
            report.Step(restore ? "reading the terminal's settings again to check the restore"
                                : "reading the terminal's settings again to check the writes");
            std::string back;
            const StepResult read = runner.ReadBack(
                restore ? HistoryReason::RESTORE : HistoryReason::AFTER_WRITE, back, report);
            const ListingFile wanted = ReadListingFile(file);
            if (!read.Ok()) {
                report.Failed(ExitFor(read.status), read.message);
            } else if (wanted.parameters) {
                report.CheckAfterWrites(*wanted.parameters, back, keptUnitValues);
            }
        }
    }

    report.Identity(runner.IdentityValues());
    // Once in settings mode the terminal is always told to leave it, whatever happened.
    const StepResult quit = runner.Quit(report);
    report.QuitDone(quit.Ok());
    if (quit.Ok()) {
        report.Step("left settings mode");
    } else {
        report.Failed(BatchExit::TERMINAL, quit.message);
    }
    runner.ClosePort();
    return report.Finish();
}
