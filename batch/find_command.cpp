#include "batch/find_command.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>
#include <thread>

#include "batch/command_line.h"
#include "batch/json_text.h"
#include "batch/show_diff.h"
#include "platform/stop_signals.h"
#include "serial/terminal_search.h"

namespace {

using std::chrono::milliseconds;

constexpr OptionSpec FIND_OPTIONS[] = {
    {"--port", true},   {"--timeout", true}, {"--listen", true},
    {"--login", false}, {"--json", false},   {"--help", false},
};

constexpr milliseconds MIN_LISTEN{50};
constexpr milliseconds MAX_LISTEN{10000};

std::string SecondsText(milliseconds time) {
    const long long tenths = (time.count() + 50) / 100;
    return std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

std::string PortCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " port" : " ports");
}

// The ports to search, with the names a person knows them by. A network name ("host:port" or
// with a scheme) is taken as given.
std::vector<SearchPort> PortsToSearch(const std::vector<std::string>& named) {
    std::vector<std::string> devices;
    for (const std::string& name : named) {
        if (name.find("://") == std::string::npos) {
            devices.push_back(name);
        }
    }
    const std::vector<PortEntry> entries = DiscoverPorts(devices);
    std::vector<SearchPort> ports;
    if (named.empty()) {
        for (const PortEntry& entry : entries) {
            ports.push_back(SearchPortOf(entry));
        }
        return ports;
    }
    std::set<std::string> seen;
    for (const std::string& name : named) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const PortEntry& e) { return e.devicePath == name; });
        SearchPort port = entry != entries.end() ? SearchPortOf(*entry) : SearchPort{name, "", ""};
        if (seen.insert(port.name).second) {
            ports.push_back(port);
        }
    }
    return ports;
}

// How a found line reads: "57600 8N1", or the server's line where it was not set.
std::string LineText(const SearchFind& find) {
    return find.lineIsServers ? std::string("the server's line")
                              : std::to_string(find.line.baud) + " " + find.line.Format();
}

// Progress on standard error: on a terminal one line rewritten in place, else a line each.
class FindProgress : public SearchEvents {
public:
    explicit FindProgress(const BatchStreams& streams) : streams_(streams) {}

    void Skipped(const SearchSkip& skip) override {
        EndLine();
        streams_.err << "  skipped " << skip.port.name << ": " << skip.reason << '\n';
        streams_.err.flush();
    }
    void ListensAtServersLine(const SearchPort& port) override {
        EndLine();
        streams_.err << "  " << port.name
                     << ": the line is the server's; listened to at its rate and format "
                        "throughout\n";
        streams_.err.flush();
    }
    void Trying(const SearchLine& line, int pass, const std::vector<std::string>& ports) override {
        std::string text = "  listening at " + std::to_string(line.baud) + " " + line.Format() +
                           " on " + (ports.size() == 1 ? ports.front() : PortCount(ports.size())) +
                           " (round " + std::to_string(pass) + ")";
        if (streams_.errIsTerminal) {
            // Blanks over the rest of a longer line before.
            const std::size_t width = std::max(text.size(), shown_);
            shown_ = text.size();
            text.resize(width, ' ');
            streams_.err << '\r' << text;
        } else {
            streams_.err << text << '\n';
        }
        streams_.err.flush();
    }
    void Found(const SearchFind& find) override {
        EndLine();
        streams_.err << "  heard the terminal on " << find.port.name << " at " << LineText(find)
                     << '\n';
        streams_.err.flush();
    }
    void EndLine() {
        if (shown_ != 0) {
            streams_.err << '\n';
            shown_ = 0;
        }
    }

private:
    const BatchStreams& streams_;
    std::size_t shown_ = 0;
};

std::string JsonSearchPort(const SearchPort& port) {
    return JsonTextField("port", port.name) + ", " + JsonTextField("adapter", port.adapter) + ", " +
           JsonTextField("by_id", port.byId);
}

void WriteJson(std::ostream& out, const SearchResult& result) {
    out << "{\"found\": [";
    for (std::size_t i = 0; i < result.found.size(); ++i) {
        const SearchFind& find = result.found[i];
        out << (i == 0 ? "" : ", ") << "{" << JsonSearchPort(find.port);
        // The server's line is not known: neither its rate nor its format is given.
        if (find.lineIsServers) {
            out << ", \"baud\": null, \"format\": null";
        } else {
            out << ", \"baud\": " << find.line.baud << ", \"format\": \"" << find.line.Format()
                << "\"";
        }
        out << ", \"by\": \"" << FoundByName(find.by) << "\"";
        if (find.by == FoundBy::LOGIN || !find.settingsLeft) {
            out << ", \"settings_left\": " << (find.settingsLeft ? "true" : "false");
        }
        out << "}";
    }
    out << "], \"searched\": [";
    bool first = true;
    auto entry = [&](const SearchPort& port, std::string_view state, const std::string& reason) {
        out << (first ? "" : ", ") << "{" << JsonSearchPort(port) << ", \"result\": \"" << state
            << "\"";
        if (!reason.empty()) {
            out << ", " << JsonTextField("reason", reason);
        }
        out << "}";
        first = false;
    };
    for (const SearchPort& port : result.searched) {
        const bool found =
            std::any_of(result.found.begin(), result.found.end(),
                        [&](const SearchFind& f) { return f.port.name == port.name; });
        const auto lost =
            std::find_if(result.skipped.begin(), result.skipped.end(),
                         [&](const SearchSkip& s) { return s.port.name == port.name; });
        if (found) {
            entry(port, "found", "");
        } else if (lost != result.skipped.end()) {
            entry(port, "skipped", lost->reason);
        } else {
            entry(port, "not found", "");
        }
    }
    for (const SearchSkip& skip : result.skipped) {
        const bool listed =
            std::any_of(result.searched.begin(), result.searched.end(),
                        [&](const SearchPort& p) { return p.name == skip.port.name; });
        if (!listed) {
            entry(skip.port, "skipped", skip.reason);
        }
    }
    out << "]}\n";
}

void WriteText(std::ostream& out, const SearchResult& result, const FindOptions& options) {
    for (const SearchFind& find : result.found) {
        out << "found: " << find.port.name << " at " << LineText(find)
            << (find.by == FoundBy::LOGIN ? " (it answered \"+++\")" : " (by its boot prompt)")
            << '\n';
        out << "  adapter: " << (find.port.adapter.empty() ? "-" : find.port.adapter) << '\n';
        out << "  by-id:   " << (find.port.byId.empty() ? "-" : find.port.byId) << '\n';
        if (!find.settingsLeft) {
            out << "  note: the terminal did not confirm leaving settings mode; it leaves by "
                   "itself when its idle time-out passes\n";
        }
    }
    if (result.found.empty() && result.searched.empty()) {
        out << "not found: none of the " << PortCount(result.skipped.size())
            << " could be listened on\n";
    } else if (result.found.empty()) {
        out << "not found: no terminal was heard on " << PortCount(result.searched.size())
            << " within " << SecondsText(options.timeout)
            << (options.login ? "" : "; power it off and on while the search runs, or try --login")
            << '\n';
    }
}

// Stops the search when a stop signal comes.
class StopWatch {
public:
    StopWatch(TerminalSearch& search, int stopDescriptor) : wake_(eventfd(0, EFD_CLOEXEC)) {
        if (stopDescriptor < 0 || wake_ < 0) {
            return;
        }
        thread_ = std::thread([&search, stopDescriptor, wake = wake_] {
            pollfd watched[2] = {{stopDescriptor, POLLIN, 0}, {wake, POLLIN, 0}};
            while (::poll(watched, 2, -1) < 0) {
            }
            if ((watched[0].revents & POLLIN) != 0) {
                search.Stop();
            }
        });
    }
    ~StopWatch() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) {
            ::close(wake_);
        }
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

private:
    int wake_;
    std::thread thread_;
};

}  // namespace

bool IsFindCommandName(std::string_view name) {
    return name == "find";
}

FindParse ParseFindCommandLine(const std::vector<std::string>& args) {
    FindParse result;
    FindOptions& options = result.options;
    std::set<std::string> given;
    for (const CommandArg& arg : SplitCommandArgs(args, "find", FIND_OPTIONS)) {
        if (!arg.isOption) {
            result.error = "find takes no file or other argument: " + arg.text;
            return result;
        }
        if (arg.problem) {
            result.error = *arg.problem;
            return result;
        }
        if (arg.text != "--port" && !given.insert(arg.text).second) {
            result.error = arg.text + " is given twice";
            return result;
        }
        if (arg.text == "--port") {
            if (arg.value.empty()) {
                result.error = "--port needs a device";
                return result;
            }
            options.ports.push_back(arg.value);
        } else if (arg.text == "--timeout") {
            const auto timeout = ParseTimeout(arg.value);
            if (!timeout) {
                result.error =
                    "--timeout \"" + arg.value + "\" is not a number of seconds from 0.001 to 3600";
                return result;
            }
            options.timeout = *timeout;
        } else if (arg.text == "--listen") {
            int ms = 0;
            const auto [end, error] =
                std::from_chars(arg.value.data(), arg.value.data() + arg.value.size(), ms);
            if (error != std::errc() || end != arg.value.data() + arg.value.size() ||
                milliseconds(ms) < MIN_LISTEN || milliseconds(ms) > MAX_LISTEN) {
                result.error = "--listen \"" + arg.value +
                               "\" is not a number of milliseconds from 50 to 10000";
                return result;
            }
            options.listen = milliseconds(ms);
        } else if (arg.text == "--login") {
            options.login = true;
        } else if (arg.text == "--json") {
            options.json = true;
        } else if (arg.text == "--help") {
            options.help = true;
        }
    }
    return result;
}

std::string FindUsageText() {
    return "  m3q27-config find [--port PORT]... [--timeout S] [--login] [--json]\n"
           "                                                     find the terminal's port and "
           "rate\n"
           "options of find:\n"
           "  --port PORT   search PORT, a device, rfc2217://HOST:PORT or tcp://HOST:PORT\n"
           "                (repeatable; default: every local serial port)\n"
           "  --timeout S   give up after S seconds (60)\n"
           "  --login       also send \"+++\" at each rate, for a terminal already running\n"
           "  --listen MS   listen MS milliseconds at each rate and format (1200)\n"
           "  --json        the result as one JSON object on standard output\n"
           "exit status of find: 0 found; 1 not found within the time-out; 2 usage\n";
}

int RunFind(const std::vector<std::string>& args, const BatchStreams& streams) {
    const FindParse parsed = ParseFindCommandLine(args);
    if (!parsed.error.empty()) {
        streams.err << "m3q27-config: " << parsed.error << "\nusage:\n" << FindUsageText();
        streams.err.flush();
        return 2;
    }
    const FindOptions& options = parsed.options;
    if (options.help) {
        streams.out << "usage:\n" << FindUsageText();
        return FinishOutput(streams.out, streams.err) ? 0 : 2;
    }
    SearchOptions search;
    search.ports = PortsToSearch(options.ports);
    search.timeout = options.timeout;
    search.listen = options.listen;
    search.login = options.login;
    if (search.ports.empty()) {
        streams.err << "m3q27-config: no serial port was found on this machine; name one with "
                       "--port\n";
        streams.err.flush();
        return 1;
    }
    streams.err << "Power the terminal on now (or off and on): listening for its boot prompt on "
                << PortCount(search.ports.size())
                << (options.login ? ", sending \"+++\" at each rate" : ", sending nothing")
                << ", for at most " << SecondsText(options.timeout) << ".\n";
    streams.err.flush();

    TerminalSearch terminalSearch(search);
    FindProgress progress(streams);
    SearchResult result;
    {
        StopWatch watch(terminalSearch, StopSignalDescriptor());
        result = terminalSearch.Run(progress);
    }
    progress.EndLine();
    const int signal = StopSignal();
    if (result.stopped && signal != 0) {
        streams.err << "m3q27-config: the search was stopped\n";
    }
    if (options.json) {
        WriteJson(streams.out, result);
    } else {
        WriteText(streams.out, result, options);
    }
    if (!FinishOutput(streams.out, streams.err)) {
        return 2;
    }
    if (result.stopped && signal != 0) {
        return ExitStatusForSignal(signal);
    }
    return result.found.empty() ? 1 : 0;
}
