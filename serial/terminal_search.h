#pragma once

// Finds the port and line rate of a terminal by listening for its boot prompt, on every port
// at once and one line set-up after another. By default nothing is sent: a terminal at work
// forwards every byte it receives to its server, so a probe would reach the customer. On
// request ("login") the escape "+++" is sent at each set-up as well, and a terminal that
// answers is told to leave settings mode again.
//
// A prompt counts only as a whole line of plain text (printable ASCII, ended by CR or LF)
// that names the settings key: at a wrong rate the bytes still come, but as noise, and noise
// that happens to hold a few of the prompt's letters, or all of them with the eighth bit set,
// is no such line.
//
// A port on a serial server is searched the same way: over RFC 2217 each set-up is set on
// the server's serial line; over raw TCP the line is the server's, so the port is listened to
// at that one line throughout.
//
// Threads: TerminalSearch::Run on one thread, which also gets the events; Stop from any
// thread. Each open port has the event thread of its connection.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_discovery.h"

// What the terminal says and is sent during the search.
inline constexpr std::string_view SEARCH_PROMPT = "'s' key";
inline constexpr std::string_view SEARCH_LOGIN_ANSWER = "enter setting!";
inline constexpr std::string_view SEARCH_ESCAPE = "+++";
inline constexpr std::string_view SEARCH_QUIT = "\r\nat+quit\r\n";

// How long the search listens at each set-up by default: a booting terminal repeats its
// prompt about once a second.
inline constexpr std::chrono::milliseconds SEARCH_DEFAULT_LISTEN{1200};
inline constexpr std::chrono::milliseconds SEARCH_DEFAULT_TIMEOUT{60000};

// One line set-up tried: the rate and the parity of an 8-bit, 1-stop-bit format.
struct SearchLine {
    int baud = 0;
    char parity = 'N';
    // "8N1", "8E1" or "8O1".
    [[nodiscard]] std::string Format() const;
    bool operator==(const SearchLine&) const = default;
};

// Every rate of the window's rate selector, the most common first.
[[nodiscard]] std::span<const int> SearchRates();
// The set-ups in the order tried: every rate at 8N1, then every rate at 8E1, then at 8O1.
[[nodiscard]] std::vector<SearchLine> SearchLines();

// The complete lines of plain text in `received`: the pieces ended by CR or LF that hold
// printable ASCII only. The piece before the first line end counts too, as listening may
// begin in the middle of a line; the piece after the last one is not complete yet.
[[nodiscard]] std::vector<std::string_view> PlainTextLines(std::string_view received);
// Whether one of those lines holds `words`.
[[nodiscard]] bool HoldsTextLine(std::string_view received, std::string_view words);
// Whether `received` ends in an unfinished line of plain text, which may be a prompt on its
// way: the search then listens a little longer.
[[nodiscard]] bool TextLineUnderway(std::string_view received);

// The programs other than this one that have each of `devicePaths` open, as "name (PID n)",
// found through /proc; a device no other program holds is not in the map. Processes of other
// users whose descriptors cannot be read are not seen.
[[nodiscard]] std::map<std::string, std::string> OtherHolders(
    const std::vector<std::string>& devicePaths);

// A port to search: the name it is opened by, and how a person knows it.
struct SearchPort {
    std::string name;
    std::string adapter;  // maker, model and serial number of a USB adapter, or empty
    std::string byId;     // its /dev/serial/by-id link, or empty
};

// The port of an entry of the port list.
[[nodiscard]] SearchPort SearchPortOf(const PortEntry& entry);

enum class FoundBy { PROMPT, LOGIN };

[[nodiscard]] std::string_view FoundByName(FoundBy by);

struct SearchFind {
    SearchPort port;
    SearchLine line;
    FoundBy by = FoundBy::PROMPT;
    // Login only: the terminal confirmed leaving settings mode.
    bool settingsLeft = true;
    // Heard at the serial server's own line, whose rate and format are not known here.
    bool lineIsServers = false;
};

struct SearchSkip {
    SearchPort port;
    std::string reason;
};

struct SearchOptions {
    std::vector<SearchPort> ports;
    std::chrono::milliseconds listen = SEARCH_DEFAULT_LISTEN;
    std::chrono::milliseconds timeout = SEARCH_DEFAULT_TIMEOUT;
    bool login = false;
    // Ports to leave alone, with the reason given for them (the window's own open port).
    std::map<std::string, std::string> leaveAlone;
};

// What the search reports while it runs, on the thread of Run.
class SearchEvents {
public:
    virtual ~SearchEvents() = default;
    virtual void Skipped(const SearchSkip& /*skip*/) {}
    // `port` was opened at the serial server's line, which the search cannot change.
    virtual void ListensAtServersLine(const SearchPort& /*port*/) {}
    // A new set-up is being tried on `ports` ports (those whose line the search sets); `pass`
    // counts the rounds through all set-ups from 1.
    virtual void Trying(const SearchLine& /*line*/, int /*pass*/,
                        const std::vector<std::string>& /*ports*/) {}
    virtual void Found(const SearchFind& /*find*/) {}
};

struct SearchResult {
    std::vector<SearchFind> found;
    std::vector<SearchSkip> skipped;
    // The ports that were listened on, in the order given.
    std::vector<SearchPort> searched;
    bool stopped = false;
};

class TerminalSearch {
public:
    explicit TerminalSearch(SearchOptions options);
    ~TerminalSearch();
    TerminalSearch(const TerminalSearch&) = delete;
    TerminalSearch& operator=(const TerminalSearch&) = delete;

    // Searches until a terminal was found, the time-out passed or Stop was called. When one
    // port finds its terminal, the others still finish the set-up they are listening at, so
    // that terminals switched on together are all reported. Every port is closed again, with
    // its line as it was found, before Run returns.
    SearchResult Run(SearchEvents& events);
    // Ends Run at once.
    void Stop();

private:
    struct Listener;
    using Clock = std::chrono::steady_clock;

    void OpenPorts(SearchEvents& events, SearchResult& result);
    void SetLine(const SearchLine& line, SearchEvents& events, SearchResult& result);
    // Waits until `until`, or until bytes came since the last wait, or Stop; false once
    // stopped.
    bool WaitForBytes(Clock::time_point until);
    void Examine(Listener& listener, const SearchLine& line, SearchEvents& events,
                 SearchResult& result);
    bool LeaveSettingsMode(Listener& listener);

    SearchOptions options_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    // Guards every listener's received bytes, `arrivals_` and `stopped_`.
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long arrivals_ = 0;
    unsigned long seen_ = 0;  // the arrivals the last wait saw
    bool stopped_ = false;
};
