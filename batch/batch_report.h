#pragma once

// A batch session with a terminal (backup or apply) and how it is reported.
//
// The session is always the same road: open the port, enter settings mode within the time-out,
// run the save or the load flow, send the writes one by one (apply), leave settings mode with
// "quit" once it was entered, close the port. BatchRunner does each step with the program's
// own machinery; RunBatchSession walks the road and decides, and BatchReport tells the
// technician: one progress line per step and per write on standard error (with a bar when that
// is a terminal), the writes of a dry run or (instead) the --json summary on standard output, the
// communication log in the --log file only.
//
// Exit status: 0 all done; 1 the port could not be opened, the terminal did not enter settings
// mode, or did not answer a readout or the quit; 2 a usage or file error; 3 one or more writes
// were answered ERROR, timed out or could not be sent; 4 every write was confirmed (or, in a
// dry run, listed) but some differences between the file and the terminal are not written
// (hidden by the work mode, on a page the terminal does not use, a value that cannot be sent,
// a parameter the terminal does not list). Only the terminal's "OK" makes a write done. The
// status names the first trouble of the run: a quit left unanswered after a failed write
// still gives 3; 4 only when nothing else went wrong.
//
// Threads: everything here runs on the thread that calls RunBatchSession; the runner calls
// BatchEvents on that thread too, from inside its steps.

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command_line.h"
#include "batch/show_diff.h"
#include "files/config_history.h"
#include "model/form_binding.h"

// 4: done, but not whole: apply confirmed every write yet left differences it does not write,
// or backup wrote its file but reading it back does not give every parameter the terminal
// listed. 5: the program's own files (skin, message catalogue) are missing or damaged. A stop
// signal ends the run with 128 + its number (ExitStatusForSignal) once the terminal was told
// to quit.
enum class BatchExit : int {
    DONE = 0,
    TERMINAL = 1,
    USAGE = 2,
    WRITES = 3,
    // apply: differences not written; backup: the file does not read back whole.
    SKIPPED = 4,
    BACKUP_INCOMPLETE = 4,
    PROGRAM = 5
};

// How a step ended.
enum class StepStatus {
    DONE,
    // The device could not be opened (no such device, permission, busy).
    PORT_FAILED,
    // The handshake ran out of time without settings mode.
    NO_SETTINGS_MODE,
    // The terminal did not answer a readout or the quit in time.
    NO_ANSWER,
    // A configuration file could not be read or written.
    FILE_ERROR,
};

struct StepResult {
    StepStatus status = StepStatus::DONE;
    // For anything but Done: what happened, in words for the technician.
    std::string message;

    [[nodiscard]] bool Ok() const { return status == StepStatus::DONE; }
};

enum class WriteOutcome {
    // Answered "OK": with LATE_OK the only outcomes that count as written.
    OK,
    // Answered "ERROR".
    ERROR,
    // Answered "OK" or "ERROR" only after the write's wait had run out, while the program still
    // waited for it before sending anything else. A late "OK" is a write the terminal took.
    LATE_OK,
    LATE_ERROR,
    // No answer within the write's wait, nor within the late wait after it.
    TIMEOUT,
    // Not sent: the value cannot be sent, or the port was closed.
    NOT_SENT,
    // The port went away before the answer: whether the terminal took it is not known.
    PORT_LOST,
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::NOT_SENT;
    // Optional detail for the line, e.g. why it was not sent.
    std::string detail;
};

// A difference between the file and the terminal that apply does not write, and why.
struct SkippedDifference {
    std::string key;
    // The file's value.
    std::string value;
    // In words for the technician: "hidden by the work mode TRNS".
    std::string reason;
    // The user asked for this value by key (set KEY=VALUE, a manifest's override): not writing
    // it fails the terminal instead of passing as a routine difference.
    bool asked = false;

    friend bool operator==(const SkippedDifference&, const SkippedDifference&) = default;
};

// A planned write as the window's review shows it: the field's page and label, the terminal's
// value and the new one (drop-down values as their item texts, non-printables escaped), and
// whether it follows from another field's selection.
struct WriteView {
    std::string page;
    std::string label;
    std::string terminalValue;
    std::string newValue;
    bool derived = false;
};

struct PortSettings {
    std::string device;
    int baud = BATCH_DEFAULT_BAUD;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
};

// What a runner hands back while it works.
class BatchEvents {
public:
    virtual ~BatchEvents() = default;
    // Bytes for the communication log, as the log pane would show them (commands sent, chunks
    // received, the program's log lines). Kept only when --log names a file.
    virtual void CommunicationLog(std::string_view text) = 0;
    // A progress note of the step under way ("waiting for the terminal's answer").
    virtual void Note(std::string_view text) = 0;
    // What the window would show in a warning box, in one line: the port did not take all of
    // the line settings, say. The step goes on.
    virtual void Warning(std::string_view text) { (void)text; }
};

// The program's own machinery, driven without a window on screen. Each call runs one step to
// its end and returns how it ended; none shows a box or waits for a user.
class BatchRunner {
public:
    virtual ~BatchRunner() = default;
    virtual StepResult OpenPort(const PortSettings& port, BatchEvents& events) = 0;
    // Sends the boot key (or "+++" with `login`) until settings mode or `timeout`.
    virtual StepResult EnterSettingsMode(bool login, std::chrono::milliseconds timeout,
                                         BatchEvents& events) = 0;
    // The save flow: a fresh readout written to `path` in the file format.
    virtual StepResult SaveToFile(const std::string& path, BatchEvents& events) = 0;
    // The load flow up to the gather: the file into the form, the terminal's readout, and the
    // writes that differ, in the order the window would queue them, into `writes`. Sends no
    // write. Every difference the gather does not write (a hidden field, a value that cannot
    // be sent, a parameter the terminal does not list) goes into `skipped` with its reason:
    // the file asked for it and the terminal does not hold it, so it must not pass as done.
    virtual StepResult LoadFromFile(const std::string& path, std::vector<WriteRequest>& writes,
                                    std::vector<SkippedDifference>& skipped,
                                    BatchEvents& events) = 0;
    // One write, to its "OK", "ERROR" or time-out; an "OK" makes the value the device value.
    virtual WriteResult Write(const WriteRequest& write, BatchEvents& events) = 0;
    // "quit": leaves settings mode.
    virtual StepResult Quit(BatchEvents& events) = 0;
    // Whether ReadBack reads the terminal; the session checks the writes only then.
    [[nodiscard]] virtual bool CanReadBack() const { return false; }
    // A fresh readout after the writes of an apply, kept in the history for `reason` (after a
    // write, or a restore); the listing as received into `listing`.
    virtual StepResult ReadBack(HistoryReason reason, std::string& listing, BatchEvents& events) {
        (void)reason;
        (void)listing;
        (void)events;
        return {StepStatus::NO_ANSWER, "this runner cannot read the terminal again"};
    }
    // The writes of the last LoadFromFile as the review shows them, in the same order; empty
    // when the runner cannot tell.
    [[nodiscard]] virtual std::vector<WriteView> WriteViews() const { return {}; }
    // The terminal's Device Type and its own unit parameters (UNIT_PARAMETER_KEYS) as its last
    // readout gave them, those it listed; empty when the runner cannot tell.
    [[nodiscard]] virtual std::map<std::string, std::string, std::less<>> IdentityValues() const {
        return {};
    }
    // signal: one signal query; Done with the terminal's answer after the echo in `answer`,
    // NoAnswer when none came or it was ERROR, PortFailed when the port is gone.
    virtual StepResult SignalQuery(std::string& answer, BatchEvents& events) {
        (void)answer;
        (void)events;
        return {StepStatus::NO_ANSWER, "the signal query is not available"};
    }
    // Waits `duration`, ending early once `stopped` holds.
    virtual void Wait(std::chrono::milliseconds duration, const std::function<bool()>& stopped,
                      BatchEvents& events);
    // Releases the port; called once after a successful OpenPort, whatever followed.
    virtual void ClosePort() = 0;
};

// Where the report goes.
struct BatchStreams {
    std::ostream& out;
    std::ostream& err;
    // Whether standard error is a terminal: then a progress bar follows the write lines.
    bool errIsTerminal = false;
    // Whether standard output is a terminal. On a terminal, values from files and from the
    // terminal show their control characters escaped (LineValue).
    bool outIsTerminal = false;
};

[[nodiscard]] std::string_view WriteOutcomeText(WriteOutcome outcome);
// Whether the terminal took the write: OK, late or not.
[[nodiscard]] bool IsWritten(WriteOutcome outcome);

class BatchReport : public BatchEvents {
public:
    BatchReport(const BatchOptions& options, const BatchStreams& streams);
    ~BatchReport() override;
    BatchReport(const BatchReport&) = delete;
    BatchReport& operator=(const BatchReport&) = delete;

    // Opens the --log file for appending (a regular file only, created readable by its owner
    // only); false with the reason in the error line otherwise.
    [[nodiscard]] bool OpenLog(std::string& reason);

    void CommunicationLog(std::string_view text) override;
    void Note(std::string_view text) override;
    // A line on standard error, and listed under "warnings" in the --json summary.
    void Warning(std::string_view text) override;

    void Step(std::string_view text);
    // A step failed: the line on standard error; the first failure decides the exit status.
    void Failed(BatchExit status, std::string_view text);
    void SettingsMode(bool entered) { settingsMode_ = entered; }
    void WritesPlanned(const std::vector<WriteRequest>& writes);
    // The differences the gather does not write: a line each, and exit status 4 unless
    // something worse happens; one asked for by key fails the terminal (status 3). True when
    // none was asked for.
    bool DifferencesSkipped(const std::vector<SkippedDifference>& skipped);
    // Dry run: the write is listed and not sent; with its view, the review's row comes first.
    void WriteListed(const WriteRequest& write, const WriteView* view = nullptr);
    void WriteDone(const WriteRequest& write, const WriteResult& result);
    void QuitDone(bool confirmed) { quitConfirmed_ = confirmed; }
    // The terminal's identity as the runner read it, for the summary.
    void Identity(std::map<std::string, std::string, std::less<>> values) {
        identity_ = std::move(values);
    }
    // That identity as the summary's "terminal" holds it; "null" when nothing was read.
    [[nodiscard]] std::string IdentityJson() const;
    // backup: the parameters the terminal listed (`listed` in all) of which these do not come
    // back when the file is read.
    void NotReadBack(const std::vector<std::string>& keys, std::size_t listed);
    // apply: compares the terminal's fresh readout after the writes (`listing`) with the
    // file's parameters; each parameter the terminal takes that it does not hold as the file
    // has it, and that is not already named as skipped or failed, gets a line, and exit status
    // 4 unless something worse happened.
    // `kept`: the unit's own values the apply left as the terminal has them.
    void CheckAfterWrites(const FileParameters& file, std::string_view listing,
                          const std::vector<std::string>& kept = {});
    [[nodiscard]] bool AnyWriteSent() const;
    // A stop signal arrived: the run ends with its status once the terminal has quit.
    void Stopped(int signal, std::string_view what);
    [[nodiscard]] bool Stopped() const { return stopSignal_ != 0; }

    // signal: one sample on standard output, a line of text or, with --json, an object.
    void SignalSample(std::string_view time, const StepResult& query, std::string_view answer);
    // signal: the samples taken and how many of them had no answer.
    [[nodiscard]] int SamplesMissed() const { return samplesMissed_; }

    // The closing lines and the --json summary; the exit status.
    [[nodiscard]] int Finish();

    [[nodiscard]] BatchExit Status() const { return status_.value_or(BatchExit::DONE); }

private:
    struct WriteRecord {
        WriteRequest request;
        std::optional<WriteResult> result;  // none: listed by a dry run
    };

    void Line(std::string_view text);
    // After a write to standard output: keeps the errno of the first one that failed.
    void NoteOutputError();
    void ClearBar();
    void DrawBar();

    const BatchOptions& options_;
    BatchStreams streams_;
    int log_ = -1;
    // The first write to the log that failed ends the log; the run goes on.
    bool logFailed_ = false;
    int stopSignal_ = 0;
    int outputError_ = 0;
    std::vector<std::string> notReadBack_;
    std::vector<std::string> warnings_;
    std::optional<BatchExit> status_;
    std::string firstFailure_;
    bool settingsMode_ = false;
    std::optional<bool> quitConfirmed_;
    std::size_t planned_ = 0;
    bool planKnown_ = false;
    std::vector<WriteRecord> writes_;
    std::vector<SkippedDifference> skipped_;
    // Parameters the readout after the writes does not show as the file has them: key, the
    // file's value, the terminal's.
    std::vector<std::array<std::string, 3>> notBroughtBack_;
    bool checkedAfterWrites_ = false;
    std::map<std::string, std::string, std::less<>> identity_;
    bool barShown_ = false;
    int samplesMissed_ = 0;
};

// Walks the session with `runner`, reporting into `report`; returns the exit status. The
// input file of apply and the folder of backup's output are checked before the port is opened,
// so a mistyped name costs no terminal session. `stopRequested` gives the stop signal that
// arrived (0: none); it is asked between the steps: the step under way ends within its own
// wait, no further write is sent, and the terminal is told to quit.
int RunBatchSession(const BatchOptions& options, BatchRunner& runner, BatchReport& report,
                    const std::function<int()>& stopRequested = {});
