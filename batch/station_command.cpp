#include "batch/station_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "batch/command_line.h"
#include "batch/ledger_command.h"
#include "batch/manifest.h"
#include "batch/parallel_run.h"
#include "batch/show_diff.h"
#include "batch/station_ledger.h"
#include "batch/station_session.h"
#include "model/parameter_table.h"
#include "serial/port_name.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

// The options of the station: those of backup and apply, handed on to every terminal's session,
// and its own (--out-dir, --base, --keep-readout, --ledger, --operator).
constexpr OptionSpec STATION_OPTIONS[] = {
    {"--baud", true},
    {"--format", true},
    {"--log", true},
    {"--timeout", true},
    {"--port", true},
    {"--out-dir", true},
    {"--base", true},
    {"--keep-readout", true},
    {"--login", false},
    {"--dry-run", false},
    {"--json", false},
    {"--jobs", true},
    {"--unit", true},
    {"--unit-manifest", true},
    {"--match-by-identity", false},
    {"--clone-identity", false},
    {"--ledger", true},
    {"--operator", true},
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
    // 0: the default of RunTerminalJobs.
    std::size_t jobs = 0;
    std::optional<std::string> unit;
    std::string unitManifest;
    bool matchByIdentity = false;
    bool cloneIdentity = false;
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
        if (option == "--match-by-identity") {
            result.matchByIdentity = true;
            continue;
        }
        if (option == "--clone-identity") {
            result.cloneIdentity = true;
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
        } else if (option == "--unit") {
            result.unit = value;
        } else if (option == "--unit-manifest") {
            result.unitManifest = value;
        } else if (option == "--jobs") {
            const bool digits = !value.empty() && value.size() <= 5 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            result.jobs = digits ? std::stoul(value) : 0;
            if (result.jobs == 0) {
                result.error = "--jobs \"" + value +
                               "\" is not a count; give the number of terminals at once, e.g. 16";
                return result;
            }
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
    // get is checked as backup, set and provision as apply: these are the kinds of session they
    // run in the end.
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
    // The word `struct` is needed here, because stat is also the name of the function called
    // below.
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    // Tells only how things stand now, to catch a wrong folder early; a later write can still fail
    // and has to be checked itself.
    if (::access(folder.c_str(), W_OK) != 0) {
        return "the folder " + folder + " is not writable";
    }
    return std::nullopt;
}

// Why `port` cannot be a terminal's port; nothing when it is there. Said for all of them before
// any terminal is touched.
std::optional<std::string> PortProblem(const std::string& port) {
    // A serial server is reached when its terminal's turn comes; its name must hold together.
    if (PortKindOf(port) != PortKind::LOCAL) {
        std::string error;
        if (!ParseNetworkPortName(port, &error)) {
            return "the port " + port + " is not a serial server's name: " + error;
        }
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(port.c_str(), &info) != 0) {
        return "the port " + port + " does not exist (" + std::strerror(errno) +
               "); is the adapter plugged in?";
    }
    if (!S_ISCHR(info.st_mode)) {
        return "the port " + port + " is not a serial device";
    }
    return std::nullopt;
}

int PortsProblems(const std::vector<TerminalJob>& jobs, const BatchStreams& streams) {
    bool bad = false;
    for (const TerminalJob& job : jobs) {
        if (auto problem = PortProblem(job.port)) {
            streams.err << PROGRAM << *problem << '\n';
            bad = true;
        }
    }
    if (!bad) {
        return 0;
    }
    streams.err << PROGRAM << "no terminal was touched; correct the ports and run again\n";
    streams.err.flush();
    return static_cast<int>(BatchExit::USAGE);
}

// Said once per run that applies one file to many units.
void SayUnitValuesKept(const BatchStreams& streams) {
    std::string names;
    for (const std::string_view key : UNIT_PARAMETER_KEYS) {
        names += (names.empty() ? "" : ", ") + std::string(key);
    }
    streams.err << PROGRAM << names
                << " belong to each unit: every terminal keeps its own unless a KEY=VALUE "
                   "gives it\n";
    streams.err.flush();
}

// The options every terminal's child process gets: the common ones, a log file of its own.
std::vector<std::string> ChildOptions(const std::vector<std::string>& common,
                                      const std::string& name) {
    // With {"--json", "--log", "run.log", "--login"} and the name A the result is {"--log",
    // "run.log.A", "--login", "--json"}. Without the added name all children would write to the
    // same log file.
    std::vector<std::string> options;
    for (std::size_t i = 0; i < common.size(); ++i) {
        if (common[i] == "--json") {
            continue;
        }
        options.push_back(common[i]);
        if (common[i] == "--log" && i + 1 < common.size()) {
            // The increment steps over the value, so the loop does not add the unchanged file name
            // after the changed one.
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
    return RunTerminalJobs(jobs, streams, args.json, {}, args.jobs,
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
    if (args.cloneIdentity) {
        return UsageError(streams,
                          "--clone-identity writes one unit's identity to another and works with "
                          "one terminal only; give one --port");
    }
    if (args.matchByIdentity || args.unit || !args.unitManifest.empty() || args.base ||
        !args.keepReadout.empty()) {
        return UsageError(streams,
                          "--match-by-identity, --unit, --unit-manifest, --base and "
                          "--keep-readout belong to provision and set");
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
    if (const int status = PortsProblems(jobs, streams); status != 0) {
        return status;
    }
    if (!backup) {
        SayUnitValuesKept(streams);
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
    if (!args.ports.empty() && !args.matchByIdentity) {
        return UsageError(streams,
                          "provision takes its ports from the manifest, not --port (with "
                          "--match-by-identity, --port adds ports to look for the units on)");
    }
    if (args.positionals.size() != 1) {
        return UsageError(streams, "provision needs one manifest file (MANIFEST.csv)");
    }
    if (args.cloneIdentity || args.unit || !args.unitManifest.empty() || args.base ||
        !args.keepReadout.empty()) {
        return UsageError(streams,
                          "provision takes each row's unit and base from the manifest; "
                          "--clone-identity, --unit, --unit-manifest, --base and "
                          "--keep-readout belong to one terminal");
    }
    if (const BatchParse parsed = CheckedOptions("apply", "station", args.common);
        !parsed.error.empty()) {
        return UsageError(streams, parsed.error);
    }
    const std::string& path = args.positionals.front();
    Manifest manifest = ReadManifest(path);
    for (const ManifestRow& row : manifest.rows) {
        const std::string where = path + " line " + std::to_string(row.line) + ": ";
        if (args.matchByIdentity && row.unit.empty()) {
            manifest.problems.push_back(where +
                                        "no modem-id; --match-by-identity matches each row to "
                                        "its port by the unit's Modem's ID number");
        } else if (!args.matchByIdentity && row.port.empty()) {
            manifest.problems.push_back(where +
                                        "no port; give --match-by-identity to find the "
                                        "unit " +
                                        LineValue(row.unit) + " on the manifest's ports");
        }
    }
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
    // By identity every port is looked at and runs the row of the unit it finds; else each
    // row is its port's.
    std::vector<TerminalJob> jobs;
    std::vector<const ManifestRow*> rows;
    for (const ManifestRow& row : manifest.rows) {
        if (!row.port.empty()) {
            jobs.push_back(TerminalJob{row.port, {}, {}, {}, {}});
            rows.push_back(args.matchByIdentity ? nullptr : &row);
        }
    }
    for (const std::string& port : args.ports) {
        jobs.push_back(TerminalJob{port, {}, {}, {}, {}});
        rows.push_back(nullptr);
    }
    if (auto problem = NameTerminals(jobs)) {
        return UsageError(streams, *problem);
    }
    if (const int status = PortsProblems(jobs, streams); status != 0) {
        return status;
    }
    SayUnitValuesKept(streams);
    const std::string stamp = FileStamp();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TerminalJob& job = jobs[i];
        const ManifestRow* row = rows[i];
        job.readout = UnusedReadoutName(folder, job.name, stamp);
        // Matched by identity, the child picks its row, and with it its base, itself.
        job.base = row != nullptr ? row->base : std::string();
        job.args = {"set", "--port", job.port};
        std::vector<std::string> common = args.common;
        if (row != nullptr && row->baud != 0) {
            for (std::size_t at = 0; at + 1 < common.size(); ++at) {
                if (common[at] == "--baud") {
                    common.erase(common.begin() + static_cast<std::ptrdiff_t>(at),
                                 common.begin() + static_cast<std::ptrdiff_t>(at) + 2);
                    break;
                }
            }
            common.insert(common.end(), {"--baud", std::to_string(row->baud)});
        }
        if (row != nullptr && row->login) {
            std::erase(common, "--login");
            if (*row->login) {
                common.emplace_back("--login");
            }
        }
        const std::vector<std::string> options = ChildOptions(common, job.name);
        job.args.insert(job.args.end(), options.begin(), options.end());
        job.args.insert(job.args.end(), {"--keep-readout", job.readout});
        if (row == nullptr) {
            job.args.insert(job.args.end(), {"--unit-manifest", path, "--"});
            continue;
        }
        if (!row->unit.empty()) {
            job.args.insert(job.args.end(), {"--unit", row->unit});
        }
        job.args.insert(job.args.end(), {"--base", row->base, "--"});
        for (const ParameterValue& value : row->values) {
            job.args.push_back(value.key + "=" + value.value);
        }
    }
    // Claims are this run's: one left by a run that was killed takes no row.
    const auto clearClaims = [&] {
        for (const ManifestRow& row : manifest.rows) {
            std::error_code ignored;
            std::filesystem::remove(RowClaimPath(folder, row.line), ignored);
        }
    };
    if (args.matchByIdentity) {
        clearClaims();
    }
    const int status = RunRecorded(args, jobs, streams);
    if (!args.matchByIdentity) {
        return status;
    }
    clearClaims();
    // A unit that is on none of the ports was not provisioned.
    int worst = status;
    for (const ManifestRow& row : manifest.rows) {
        bool found = false;
        for (const TerminalJob& job : jobs) {
            const ListingFile readout = ReadListingFile(job.readout);
            for (const auto& [key, value] : readout.parameters.value_or(FileParameters{})) {
                found = found || (key == "Modem'sID number" && value == row.unit);
            }
        }
        if (!found) {
            streams.err << PROGRAM << path << " line " << row.line << ": the unit "
                        << LineValue(row.unit) << " was found on none of the ports\n";
            worst = WorseStatus(worst, static_cast<int>(BatchExit::TERMINAL));
        }
    }
    streams.err.flush();
    return worst;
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
    // Looks at the arguments from left to right and stops at "--", after which everything is a
    // file name or a value.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        // The first hit decides. "backup --help --out-dir D" is not a station line; "backup
        // --out-dir D --help" is one, and RunStation then prints its own usage.
        if (args[i] == "--help" || args[i] == "-h") {
            return false;
        }
        // Both spellings count, so "apply --port A --port=B x.cfg" gives 2 and is a station line,
        // while a single port without --out-dir is not.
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
        if (split.base || !split.keepReadout.empty() || split.unit || !split.unitManifest.empty() ||
            split.cloneIdentity || split.matchByIdentity || split.jobs != 0) {
            return UsageError(streams, "get takes only the options of backup");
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
    if (split.cloneIdentity || split.matchByIdentity || split.jobs != 0) {
        return UsageError(streams,
                          "--clone-identity belongs to apply, --match-by-identity and "
                          "--jobs to several terminals");
    }
    SetRequest request{parsed.options,    {},         split.base,
                       split.keepReadout, split.unit, split.unitManifest};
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
           "[--unit ID]\n"
           "                   KEY=VALUE...                    write these through the form rules\n"
           "  m3q27-config apply --port A --port B... [options] [--jobs N] IN.cfg\n"
           "  m3q27-config backup --port A --port B... [options] [--jobs N] --out-dir DIR\n"
           "  m3q27-config provision [options] [--jobs N] [--match-by-identity] [--out-dir DIR]\n"
           "                   MANIFEST.csv\n"
           "                    one row per terminal: port, base .cfg, KEY=VALUE...; the "
           "readouts\n"
           "                    before the writes go to DIR (default: the manifest's folder)\n"
           "  --jobs N             at most N terminals at once (default: from the open-file "
           "limit)\n"
           "  --unit ID            write only to the unit with this Modem's ID number\n"
           "  --match-by-identity  give each manifest row to the port its unit (modem-id) is on\n"
           "a base file never writes a unit's own values (Modem's ID number, phone number, LoRa "
           "ID...)\n"
           "  station options: --ledger URL (an SQLite file or postgresql://...), --operator "
           "NAME\n" +
           LedgerUsageText() +
           "exit status of several terminals: the worst of theirs, in the order 2, 3, 1, 4, 0\n";
}
