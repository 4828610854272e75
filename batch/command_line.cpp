#include "batch/command_line.h"

#include <array>
#include <charconv>
#include <optional>
#include <set>

#include "batch/find_command.h"
#include "batch/station_command.h"

namespace {

struct CommandName {
    std::string_view name;
    BatchCommand command;
};

constexpr std::array<CommandName, 9> COMMANDS{{
    {"backup", BatchCommand::BACKUP},
    {"apply", BatchCommand::APPLY},
    {"show", BatchCommand::SHOW},
    {"diff", BatchCommand::DIFF},
    {"history", BatchCommand::HISTORY},
    {"signal", BatchCommand::SIGNAL},
    {"help", BatchCommand::HELP},
    {"--help", BatchCommand::HELP},
    {"-h", BatchCommand::HELP},
}};

// Compares whole names with case kept, so neither "Backup" nor "back" finds a command.
std::optional<BatchCommand> CommandNamed(std::string_view name) {
    for (const auto& entry : COMMANDS) {
        if (entry.name == name) {
            return entry.command;
        }
    }
    return std::nullopt;
}

bool TalksToTerminal(BatchCommand command) {
    return command == BatchCommand::BACKUP || command == BatchCommand::APPLY ||
           command == BatchCommand::SIGNAL;
}

std::optional<int> ParseBaud(std::string_view text) {
    int baud = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "9600x" would otherwise pass as 9600. A number too big for int comes back as an error, while
    // "-5" is read as a number and falls to the range check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || baud <= 0 ||
        baud > BATCH_MAX_BAUD) {
        return std::nullopt;
    }
    return baud;
}

// A returned format has exactly three characters, which DataBits, Parity and StopBits in
// BatchOptions rely on when they index the string.
std::optional<std::string> ParseFormat(std::string_view text) {
    if (text.size() != 3) {
        return std::nullopt;
    }
    const char data = text[0];
    char parity = text[1];
    // Parity may be typed in lower case but is stored in upper case: "8n1" becomes "8N1".
    if (parity >= 'a' && parity <= 'z') {
        parity = static_cast<char>(parity - 'a' + 'A');
    }
    const char stop = text[2];
    if (data < '5' || data > '8' || std::string_view("NEOMS").find(parity) == std::string::npos ||
        (stop != '1' && stop != '2')) {
        return std::nullopt;
    }
    return std::string{data, parity, stop};
}

}  // namespace

// Seconds as a plain decimal number ("20", "2.5"); no signs, exponents or words.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text) {
    // Without a point, find gives npos and substr(0, npos) is the whole text, so "20" has no
    // fraction. A second point, as in "1.2.3", ends up in the fraction and fails the digit test.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digitsOnly = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Digits are required on both sides of a point, so ".5" and "5." are refused. Seven whole
    // digits at most keep the arithmetic below far from overflow; leading zeros count towards the
    // seven.
    if (whole.empty() || !digitsOnly(whole) || !digitsOnly(fraction) ||
        (point != std::string_view::npos && fraction.empty()) || whole.size() > 7) {
        return std::nullopt;
    }
    long long ms = 0;
    for (const char c : whole) {
        ms = ms * 10 + (c - '0');
    }
    ms *= 1000;
    // Tenths weigh 100 ms, hundredths 10 and thousandths 1; then scale reaches 0 and the loop
    // stops. "2.5" gives 2000 + 5 * 100 = 2500 ms.
    long long scale = 100;
    for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10) {
        ms += (fraction[i] - '0') * scale;
    }
    // Digits below a millisecond do not count towards the wait but do count against the
    // limit: 3600.0001 is past it.
    const bool beyondMilliseconds =
        fraction.size() > 3 && fraction.find_first_not_of('0', 3) != std::string_view::npos;
    const std::chrono::milliseconds timeout{ms};
    // The zero test comes after the cut to milliseconds, so "0.0004" is refused as well. At the
    // limit itself only zeros may follow the third decimal: "3600.0000" passes.
    if (timeout <= std::chrono::milliseconds{0} || timeout > BATCH_MAX_TIMEOUT ||
        (timeout == BATCH_MAX_TIMEOUT && beyondMilliseconds)) {
        return std::nullopt;
    }
    return timeout;
}

namespace {

// The options of backup, apply, show, diff and history; which command takes which is checked
// as they are read.
constexpr OptionSpec BATCH_OPTIONS[] = {
    {"--port", true},
    {"--baud", true},
    {"--format", true},
    {"--log", true},
    {"--timeout", true},
    {"--from-history", true},
    {"--terminal", true},
    {"--login", false},
    {"--dry-run", false},
    {"--json", false},
    {"--no-history-ok", false},
    {"--comment", true},
    {"--utc", false},
    {"--clone-identity", false},
    {"--count", true},
    {"--interval", true},
    {"--connect-timeout", true},
};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

// Gives the listed name, not the spelling the user typed: HELP is "help" even when "-h" was given.
std::string_view BatchCommandName(BatchCommand command) {
    for (const auto& entry : COMMANDS) {
        if (entry.command == command) {
            return entry.name;
        }
    }
    return "help";
}

bool IsBatchCommandLine(const std::vector<std::string>& args) {
    return !args.empty() && (CommandNamed(args.front()).has_value() ||
                             IsStationCommandName(args.front()) || IsFindCommandName(args.front()));
}

bool IsBatchCommandLine(int argc, const char* const* argv) {
    return argc > 1 && argv[1] != nullptr &&
           (CommandNamed(argv[1]).has_value() || IsStationCommandName(argv[1]) ||
            IsFindCommandName(argv[1]));
}

BatchParse ParseBatchCommandLine(const std::vector<std::string>& args) {
    BatchParse result;
    BatchOptions& options = result.options;
    const auto fail = [&](std::string error) {
        result.error = std::move(error);
        return result;
    };
    if (args.empty()) {
        return fail("no command given");
    }
    const auto command = CommandNamed(args.front());
    if (!command) {
        return fail("unknown command " + Quoted(args.front()) +
                    "; the commands are backup, apply, show and diff");
    }
    options.command = *command;
    if (options.command == BatchCommand::HELP) {
        if (args.size() > 1) {
            return fail(Quoted(args.front()) + " takes nothing after it");
        }
        return result;
    }
    const std::string name(BatchCommandName(options.command));
    // "show --help" asks for the usage, not for a file named so.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            options = BatchOptions{};
            return result;
        }
    }

    std::set<std::string, std::less<>> given;
    for (const CommandArg& arg : SplitCommandArgs(args, name, BATCH_OPTIONS)) {
        if (!arg.isOption) {
            options.files.push_back(arg.text);
            continue;
        }
        const std::string& option = arg.text;
        const std::string& value = arg.value;
        const bool terminalOption = option == "--port" || option == "--baud" ||
                                    option == "--format" || option == "--login" ||
                                    option == "--dry-run" || option == "--log" ||
                                    option == "--timeout" || option == "--connect-timeout";
        const bool historyOption =
            option == "--from-history" || option == "--terminal" || option == "--no-history-ok";
        if (historyOption) {
            if (option == "--terminal" ? options.command != BatchCommand::HISTORY &&
                                             options.command != BatchCommand::APPLY
                                       : options.command != BatchCommand::APPLY) {
                return fail(option + " belongs to " +
                            (option == "--terminal" ? "history and apply" : "apply"));
            }
        }
        if (!arg.known) {
            return fail(*arg.problem);
        }
        if ((option == "--comment" || option == "--utc") &&
            options.command != BatchCommand::HISTORY) {
            return fail(option + " belongs to history");
        }
        if ((option == "--count" || option == "--interval") &&
            options.command != BatchCommand::SIGNAL) {
            return fail(option + " belongs to signal");
        }
        if (terminalOption && !TalksToTerminal(options.command)) {
            return fail(name + " reads files only and takes no " + option);
        }
        if (option == "--clone-identity" && options.command != BatchCommand::APPLY) {
            return fail("--clone-identity belongs to apply");
        }
        if (option == "--dry-run" && options.command != BatchCommand::APPLY) {
            return fail("--dry-run belongs to apply; backup sends no writes");
        }
        if (!given.insert(option).second) {
            return fail(option + " is given twice; " + name +
                        " works with one terminal, run it once per port");
        }
        if (arg.problem) {
            return fail(*arg.problem);
        }

        if (option == "--port") {
            if (value.empty()) {
                return fail(
                    "--port needs a device path or a serial server, e.g. /dev/ttyUSB0 or "
                    "rfc2217://HOST:PORT");
            }
            options.port = value;
        } else if (option == "--baud") {
            const auto baud = ParseBaud(value);
            if (!baud) {
                return fail("--baud " + Quoted(value) +
                            " is not a baud rate; give a whole number " + "from 1 to " +
                            std::to_string(BATCH_MAX_BAUD) + ", e.g. 115200");
            }
            options.baud = *baud;
        } else if (option == "--format") {
            const auto format = ParseFormat(value);
            if (!format) {
                return fail("--format " + Quoted(value) +
                            " is not a character format; give data bits 5 to 8, parity N, E, O, "
                            "M or S, stop bits 1 or 2, e.g. 8N1");
            }
            options.format = *format;
        } else if (option == "--log") {
            if (value.empty()) {
                return fail("--log needs a file name");
            }
            options.logFile = value;
        } else if (option == "--connect-timeout") {
            const auto timeout = ParseTimeout(value);
            if (!timeout) {
                return fail("--connect-timeout " + Quoted(value) +
                            " is not a time; give seconds above 0 and up to 3600, e.g. 5 or 0.5");
            }
            options.connectTimeout = *timeout;
        } else if (option == "--timeout") {
            const auto timeout = ParseTimeout(value);
            if (!timeout) {
                return fail("--timeout " + Quoted(value) +
                            " is not a time; give seconds above 0 and up to 3600, e.g. 20 or 2.5");
            }
            options.timeout = *timeout;
        } else if (option == "--login") {
            options.login = true;
        } else if (option == "--dry-run") {
            options.dryRun = true;
        } else if (option == "--json") {
            options.json = true;
        } else if (option == "--from-history" || option == "--terminal") {
            if (value.empty()) {
                return fail(
                    option + " needs a value, e.g. " +
                    (option == "--terminal" ? "an ID from \"m3q27-config history\"" : "latest"));
            }
            (option == "--terminal" ? options.terminal : options.fromHistory) = value;
        } else if (option == "--no-history-ok") {
            options.noHistoryOk = true;
        } else if (option == "--comment") {
            if (value.empty()) {
                return fail("--comment needs an entry's ID from \"m3q27-config history\"");
            }
            options.commentId = value;
        } else if (option == "--utc") {
            options.utc = true;
        } else if (option == "--clone-identity") {
            options.cloneIdentity = true;
        } else if (option == "--count") {
            const auto count = ParseBaud(value);
            if (!count) {
                return fail("--count " + Quoted(value) +
                            " is not a number of samples; give a whole number above 0, or no "
                            "--count to sample until Ctrl-C");
            }
            options.count = *count;
        } else if (option == "--interval") {
            const auto interval = ParseTimeout(value);
            if (!interval || *interval < BATCH_MIN_INTERVAL) {
                return fail("--interval " + Quoted(value) +
                            " is not a time between samples; give seconds from 0.1 to 3600, "
                            "e.g. 1 or 0.5");
            }
            options.interval = *interval;
        }
    }

    // "--log -" is standard output, which then carries nothing else.
    if (options.logFile == "-" && (options.json || options.dryRun)) {
        return fail(std::string("--log - writes the log to standard output, where ") +
                    (options.json ? "--json" : "--dry-run") +
                    " writes too; give the log a file of its own");
    }
    if (TalksToTerminal(options.command) && options.port.empty()) {
        return fail(name + " needs the terminal's port: --port PATH, e.g. --port /dev/ttyUSB0");
    }
    if (!options.terminal.empty() && options.command == BatchCommand::APPLY &&
        options.fromHistory.empty()) {
        return fail("--terminal goes with --from-history: it picks that terminal's readouts");
    }
    // history --comment ID TEXT: the text is the one argument after the options.
    if (!options.commentId.empty()) {
        if (options.files.size() != 1) {
            return fail(
                "history --comment ID needs the comment as one argument (quoted), "
                "e.g. history --comment ID \"site A, before antenna change\"; \"\" "
                "removes it");
        }
        if (!options.terminal.empty() || options.json) {
            return fail("history --comment sets a comment and lists nothing; give it alone");
        }
        options.comment = options.files.front();
        options.files.clear();
        return result;
    }
    const bool noFile = options.command == BatchCommand::HISTORY ||
                        options.command == BatchCommand::SIGNAL || !options.fromHistory.empty();
    if (noFile && !options.files.empty()) {
        return fail(options.command != BatchCommand::APPLY
                        ? name + " takes no file"
                        : "apply takes IN.cfg or --from-history, not both");
    }
    const std::size_t wanted = noFile ? 0 : options.command == BatchCommand::DIFF ? 2 : 1;
    const char* what = options.command == BatchCommand::BACKUP ? "the file to write"
                       : options.command == BatchCommand::DIFF ? "two configuration files"
                                                               : "one configuration file";
    if (options.files.size() < wanted) {
        return fail(name + " needs " + what);
    }
    if (options.files.size() > wanted) {
        return fail(name + " takes " + what + ", not " + std::to_string(options.files.size()) +
                    " (" + Quoted(options.files[wanted]) + " is one too many)");
    }
    for (const std::string& file : options.files) {
        if (file.empty()) {
            return fail("an empty file name was given");
        }
    }
    return result;
}

std::string BatchUsageText() {
    return "usage:\n"
           "  m3q27-config [--port PATH]...                      the window, PATH listed first\n"
           "  m3q27-config --version                            the program's version\n"
           "  m3q27-config backup --port PATH [options] OUT.cfg  read the terminal, write "
           "OUT.cfg\n"
           "  m3q27-config apply  --port PATH [options] IN.cfg   bring the terminal to IN.cfg\n"
           "  m3q27-config show [--json] IN.cfg                  the parameters of a file\n"
           "  m3q27-config diff [--json] A.cfg B.cfg             the parameters whose values "
           "differ\n"
           "  m3q27-config history [--terminal ID] [--utc]       the stored readouts of "
           "terminals\n"
           "  m3q27-config history --comment ID TEXT             keep a comment with a "
           "readout\n"
           "  m3q27-config apply --port PATH --from-history before-last-write|latest|ID\n"
           "                     [--terminal ID]                 bring the terminal back "
           "to a readout\n"
           "  m3q27-config signal --port PATH [--count N] [--interval S] [--json]\n"
           "                                                     the signal strength, a sample a "
           "line\n"
           "options of backup, apply and signal:\n"
           "  --baud N      baud rate (115200)\n"
           "  --format DPS  data bits, parity, stop bits (8N1)\n"
           "  --login       send \"+++\" instead of the boot key, for a terminal already running\n"
           "  --dry-run     apply: list the writes, send nothing\n"
           "  --log FILE    append the communication log to FILE (-: standard output)\n"
           "  --timeout S   give up entering settings mode after S seconds (30)\n"
           "  --connect-timeout S  give up reaching a serial server after S seconds (5)\n"
           "  --json        a machine-readable summary on standard output\n"
           "  --no-history-ok  apply: write even if the readout cannot be kept in the history\n"
           "  --clone-identity apply: also write the unit's own values (Modem's ID number,\n"
           "                phone number, LoRa ID...) of a file taken from another unit\n"
           "  --count N     signal: N samples, then leave settings mode (default: until Ctrl-C)\n"
           "  --interval S  signal: S seconds from one sample to the next (1)\n"
           "exit status: 0 done (diff: the files agree); 1 the terminal did not enter settings "
           "mode or\n"
           "did not answer (diff: the files differ); 2 usage, file or output error; 3 a write "
           "failed;\n"
           "4 done but not whole (apply: differences not written; backup: the file does not\n"
           "read back whole); 5 the program's own files are damaged;\n"
           "130, 143, 129 stopped by SIGINT, SIGTERM, SIGHUP (after the terminal's quit)\n";
}

// Does not fail by itself: trouble is left in the problem of the last element, and the caller has
// to report it. `command` is used only for the wording of that message.
std::vector<CommandArg> SplitCommandArgs(const std::vector<std::string>& args,
                                         std::string_view command,
                                         std::span<const OptionSpec> options) {
    std::vector<CommandArg> split;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The length test lets a lone "-" through as a file.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            CommandArg& other = split.emplace_back();
            other.text = arg;
            continue;
        }
        // The first "--" is dropped from the result; a second one comes after optionsEnded is set
        // and counts as a file.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        CommandArg& taken = split.emplace_back();
        taken.isOption = true;
        taken.text = arg;
        // "--baud=9600" as well as "--baud 9600".
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so "--log=a=b" has the value "a=b". The optional tells
        // "--port=", an empty value, from "--port", where the value is the next argument.
        if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
            taken.text = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : options) {
            if (candidate.name == taken.text) {
                spec = &candidate;
            }
        }
        taken.known = spec != nullptr;
        if (spec == nullptr) {
            taken.problem = "unknown option " + Quoted(taken.text) + " for " + std::string(command);
        } else if (!spec->takesValue) {
            if (inlineValue) {
                taken.problem = taken.text + " takes no value";
            }
        } else if (inlineValue) {
            taken.value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which lets "--log -" work.
            // Advancing i keeps it from being read again as a file or an option.
            taken.value = args[++i];
        } else {
            taken.problem = taken.text + " needs a value";
        }
        // After an unknown option it is unclear whether the next argument is its value or a file,
        // so splitting further would be guesswork.
        if (taken.problem) {
            break;
        }
    }
    return split;
}
