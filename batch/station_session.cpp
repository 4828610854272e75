#include "batch/station_session.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "batch/json_text.h"
#include "batch/manifest.h"
#include "batch/show_diff.h"
#include "files/config_file.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "platform/stop_signals.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

// A folder of this run's own, removed with everything in it at the end.
class ScratchFolder {
public:
    // A failure throws nothing: `path_` stays empty and Ok() tells. Callers must ask Ok() before
    // File(), which would otherwise name a file in the root folder.
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as not set. mkdtemp writes the final name over the X's, so the
        // pattern has to be a string that can be changed.
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/m3q27-config-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            // With an error_code a file that cannot be removed is passed over instead of throwing
            // out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    // A copy would own the same folder, and the first of the two to end would remove it from under
    // the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] bool Ok() const { return !path_.empty(); }
    [[nodiscard]] std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The value `key` has in `values`, if it is there.
const std::string* ValueIn(const FileParameters& values, std::string_view key) {
    for (const auto& [listed, value] : values) {
        if (listed == key) {
            return &value;
        }
    }
    return nullptr;
}

bool IsAsked(const std::vector<ParameterValue>& values, std::string_view key) {
    return std::any_of(values.begin(), values.end(),
                       [&](const ParameterValue& given) { return given.key == key; });
}

// "Modem's ID number 13800000001 (M3Q27-L)", for the lines that name a unit.
std::string UnitText(const FileParameters& readout) {
    const std::string* id = ValueIn(readout, "Modem'sID number");
    const std::string* type = ValueIn(readout, "Device Type");
    return "Modem's ID number " + (id != nullptr ? "\"" + LineValue(*id) + "\"" : "not listed") +
           (type != nullptr ? " (" + LineValue(*type) + ")" : "");
}

// The runner of set: its load first reads the terminal, then loads the listing with the values.
class ReadoutFirstRunner final : public BatchRunner {
public:
    // `reached` is set once the terminal was read.
    ReadoutFirstRunner(BatchRunner& inner, SetRequest request, std::string readout, bool& reached)
        : inner_(inner),
          request_(std::move(request)),
          readout_(std::move(readout)),
          reached_(reached) {}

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
        const ListingFile terminal = ReadListingFile(readout_);
        if (!terminal.parameters) {
            return {StepStatus::FILE_ERROR, terminal.error};
        }
        if (StepResult unit = CheckUnit(*terminal.parameters, events); !unit.Ok()) {
            return unit;
        }
        const std::string& source = request_.base ? *request_.base : readout_;
        std::string reason;
        std::optional<std::string> listing = ReadConfigurationFile(source, &reason);
        if (!listing) {
            return {StepStatus::FILE_ERROR, "cannot read " + source + ": " + reason};
        }
        if (request_.base) {
            *listing = WithOwnUnitValues(std::move(*listing), *terminal.parameters, events);
        }
        const FileResult written =
            writeConfigurationFile(path, ListingWithValues(*listing, request_.values));
        if (!written.ok) {
            return {StepStatus::FILE_ERROR, "cannot write " + path + ": " + written.reason};
        }
        StepResult loaded = inner_.LoadFromFile(path, writes, skipped, events);
        // The unit's own values are written only when asked for, whatever the listing held.
        std::erase_if(writes, [&](const WriteRequest& write) {
            return IsUnitParameter(write.key) && !IsAsked(request_.values, write.key);
        });
        std::erase_if(skipped, [&](const SkippedDifference& difference) {
            return IsUnitParameter(difference.key) && !IsAsked(request_.values, difference.key);
        });
        for (SkippedDifference& difference : skipped) {
            difference.asked = IsAsked(request_.values, difference.key);
        }
        if (loaded.Ok()) {
            NoteValuesThatDidNotArrive(*terminal.parameters, writes, skipped);
        }
        return loaded;
    }
    WriteResult Write(const WriteRequest& write, BatchEvents& events) override {
        return inner_.Write(write, events);
    }
    [[nodiscard]] bool CanReadBack() const override { return inner_.CanReadBack(); }
    StepResult ReadBack(HistoryReason reason, std::string& listing, BatchEvents& events) override {
        return inner_.ReadBack(reason, listing, events);
    }
    StepResult Quit(BatchEvents& events) override { return inner_.Quit(events); }
    [[nodiscard]] std::vector<WriteView> WriteViews() const override { return inner_.WriteViews(); }
    [[nodiscard]] std::map<std::string, std::string, std::less<>> IdentityValues() const override {
        return inner_.IdentityValues();
    }
    void ClosePort() override { inner_.ClosePort(); }

private:
    // The unit behind the port against the one the request names: a row of the manifest is
    // meant for one unit, wherever it is plugged in.
    StepResult CheckUnit(const FileParameters& terminal, BatchEvents& events) {
        const std::string* id = ValueIn(terminal, "Modem'sID number");
        if (!request_.unitRows.empty()) {
            const Manifest manifest = ReadManifest(request_.unitRows);
            for (const ManifestRow& row : manifest.rows) {
                if (id != nullptr && !row.unit.empty() && row.unit == *id) {
                    if (StepResult claimed = ClaimRow(row, terminal); !claimed.Ok()) {
                        return claimed;
                    }
                    events.Note("the unit on " + request_.options.port + " is " +
                                UnitText(terminal) + ": " + request_.unitRows + " line " +
                                std::to_string(row.line));
                    request_.base = row.base;
                    request_.values = row.values;
                    return {};
                }
            }
            return {StepStatus::FILE_ERROR, "the unit on " + request_.options.port + ", " +
                                                UnitText(terminal) + ", has no row in " +
                                                request_.unitRows + "; nothing was written"};
        }
        if (request_.unit && (id == nullptr || *id != *request_.unit)) {
            return {StepStatus::FILE_ERROR, "the unit on " + request_.options.port + " is " +
                                                UnitText(terminal) + ", not Modem's ID number \"" +
                                                LineValue(*request_.unit) +
                                                "\" as asked; nothing was written"};
        }
        return {};
    }

    // A value asked for that is neither written, nor skipped with its reason, nor already the
    // terminal's did not reach the form at all: that must not pass as done either.
    void NoteValuesThatDidNotArrive(const FileParameters& terminal,
                                    const std::vector<WriteRequest>& writes,
                                    std::vector<SkippedDifference>& skipped) const {
        for (const ParameterValue& given : request_.values) {
            const auto sameKey = [&](const auto& item) { return item.key == given.key; };
            const std::string* held = ValueIn(terminal, given.key);
            if (std::none_of(writes.begin(), writes.end(), sameKey) &&
                std::none_of(skipped.begin(), skipped.end(), sameKey) &&
                (held == nullptr || *held != given.value)) {
                skipped.push_back({given.key, given.value,
                                   held == nullptr
                                       ? "the terminal's settings listing does not hold this "
                                         "parameter"
                                       : "the value did not reach the form: the listing loaded "
                                         "has no line for it where the load reads",
                                   true});
            }
        }
    }

    // Two units with one Modem's ID number (one was given the other's) must not both take the
    // row: the second to claim it writes nothing.
    StepResult ClaimRow(const ManifestRow& row, const FileParameters& terminal) const {
        if (request_.keepReadout.empty()) {
            return {};
        }
        const std::string folder =
            std::filesystem::path(request_.keepReadout).parent_path().string();
        const std::string claim = RowClaimPath(folder.empty() ? "." : folder, row.line);
        const int fd = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string& port = request_.options.port;
            const bool whole =
                ::write(fd, port.data(), port.size()) == static_cast<ssize_t>(port.size());
            ::close(fd);
            return whole ? StepResult{}
                         : StepResult{StepStatus::FILE_ERROR, "cannot write " + claim};
        }
        if (errno != EEXIST) {
            return {StepStatus::FILE_ERROR, "cannot claim " + request_.unitRows + " line " +
                                                std::to_string(row.line) + " in " + claim + ": " +
                                                std::strerror(errno)};
        }
        std::string other = ReadConfigurationFile(claim).value_or("another port");
        return {StepStatus::FILE_ERROR,
                "the unit on " + request_.options.port + ", " + UnitText(terminal) +
                    ", has the same identity as the unit on " + LineValue(other) + ", which took " +
                    request_.unitRows + " line " + std::to_string(row.line) +
                    ": two units share one Modem's ID number; nothing was written to this one"};
    }

    // `listing` (the base) with the terminal's own unit values in place of the base's, so that
    // the listing loaded (and kept as .applied.cfg) is what the terminal is brought to.
    std::string WithOwnUnitValues(std::string listing, const FileParameters& terminal,
                                  BatchEvents& events) {
        const std::optional<FileParameters> base = ReadListingFile(*request_.base).parameters;
        // The Device Type is the terminal's, never written: its pages are those it uses.
        std::vector<ParameterValue> own;
        if (const std::string* type = ValueIn(terminal, "Device Type")) {
            own.push_back({"Device Type", *type});
        }
        std::string kept;
        for (const std::string_view key : UNIT_PARAMETER_KEYS) {
            const std::string* value = ValueIn(terminal, key);
            if (value == nullptr || IsAsked(request_.values, key)) {
                continue;
            }
            own.push_back({std::string(key), *value});
            const std::string* baseValue = base ? ValueIn(*base, key) : nullptr;
            if (baseValue != nullptr && *baseValue != *value) {
                kept += (kept.empty() ? "" : ", ") + std::string(key);
            }
        }
        if (!kept.empty()) {
            events.Note("kept the terminal's own " + kept +
                        " (each unit's own, not the base file's)");
        }
        return ListingWithValues(std::move(listing), own);
    }

    BatchRunner& inner_;
    SetRequest request_;
    std::string readout_;
    bool& reached_;
};

// Runs `options` on the program's runner; 2 with the reason when there is none.
int RunSession(const BatchOptions& options, const BatchStreams& streams,
               const BatchRunnerFactory& makeRunner,
               const std::function<int(BatchRunner&, BatchReport&)>& walk) {
    // The report is made before the runner, so that a missing or failed runner is reported and
    // turned into an exit status in the same way as a failed session.
    BatchReport report(options, streams);
    if (!makeRunner) {
        report.Failed(BatchExit::USAGE, "talking to a terminal is not available in this build");
        return report.Finish();
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string problem;
    // Made after the platform variable is set, because Qt reads it when its application object is
    // built; "offscreen" lets that work without a display.
    std::unique_ptr<BatchRunner> runner = makeRunner(options, problem);
    if (!runner) {
        report.Failed(BatchExit::PROGRAM, problem.empty()
                                              ? "the program could not be set up for the terminal"
                                              : problem);
        return report.Finish();
    }
    // The runner is destroyed when this function returns, so `walk` must not keep the reference.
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
    // --json: one object, the parameters asked for (or all) by key, and those not listed.
    const bool json = request.options.json;
    std::string parameters;
    std::string missing;
    const auto print = [&](const std::string& key, const std::string& value) {
        if (json) {
            parameters +=
                (parameters.empty() ? "" : ", ") + JsonString(key) + ": " + JsonString(value);
        } else {
            streams.out << key << " = " << LineValue(value, streams.outIsTerminal) << '\n';
        }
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
            missing += (missing.empty() ? "" : ", ") + JsonString(key);
            result = static_cast<int>(BatchExit::SKIPPED);
        }
    }
    if (json) {
        streams.out << "{\"command\": \"get\", " << JsonTextField("port", options.port)
                    << ", \"status\": " << result << ", \"parameters\": {" << parameters
                    << "}, \"missing\": [" << missing << "]}\n";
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
    if (request.values.empty() && !request.base && request.unitRows.empty()) {
        return Failed(streams, "set needs at least one KEY=VALUE (or a --base file)");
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
    // The runner of set decides on the unit's own values itself (only those asked for).
    options.cloneIdentity = true;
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
