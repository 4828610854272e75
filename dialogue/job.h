#pragma once

// One exchange with the terminal, and the fixed facts of each kind: its command text, how long
// the worker waits for the answer, and how a parameter write is spelled.
//
// Threads: plain values and pure functions; any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The kind of a Job, and of the answer the receive path is waiting for. JOB_NONE and
// JOB_ENTER_SETTINGS and JOB_LOGIN are never queued; they are only awaited.
// JOB_SIGNAL_POLL is the signal meter's query: the signal command's bytes, without its retry
// and without the command enabling of a job the user started.
enum JobKind : int {
    JOB_NONE = -1,
    JOB_ENTER_SETTINGS = 0,
    JOB_READ_ALL = 1,
    JOB_WRITE_PARAM = 2,
    JOB_LOGIN = 3,
    JOB_FACTORY = 4,
    JOB_READ_FOR_SAVE = 5,
    JOB_READ_FOR_LOAD = 6,
    JOB_QUIT = 7,
    JOB_NET_MODE = 8,
    JOB_VERSION = 9,
    JOB_SIM = 10,
    JOB_SIGNAL = 11,
    JOB_SIGNAL_RETRY = 12,
    JOB_LOG_FILE = 13,
    JOB_SIGNAL_POLL = 14,
    JOB_RAW = 15,
    // A listing read for the terminal's identity (and its values) before the window takes the
    // terminal behind the port for the one it knows; `value` says what the host does next.
    JOB_READ_IDENTITY = 16,
};

struct Job {
    int kind = JOB_NONE;
    // Sent verbatim, up to its first zero byte.
    std::string command;
    // The parameter's key for a parameter write; empty otherwise.
    std::string key;
    // The value written by a parameter write, or the file path of a save readout.
    std::string value;

    friend bool operator==(const Job&, const Job&) = default;
};

// The terminal's fixed commands.
inline constexpr std::string_view COMMAND_SHOW = "\r\nAT+SHOW\r\n";
inline constexpr std::string_view COMMAND_FACTORY = "\r\nAT+FACTORY\r\n";
inline constexpr std::string_view COMMAND_QUIT = "\r\nat+quit\r\n";
inline constexpr std::string_view COMMAND_FIND_NET_MODE = "AT+FINDNETMODE\r\n";
inline constexpr std::string_view COMMAND_VERSION = "At+VER\r\n";
inline constexpr std::string_view COMMAND_SIM = "\r\nAt+CPIN?\r\n";
inline constexpr std::string_view COMMAND_SIGNAL = "At+CSQ\r\n";
inline constexpr std::string_view COMMAND_READ_LOG_FILE = "at+READFILELOG\r\n";
// Escape into settings mode, written directly, and the settings-mode key of the key timer.
inline constexpr std::string_view COMMAND_ESCAPE = "+++";
inline constexpr std::string_view SETTINGS_KEY = "s";

// The wait for the answer before the port's wait factor: 24000 ms for the listings and the log
// file (kinds 1, 5, 6, 13, 16), 5000 ms for everything else.
[[nodiscard]] std::chrono::milliseconds BaseWait(int kind);

// How much longer, before the port's wait factor, the worker waits for the answer of a job
// whose wait ran out before the next command goes on the line: one more BaseWait for the short
// commands, whose late answer would otherwise be taken for the next command's; nothing for the
// listings, whose wait is long already.
[[nodiscard]] std::chrono::milliseconds LateWait(int kind);

// A job of `kind` with `command` and neither key nor value.
[[nodiscard]] Job MakeJob(int kind, std::string_view command);

// The write of one parameter: command "=" value "\r\n". Nothing when the command is empty or
// either text holds CR, LF or a zero byte: such a value would end the write early and let the
// rest of it reach the terminal as a command of its own.
[[nodiscard]] std::optional<std::string> MakeWriteCommand(std::string_view command,
                                                          std::string_view value);

// The JOB_WRITE_PARAM job for parameter `key`, or nothing when MakeWriteCommand refuses.
[[nodiscard]] std::optional<Job> MakeWriteJob(std::string_view key, std::string_view command,
                                              std::string_view value);
