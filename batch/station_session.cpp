#include "batch/station_session.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "batch/show_diff.h"
#include "files/config_file.h"
#include "model/readout_parse.h"
#include "platform/stop_signals.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

// A folder of this run's own, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/m3q27-config-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] bool Ok() const { return !path_.empty(); }
    [[nodiscard]] std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The runner of set: its load first reads the terminal, then loads the listing with the values.
class ReadoutFirstRunner final : public BatchRunner {
public:
    // `reached` is set once the terminal was read.
    ReadoutFirstRunner(BatchRunner& inner, const SetRequest& request, std::string readout,
                       bool& reached)
        : inner_(inner), request_(request), readout_(std::move(readout)), reached_(reached) {}

    StepResult OpenPort(const PortSettings& port, BatchEvents& events) override {
        return inner_.OpenPort(port, events);
    }
    StepResult EnterSettingsMode(bool login, std::chrono::milliseconds timeout,
                                 BatchEvents& events) override {
        return inner_.EnterSettingsMode(login, timeout, events);
    }
    StepResult SaveToFile(const std::string& path, BatchEvents& events) override {
        return inner_.SaveToFile(path, events);
    }
    StepResult LoadFromFile(const std::string& path, std::vector<WriteRequest>& writes,
                            std::vector<SkippedDifference>& skipped, BatchEvents& events) override {
        StepResult read = inner_.SaveToFile(readout_, events);
        if (!read.Ok()) {
            return read;
        }
        reached_ = true;
        if (!request_.keepReadout.empty()) {
            events.Note("kept the terminal's settings before the writes in " + readout_);
        }
        const std::string& source = request_.base ? *request_.base : readout_;
        std::string reason;
        const std::optional<std::string> listing = ReadConfigurationFile(source, &reason);
        if (!listing) {
            return {StepStatus::FILE_ERROR, "cannot read " + source + ": " + reason};
        }
        const FileResult written =
            writeConfigurationFile(path, ListingWithValues(*listing, request_.values));
        if (!written.ok) {
            return {StepStatus::FILE_ERROR, "cannot write " + path + ": " + written.reason};
        }
        return inner_.LoadFromFile(path, writes, skipped, events);
    }
    WriteResult Write(const WriteRequest& write, BatchEvents& events) override {
        return inner_.Write(write, events);
    }
    StepResult Quit(BatchEvents& events) override { return inner_.Quit(events); }
    void ClosePort() override { inner_.ClosePort(); }

private:
    BatchRunner& inner_;
    const SetRequest& request_;
    std::string readout_;
    bool& reached_;
};

// Runs `options` on the program's runner; 2 with the reason when there is none.
int RunSession(const BatchOptions& options, const BatchStreams& streams,
               const BatchRunnerFactory& makeRunner,
               const std::function<int(BatchRunner&, BatchReport&)>& walk) {
    BatchReport report(options, streams);
    if (!makeRunner) {
        report.Failed(BatchExit::USAGE, "talking to a terminal is not available in this build");
        return report.Finish();
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string problem;
    std::unique_ptr<BatchRunner> runner = makeRunner(options, problem);
    if (!runner) {
        report.Failed(BatchExit::PROGRAM, problem.empty()
                                              ? "the program could not be set up for the terminal"
                                              : problem);
        return report.Finish();
    }
    return walk(*runner, report);
}

int Failed(const BatchStreams& streams, const std::string& text) {
    streams.err << PROGRAM << text << '\n';
    streams.err.flush();
    return static_cast<int>(BatchExit::USAGE);
}

}  // namespace

int RunGet(const GetRequest& request, const BatchStreams& streams,
           const BatchRunnerFactory& makeRunner) {
    for (const std::string& key : request.keys) {
        if (auto problem = UnknownKeyProblem(key)) {
            return Failed(streams, *problem);
        }
    }
    const ScratchFolder scratch;
    if (!scratch.Ok()) {
        return Failed(streams, "cannot make a temporary folder (is TMPDIR writable?)");
    }
    BatchOptions options = request.options;
    options.command = BatchCommand::BACKUP;
    options.json = false;
    options.files = {scratch.File("readout.cfg")};
    const int status =
        RunSession(options, streams, makeRunner, [&](BatchRunner& runner, BatchReport& report) {
            return RunBatchSession(options, runner, report, StopSignal);
        });
    if (status != 0) {
        return status;
    }
    const ListingFile listing = ReadListingFile(options.files.front());
    if (!listing.parameters) {
        return Failed(streams, listing.error);
    }
    int result = 0;
    const auto print = [&](const std::string& key, const std::string& value) {
        streams.out << key << " = " << LineValue(value, streams.outIsTerminal) << '\n';
    };
    if (request.keys.empty()) {
        for (const auto& [key, value] : *listing.parameters) {
            print(key, value);
        }
    }
    for (const std::string& key : request.keys) {
        bool found = false;
        for (const auto& [listed, value] : *listing.parameters) {
            if (listed == key) {
                print(key, value);
                found = true;
                break;
            }
        }
        if (!found) {
            streams.err << PROGRAM << key << ": not in the terminal's settings listing\n";
            result = static_cast<int>(BatchExit::SKIPPED);
        }
    }
    streams.out.flush();
    streams.err.flush();
    if (!streams.out) {
        return Failed(streams, "cannot write the output (disk full or pipe closed?)");
    }
    return result;
}

int RunSet(const SetRequest& request, const BatchStreams& streams,
           const BatchRunnerFactory& makeRunner) {
    if (request.values.empty()) {
        return Failed(streams, "set needs at least one KEY=VALUE");
    }
    for (std::size_t i = 0; i < request.values.size(); ++i) {
        if (auto problem = ParameterValueProblem(request.values[i])) {
            return Failed(streams, *problem);
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (request.values[j].key == request.values[i].key) {
                return Failed(streams, "\"" + request.values[i].key + "\" is given twice");
            }
        }
    }
    std::string seed = std::string(READOUT_START) + "\r\n";
    if (request.base) {
        const ListingFile base = ReadListingFile(*request.base);
        if (!base.parameters) {
            return Failed(streams, base.error);
        }
        seed = *ReadConfigurationFile(*request.base);
    }
    if (!request.keepReadout.empty()) {
        if (auto problem = ConfigurationPathProblem(request.keepReadout)) {
            return Failed(streams,
                          "cannot keep the readout in " + request.keepReadout + ": " + *problem);
        }
    }
    const ScratchFolder scratch;
    if (!scratch.Ok()) {
        return Failed(streams, "cannot make a temporary folder (is TMPDIR writable?)");
    }
    BatchOptions options = request.options;
    options.command = BatchCommand::APPLY;
    options.files = {scratch.File("load.cfg")};
    // Beside a kept readout the listing that was loaded is kept too: what the terminal was
    // brought to.
    if (const std::string before = ".before.cfg"; !request.keepReadout.empty()) {
        const std::string& kept = request.keepReadout;
        options.files = {
            (kept.ends_with(before) ? kept.substr(0, kept.size() - before.size()) : kept) +
            ".applied.cfg"};
    }
    // The session checks its file before the port is opened; the real one is made after the
    // readout.
    if (const FileResult seeded =
            writeConfigurationFile(options.files.front(), ListingWithValues(seed, request.values));
        !seeded.ok) {
        return Failed(streams, "cannot write a temporary file: " + seeded.reason);
    }
    const std::string readout =
        request.keepReadout.empty() ? scratch.File("readout.cfg") : request.keepReadout;

    // The summary names the command as typed.
    std::ostringstream json;
    const BatchStreams sessionStreams{options.json ? json : streams.out, streams.err,
                                      streams.errIsTerminal};
    bool reached = false;
    const int status = RunSession(options, sessionStreams, makeRunner,
                                  [&](BatchRunner& runner, BatchReport& report) {
                                      ReadoutFirstRunner first(runner, request, readout, reached);
                                      return RunBatchSession(options, first, report, StopSignal);
                                  });
    // A kept listing beside a readout that was never taken would claim that the terminal was
    // brought to it.
    if (!reached && !request.keepReadout.empty()) {
        std::error_code ignored;
        std::filesystem::remove(options.files.front(), ignored);
    }
    if (options.json) {
        std::string text = json.str();
        // The summary follows the writes a dry run lists, on a line of its own.
        const std::string applied = "{\"command\": \"apply\"";
        std::size_t at = 0;
        if (!text.starts_with(applied)) {
            at = text.find("\n" + applied);
            at = at == std::string::npos ? at : at + 1;
        }
        if (at != std::string::npos) {
            text.replace(at, applied.size(), "{\"command\": \"set\"");
        }
        streams.out << text;
        streams.out.flush();
    }
    return status;
}
