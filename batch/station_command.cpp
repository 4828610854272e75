#include "batch/station_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "batch/command_line.h"
#include "batch/ledger_command.h"
#include "batch/manifest.h"
#include "batch/parallel_run.h"
#include "batch/show_diff.h"
#include "batch/station_ledger.h"
#include "batch/station_session.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

// The options of the station: those of backup and apply, handed on to every terminal's session,
// and its own (--out-dir, --base, --keep-readout, --ledger, --operator).
constexpr OptionSpec STATION_OPTIONS[] = {
    {"--baud", true},   {"--format", true},   {"--log", true},    {"--timeout", true},
    {"--port", true},   {"--out-dir", true},  {"--base", true},   {"--keep-readout", true},
    {"--ledger", true}, {"--operator", true}, {"--login", false}, {"--dry-run", false},
    {"--json", false},
};

struct StationArgs {
    std::string command;
    std::vector<std::string> ports;
    // The other options of backup and apply, as "--name" "value" or "--flag".
    std::vector<std::string> common;
    std::vector<std::string> positionals;
    std::string outDir;
    std::optional<std::string> base;
    std::string keepReadout;
    std::optional<std::string> ledger;
    std::optional<std::string> operatorName;
    bool json = false;
    std::string error;
};

StationArgs SplitArgs(const std::vector<std::string>& args) {
    StationArgs result;
    result.command = args.front();
    std::set<std::string, std::less<>> given;
    for (const CommandArg& arg : SplitCommandArgs(args, result.command, STATION_OPTIONS)) {
        if (!arg.isOption) {
            result.positionals.push_back(arg.text);
            continue;
        }
        if (arg.problem) {
            result.error = *arg.problem;
            return result;
        }
        const std::string& option = arg.text;
        const std::string& value = arg.value;
        if (option == "--login" || option == "--dry-run" || option == "--json") {
            result.json = result.json || option == "--json";
            result.common.push_back(option);
            continue;
        }
        if (option != "--port" && !given.insert(option).second) {
            result.error = option + " is given twice";
            return result;
        }
        if (option == "--port") {
            result.ports.push_back(value);
        } else if (option == "--out-dir") {
            result.outDir = value;
        } else if (option == "--base") {
            result.base = value;
        } else if (option == "--keep-readout") {
            result.keepReadout = value;
        } else if (option == "--ledger") {
            result.ledger = value;
        } else if (option == "--operator") {
            result.operatorName = value;
        } else {
            result.common.push_back(option);
            result.common.push_back(value);
        }
    }
    return result;
}

// The options checked by backup's or apply's own parser, for a session on `port`.
BatchParse CheckedOptions(const std::string& command, const std::string& port,
                          const std::vector<std::string>& common) {
    std::vector<std::string> args{command, "--port", port};
    args.insert(args.end(), common.begin(), common.end());
    // A stand-in file: the files of these commands are checked on their own.
    args.push_back("station.cfg");
    return ParseBatchCommandLine(args);
}

int UsageError(const BatchStreams& streams, const std::string& text) {
    streams.err << PROGRAM << text << '\n' << StationUsageText();
    streams.err.flush();
    return static_cast<int>(BatchExit::USAGE);
}

std::optional<std::string> FolderProblem(const std::string& folder) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return "the folder " + folder + " is not writable";
    }
    return std::nullopt;
}

// The options every terminal's child process gets: the common ones, a log file of its own.
std::vector<std::string> ChildOptions(const std::vector<std::string>& common,
                                      const std::string& name) {
    std::vector<std::string> options;
    for (std::size_t i = 0; i < common.size(); ++i) {
        if (common[i] == "--json") {
            continue;
        }
        options.push_back(common[i]);
        if (common[i] == "--log" && i + 1 < common.size()) {
            options.push_back(common[++i] + "." + name);
        }
    }
    options.emplace_back("--json");
    return options;
}

// Where a terminal's readout before the writes goes: FOLDER/NAME.before.cfg (and its
// NAME.applied.cfg beside it) the first time, then with the time of this run in the names, so
// that no earlier run's readouts are overwritten.
std::string UnusedReadoutName(const std::string& folder, const std::string& name,
                              const std::string& stamp) {
    const auto unused = [&](const std::string& base) {
        std::error_code error;
        return !std::filesystem::exists(base + ".before.cfg", error) &&
               !std::filesystem::exists(base + ".applied.cfg", error);
    };
    std::string base = folder + "/" + name;
    for (int n = 1; !unused(base); ++n) {
        base = folder + "/" + name + "." + stamp + (n == 1 ? "" : "-" + std::to_string(n));
    }
    return base + ".before.cfg";
}

// This run's time as it appears in the names of its files: 20270105T063000Z.
std::string FileStamp() {
    std::string text = UtcTimeText(std::chrono::system_clock::now()).substr(0, 19) + "Z";
    std::erase(text, '-');
    std::erase(text, ':');
    return text;
}

// The terminals' sessions with every one recorded in the ledger as it ends. The ledger is
// opened first: one that cannot be reached is status 2, and no terminal is touched.
int RunRecorded(const StationArgs& args, const std::vector<TerminalJob>& jobs,
                const BatchStreams& streams) {
    std::string problem;
    const std::unique_ptr<StationLedger> ledger = StationLedger::Open(
        {args.ledger.value_or(""), args.operatorName.value_or(""), args.command}, streams.err,
        problem);
    if (!ledger) {
        streams.err << PROGRAM << problem << '\n'
                    << PROGRAM << "no terminal was touched; the run needs its ledger\n";
        streams.err.flush();
        return static_cast<int>(BatchExit::USAGE);
    }
    return RunTerminalJobs(jobs, streams, args.json, {},
                           [&](const TerminalEnd& end) { ledger->Ended(end, streams.err); });
}

int RunSeveral(const StationArgs& args, const BatchStreams& streams) {
    const bool backup = args.command == "backup";
    if (backup && args.outDir.empty()) {
        return UsageError(streams, "backup of several terminals needs --out-dir DIR");
    }
    if (backup && !args.positionals.empty()) {
        return UsageError(streams,
                          "backup with --out-dir takes no file name: each terminal's "
                          "file is named after its port in DIR");
    }
    if (!backup && !args.outDir.empty()) {
        return UsageError(streams, "--out-dir belongs to backup and provision");
    }
    if (!backup && args.positionals.size() != 1) {
        return UsageError(streams, "apply needs one configuration file");
    }
    if (backup) {
        if (auto problem = FolderProblem(args.outDir)) {
            return UsageError(streams, "cannot write into " + args.outDir + ": " + *problem);
        }
    } else if (const ListingFile file = ReadListingFile(args.positionals.front());
               !file.parameters) {
        // Said once, not once per terminal.
        streams.err << PROGRAM << file.error << '\n';
        streams.err.flush();
        return static_cast<int>(BatchExit::USAGE);
    }
    std::vector<TerminalJob> jobs;
    for (const std::string& port : args.ports) {
        if (const BatchParse parsed = CheckedOptions(args.command, port, args.common);
            !parsed.error.empty()) {
            return UsageError(streams, parsed.error);
        }
        TerminalJob job;
        job.port = port;
        jobs.push_back(std::move(job));
    }
    if (auto problem = NameTerminals(jobs)) {
        return UsageError(streams, *problem);
    }
    for (TerminalJob& job : jobs) {
        job.args = {args.command, "--port", job.port};
        const std::vector<std::string> options = ChildOptions(args.common, job.name);
        job.args.insert(job.args.end(), options.begin(), options.end());
        if (backup) {
            job.readout = args.outDir + "/" + job.name + ".cfg";
            job.args.push_back(job.readout);
        } else {
            job.base = args.positionals.front();
            job.args.push_back("--");
            job.args.push_back(args.positionals.front());
        }
    }
    return RunRecorded(args, jobs, streams);
}

int RunProvision(const StationArgs& args, const BatchStreams& streams) {
    if (!args.ports.empty()) {
        return UsageError(streams, "provision takes its ports from the manifest, not --port");
    }
    if (args.positionals.size() != 1) {
        return UsageError(streams, "provision needs one manifest file (MANIFEST.csv)");
    }
    if (const BatchParse parsed = CheckedOptions("apply", "station", args.common);
        !parsed.error.empty()) {
        return UsageError(streams, parsed.error);
    }
    const std::string& path = args.positionals.front();
    const Manifest manifest = ReadManifest(path);
    if (!manifest.problems.empty()) {
        for (const std::string& problem : manifest.problems) {
            streams.err << PROGRAM << problem << '\n';
        }
        streams.err << PROGRAM << "no terminal was touched; correct the manifest and run again\n";
        streams.err.flush();
        return static_cast<int>(BatchExit::USAGE);
    }
    const std::string folder = args.outDir.empty() ? manifest.folder : args.outDir;
    if (auto problem = FolderProblem(folder)) {
        return UsageError(streams, "cannot keep the readouts in " + folder + ": " + *problem);
    }
    std::vector<TerminalJob> jobs;
    for (const ManifestRow& row : manifest.rows) {
        TerminalJob job;
        job.port = row.port;
        jobs.push_back(std::move(job));
    }
    if (auto problem = NameTerminals(jobs)) {
        return UsageError(streams, *problem);
    }
    const std::string stamp = FileStamp();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TerminalJob& job = jobs[i];
        const ManifestRow& row = manifest.rows[i];
        job.readout = UnusedReadoutName(folder, job.name, stamp);
        job.base = row.base;
        job.args = {"set", "--port", job.port};
        const std::vector<std::string> options = ChildOptions(args.common, job.name);
        job.args.insert(job.args.end(), options.begin(), options.end());
        job.args.insert(job.args.end(), {"--base", row.base, "--keep-readout", job.readout, "--"});
        for (const ParameterValue& value : row.values) {
            job.args.push_back(value.key + "=" + value.value);
        }
    }
    return RunRecorded(args, jobs, streams);
}

}  // namespace

bool IsStationCommandName(std::string_view name) {
    return name == "get" || name == "set" || name == "provision" || name == "ledger";
}

bool IsStationCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return false;
    }
    if (IsStationCommandName(args.front())) {
        return true;
    }
    if (args.front() != "backup" && args.front() != "apply") {
        return false;
    }
    std::size_t ports = 0;
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            return false;
        }
        ports += args[i] == "--port" || args[i].starts_with("--port=") ? 1 : 0;
        if (args[i] == "--out-dir" || args[i].starts_with("--out-dir=")) {
            return true;
        }
    }
    return ports > 1;
}

int RunStation(const std::vector<std::string>& args, const BatchStreams& streams,
               const BatchRunnerFactory& makeRunner) {
    if (args.front() == "ledger") {
        return RunLedgerCommand(args, streams);
    }
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            streams.out << StationUsageText();
            streams.out.flush();
            return 0;
        }
    }
    const StationArgs split = SplitArgs(args);
    if (!split.error.empty()) {
        return UsageError(streams, split.error);
    }
    if (split.command == "provision") {
        return RunProvision(split, streams);
    }
    if (split.command == "backup" || split.command == "apply") {
        return RunSeveral(split, streams);
    }
    // get and set: one terminal.
    if (split.ports.size() != 1) {
        return UsageError(streams, split.command + " works with one terminal: give one --port");
    }
    if (!split.outDir.empty()) {
        return UsageError(streams, "--out-dir belongs to backup and provision");
    }
    if (split.ledger || split.operatorName) {
        return UsageError(streams,
                          "--ledger and --operator belong to the station's runs (provision, and "
                          "apply and backup of several terminals)");
    }
    if (split.command == "get") {
        if (split.base || !split.keepReadout.empty()) {
            return UsageError(streams, "get takes no --base or --keep-readout");
        }
        if (split.json) {
            return UsageError(streams, "get prints \"key = value\" lines and takes no --json");
        }
        const BatchParse parsed = CheckedOptions("backup", split.ports.front(), split.common);
        if (!parsed.error.empty()) {
            return UsageError(streams, parsed.error);
        }
        return RunGet({parsed.options, split.positionals}, streams, makeRunner);
    }
    const BatchParse parsed = CheckedOptions("apply", split.ports.front(), split.common);
    if (!parsed.error.empty()) {
        return UsageError(streams, parsed.error);
    }
    SetRequest request{parsed.options, {}, split.base, split.keepReadout};
    for (const std::string& text : split.positionals) {
        const std::optional<ParameterValue> value = SplitParameterValue(text);
        if (!value) {
            return UsageError(streams, "\"" + text + "\" is not KEY=VALUE");
        }
        request.values.push_back(*value);
    }
    return RunSet(request, streams, makeRunner);
}

std::string StationUsageText() {
    return "provisioning station:\n"
           "  m3q27-config get --port PATH [options] [KEY...]   print \"key = value\" of the "
           "terminal\n"
           "  m3q27-config set --port PATH [options] [--base FILE] [--keep-readout FILE] "
           "KEY=VALUE...\n"
           "                                                   write these through the form rules\n"
           "  m3q27-config apply --port A --port B... [options] IN.cfg     every terminal at once\n"
           "  m3q27-config backup --port A --port B... [options] --out-dir DIR\n"
           "  m3q27-config provision [options] [--out-dir DIR] MANIFEST.csv\n"
           "                    one row per terminal: port, base .cfg, KEY=VALUE...; the "
           "readouts\n"
           "                    before the writes go to DIR (default: the manifest's folder)\n"
           "  station options: --ledger URL (an SQLite file or postgresql://...), --operator "
           "NAME\n" +
           LedgerUsageText() +
           "exit status of several terminals: the worst of theirs, in the order 2, 3, 1, 4, 0\n";
}
