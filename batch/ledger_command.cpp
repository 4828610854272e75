#include "batch/ledger_command.h"

#include <set>

#include "batch/command_line.h"
#include "batch/show_diff.h"
#include "ledger/ledger.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

constexpr OptionSpec LEDGER_OPTIONS[] = {
    {"--terminal", true}, {"--since", true}, {"--ledger", true},
    {"--json", false},    {"--csv", false},  {"--help", false},
};

int Failed(const BatchStreams& streams, const std::string& text, bool usage) {
    streams.err << PROGRAM << text << '\n' << (usage ? LedgerUsageText() : "");
    streams.err.flush();
    return static_cast<int>(BatchExit::USAGE);
}

}  // namespace

int RunLedgerCommand(const std::vector<std::string>& args, const BatchStreams& streams) {
    LedgerFilter filter;
    std::string location;
    std::string format;
    std::set<std::string, std::less<>> given;
    for (const CommandArg& arg : SplitCommandArgs(args, "ledger", LEDGER_OPTIONS)) {
        if (!arg.isOption) {
            return Failed(streams, "ledger takes no file or other argument: " + arg.text, true);
        }
        if (arg.problem) {
            return Failed(streams, *arg.problem, true);
        }
        if (arg.text == "--help") {
            streams.out << LedgerUsageText();
            return WriteOutput(streams.out, "", streams.err) ? 0
                                                             : static_cast<int>(BatchExit::USAGE);
        }
        if (!given.insert(arg.text).second) {
            return Failed(streams, arg.text + " is given twice", true);
        }
        if (arg.text == "--terminal") {
            filter.terminal = arg.value;
        } else if (arg.text == "--since") {
            filter.since = arg.value;
            if (auto problem = LedgerTimeProblem(filter.since)) {
                return Failed(streams, *problem, false);
            }
        } else if (arg.text == "--ledger") {
            location = arg.value;
        } else {
            if (!format.empty()) {
                return Failed(streams, "give one of --json and --csv", true);
            }
            format = arg.text;
        }
    }
    const LedgerLocationParse parsed = ParseLedgerLocation(location);
    if (!parsed.location) {
        return Failed(streams, parsed.problem, false);
    }
    std::string problem;
    const std::unique_ptr<Ledger> ledger = Ledger::Open(*parsed.location, problem);
    if (!ledger) {
        return Failed(streams, problem, false);
    }
    if (const std::string note = ledger->SentFromSpoolNote(); !note.empty()) {
        streams.err << PROGRAM << note << '\n';
        streams.err.flush();
    }
    const std::vector<LedgerRecord> records = ledger->Records(filter, problem);
    if (!problem.empty()) {
        return Failed(streams, problem, false);
    }
    const std::string text = format == "--json"  ? LedgerJsonLines(records)
                             : format == "--csv" ? LedgerCsv(records)
                                                 : LedgerTable(records);
    return WriteOutput(streams.out, text, streams.err) ? 0 : static_cast<int>(BatchExit::USAGE);
}

std::string LedgerUsageText() {
    return "  m3q27-config ledger [--terminal ID] [--since TIME] [--json|--csv] [--ledger URL]\n"
           "                    the station's record of every terminal; TIME in UTC, "
           "2027-01-05T06:30\n";
}
