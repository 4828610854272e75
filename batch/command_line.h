#pragma once

// The command line of the batch commands:
//
//   m3q27-config backup --port PATH [options] OUT.cfg
//   m3q27-config apply  --port PATH [options] IN.cfg
//   m3q27-config show IN.cfg
//   m3q27-config diff A.cfg B.cfg
//   m3q27-config history [--terminal ID] [--utc]
//   m3q27-config history --comment ID TEXT
//   m3q27-config signal --port PATH [--count N] [--interval S] [options]
//
// The command is always the first argument; a command line that does not start with one is the
// window's and is left to it as it always was.
//
// Threads: plain functions; any thread.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class BatchCommand { HELP, BACKUP, APPLY, SHOW, DIFF, HISTORY, SIGNAL };

inline constexpr int BATCH_DEFAULT_BAUD = 115200;
inline constexpr int BATCH_MAX_BAUD = 4000000;
inline constexpr std::chrono::milliseconds BATCH_DEFAULT_TIMEOUT{30000};
inline constexpr std::chrono::milliseconds BATCH_MAX_TIMEOUT{3600 * 1000};
inline constexpr std::chrono::milliseconds BATCH_DEFAULT_INTERVAL{1000};
inline constexpr std::chrono::milliseconds BATCH_MIN_INTERVAL{100};
inline constexpr std::chrono::milliseconds BATCH_DEFAULT_CONNECT_TIMEOUT{5000};

struct BatchOptions {
    BatchCommand command = BatchCommand::HELP;
    std::string port;
    int baud = BATCH_DEFAULT_BAUD;
    // Data bits, parity (upper case) and stop bits, checked: e.g. "8N1".
    std::string format = "8N1";
    // "+++" instead of the boot key, for a terminal that has already booted.
    bool login = false;
    bool dryRun = false;
    bool json = false;
    // The communication log goes here; empty: nowhere; "-": standard output.
    std::string logFile;
    // How long the settings-mode handshake may take.
    std::chrono::milliseconds timeout = BATCH_DEFAULT_TIMEOUT;
    // How long a serial server (--port rfc2217://HOST:PORT or tcp://HOST:PORT) may take to
    // take the connection.
    std::chrono::milliseconds connectTimeout = BATCH_DEFAULT_CONNECT_TIMEOUT;
    // OUT.cfg, IN.cfg, or the one or two files of show and diff.
    std::vector<std::string> files;
    // apply: the stored readout to restore instead of IN.cfg ("latest" or an entry's ID).
    std::string fromHistory;
    // history, apply --from-history: only this terminal's readouts.
    std::string terminal;
    // apply --from-history latest without --terminal: the terminal whose readout the newest
    // one is, set when it is looked up; it is restored only to that terminal.
    std::string newestOfTerminal;
    // apply: write even when the terminal's readout cannot be kept in the history.
    bool noHistoryOk = false;
    // history --comment ID TEXT: the entry and its new comment (empty: none).
    std::string commentId;
    std::string comment;
    // history: times in UTC instead of the local time zone.
    bool utc = false;
    // apply: write the unit's own parameters (UNIT_PARAMETER_KEYS) of a file whose identity is
    // another unit's; without it each terminal keeps its own.
    bool cloneIdentity = false;
    // signal: the number of samples (0: until stopped) and the time from one to the next.
    int count = 0;
    std::chrono::milliseconds interval = BATCH_DEFAULT_INTERVAL;

    [[nodiscard]] int DataBits() const { return format[0] - '0'; }
    [[nodiscard]] char Parity() const { return format[1]; }
    [[nodiscard]] int StopBits() const { return format[2] - '0'; }
};

struct BatchParse {
    BatchOptions options;
    // Empty when the command line is good; else what is wrong, in one sentence.
    std::string error;
};

// The name of the command, as typed.
[[nodiscard]] std::string_view BatchCommandName(BatchCommand command);

// True when the first argument after the program's name is a batch command or a request for
// help: "backup", "apply", "show", "diff", "help", "--help" or "-h".
[[nodiscard]] bool IsBatchCommandLine(const std::vector<std::string>& args);
// The same for main()'s arguments, the program's name included.
[[nodiscard]] bool IsBatchCommandLine(int argc, const char* const* argv);

// `args` without the program's name, starting with the command.
[[nodiscard]] BatchParse ParseBatchCommandLine(const std::vector<std::string>& args);

// Seconds as a plain decimal number ("20", "2.5"; no signs, exponents or words), more than 0
// and at most BATCH_MAX_TIMEOUT.
[[nodiscard]] std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text);

// The usage text of every mode, the window's included, ending with a line end.
[[nodiscard]] std::string BatchUsageText();

// One option a command knows: its name ("--port") and whether a value follows it.
struct OptionSpec {
    std::string_view name;
    bool takesValue = false;
};

// One argument after the command, as the option table reads it.
struct CommandArg {
    // False for a file or any other argument that is no option (everything after "--" too).
    bool isOption = false;
    // The option is in the command's table.
    bool known = false;
    // The option's name, or the whole argument.
    std::string text;
    // The option's value ("--baud 9600" or "--baud=9600"); empty for a flag.
    std::string value;
    // Set when the option cannot be taken: unknown to the command, a value missing, or a value
    // given to a flag. The split ends after such an argument.
    std::optional<std::string> problem;
};

// The arguments after the command (args[0]) split by the command's option table. "--" ends the
// options; "-" and anything not starting with '-' are no options.
[[nodiscard]] std::vector<CommandArg> SplitCommandArgs(const std::vector<std::string>& args,
                                                       std::string_view command,
                                                       std::span<const OptionSpec> options);
