#include "serial/terminal_search.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "serial/any_port.h"
#include "serial/port_name.h"

namespace {

namespace fs = std::filesystem;

// The window's rate selector holds these; 115200 is the terminal's factory rate, 9600 the
// most common rate a previous technician sets.
constexpr int RATES[] = {115200, 9600, 57600, 38400,  19200, 230400,
                         4800,   2400, 1200,  460800, 921600};
constexpr char PARITIES[] = {'N', 'E', 'O'};

// What is kept of a port's bytes at one set-up: a few prompts' worth.
constexpr std::size_t KEPT_BYTES = 4096;

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool IsPlain(char c) {
    return c >= 0x20 && c <= 0x7e;
}

std::string ProcessName(const fs::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("a program") : name;
}

}  // namespace

std::string SearchLine::Format() const {
    return std::string("8") + parity + "1";
}

std::span<const int> SearchRates() {
    return RATES;
}

std::vector<SearchLine> SearchLines() {
    std::vector<SearchLine> lines;
    for (char parity : PARITIES) {
        for (int rate : RATES) {
            lines.push_back({rate, parity});
        }
    }
    return lines;
}

std::vector<std::string_view> PlainTextLines(std::string_view received) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < received.size(); ++at) {
        if (!IsLineEnd(received[at])) {
            continue;
        }
        const std::string_view piece = received.substr(start, at - start);
        if (!piece.empty() && std::all_of(piece.begin(), piece.end(), IsPlain)) {
            lines.push_back(piece);
        }
        start = at + 1;
    }
    return lines;
}

bool HoldsTextLine(std::string_view received, std::string_view words) {
    const std::vector<std::string_view> lines = PlainTextLines(received);
    return std::any_of(lines.begin(), lines.end(), [words](std::string_view line) {
        return line.find(words) != std::string_view::npos;
    });
}

bool TextLineUnderway(std::string_view received) {
    std::size_t start = received.size();
    while (start > 0 && !IsLineEnd(received[start - 1])) {
        --start;
    }
    const std::string_view tail = received.substr(start);
    return !tail.empty() && std::all_of(tail.begin(), tail.end(), IsPlain);
}

std::map<std::string, std::string> OtherHolders(const std::vector<std::string>& devicePaths) {
    std::map<std::string, std::string> wanted;  // device node -> the name asked for
    for (const std::string& path : devicePaths) {
        std::error_code error;
        const fs::path node = fs::canonical(path, error);
        if (!error) {
            wanted.emplace(node.string(), path);
        }
    }
    std::map<std::string, std::string> holders;
    if (wanted.empty()) {
        return holders;
    }
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code step;
        for (fs::directory_iterator fd(process->path() / "fd", step); !step && fd != end;
             fd.increment(step)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            const auto found = linkError ? wanted.end() : wanted.find(target.string());
            if (found != wanted.end() && holders.count(found->second) == 0) {
                holders[found->second] = ProcessName(process->path()) + " (PID " + pid + ")";
            }
        }
    }
    return holders;
}

SearchPort SearchPortOf(const PortEntry& entry) {
    const bool byId = entry.stableName.find("/serial/by-id/") != std::string::npos;
    return SearchPort{entry.devicePath, entry.identity, byId ? entry.stableName : ""};
}

std::string_view FoundByName(FoundBy by) {
    return by == FoundBy::LOGIN ? "login" : "prompt";
}

// One port being listened on. The bytes come on the port's event thread.
struct TerminalSearch::Listener : SerialPortOwner {
    Listener(TerminalSearch& owner, SearchPort searchPort)
        : search(owner), port(std::move(searchPort)) {}
    ~Listener() override { serial.Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void OnSerialData(const char* data, std::size_t length) override {
        std::lock_guard guard(search.mutex_);
        received.append(data, length);
        if (received.size() > KEPT_BYTES) {
            received.erase(0, received.size() - KEPT_BYTES);
        }
        fresh = true;
        ++search.arrivals_;
        search.changed_.notify_all();
    }
    // Deliveries never wait, so there is nothing to give up.
    void AbandonDelivery() override {}
    void ResumeDelivery() override {}
    void OnSerialError(const std::string& text) override {
        std::lock_guard guard(search.mutex_);
        lineError = text;
    }
    void OnSerialDeviceLost() override {
        std::lock_guard guard(search.mutex_);
        lost = true;
        fresh = true;
        ++search.arrivals_;
        search.changed_.notify_all();
    }

    TerminalSearch& search;
    SearchPort port;
    AnyPort serial;
    // The line is the serial server's (raw TCP): set-ups are not set on it.
    bool serversLine = false;
    // Guarded by the search's mutex.
    std::string received;
    std::string lineError;
    bool lost = false;
    bool fresh = false;  // bytes came since the last look
    // The search's thread only: the port is no longer listened on.
    bool done = false;
};

TerminalSearch::TerminalSearch(SearchOptions options) : options_(std::move(options)) {}

TerminalSearch::~TerminalSearch() = default;

void TerminalSearch::Stop() {
    std::lock_guard guard(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

void TerminalSearch::OpenPorts(SearchEvents& events, SearchResult& result) {
    std::vector<std::string> devices;
    for (const SearchPort& port : options_.ports) {
        if (!port.name.empty() && port.name.front() == '/') {
            devices.push_back(port.name);
        }
    }
    const std::map<std::string, std::string> holders = OtherHolders(devices);
    const SearchLine first = SearchLines().front();
    for (const SearchPort& port : options_.ports) {
        auto skip = [&](std::string reason) {
            result.skipped.push_back({port, std::move(reason)});
            events.Skipped(result.skipped.back());
        };
        if (const auto alone = options_.leaveAlone.find(port.name);
            alone != options_.leaveAlone.end()) {
            skip(alone->second);
            continue;
        }
        if (const auto holder = holders.find(port.name); holder != holders.end()) {
            skip("in use by " + holder->second);
            continue;
        }
        auto listener = std::make_unique<Listener>(*this, port);
        ConnectionSettings settings;
        settings.name = port.name;
        settings.baudRate = first.baud;
        settings.parity = first.parity;
        if (!listener->serial.Open(listener.get(), static_cast<int>(listeners_.size()) + 1,
                                   settings)) {
            const SerialOpenError& error = listener->serial.LastOpenError();
            skip(error.kind == SerialErrorKind::BUSY
                     ? "in use by another program (" + error.message + ")"
                     : "cannot be opened: " + error.message);
            continue;
        }
        if (!listener->serial.StartEventThread()) {
            skip("cannot be listened on: no thread for it");
            continue;
        }
        listener->serversLine = listener->serial.LineIsServers();
        result.searched.push_back(port);
        if (listener->serversLine) {
            events.ListensAtServersLine(port);
        }
        listeners_.push_back(std::move(listener));
    }
}

void TerminalSearch::SetLine(const SearchLine& line, SearchEvents& events, SearchResult& result) {
    for (auto& listener : listeners_) {
        if (listener->done || listener->serversLine) {
            continue;
        }
        if (PortKindOf(listener->port.name) == PortKind::LOCAL) {
            listener->serial.Local().ChangeLine(line.baud, line.parity, 8, 1);
        } else {
            // A serial server gets the set-up as a new connection opened with it: the
            // connection sets the whole line at its opening, and a reconnection takes a
            // fraction of the listening time.
            ConnectionSettings settings;
            settings.name = listener->port.name;
            settings.baudRate = line.baud;
            settings.parity = line.parity;
            if (!listener->serial.Open(listener.get(), listener->serial.PortNumber(), settings) ||
                !listener->serial.StartEventThread()) {
                const std::string reason = listener->serial.LastOpenError().message;
                listener->done = true;
                listener->serial.Close();
                result.skipped.push_back(
                    {listener->port, "the serial server could not be reached again at " +
                                         std::to_string(line.baud) + " " + line.Format() +
                                         (reason.empty() ? "" : ": " + reason)});
                events.Skipped(result.skipped.back());
                continue;
            }
        }
        // What came before belongs to the last set-up.
        std::lock_guard guard(mutex_);
        listener->received.clear();
        listener->lineError.clear();
    }
}

bool TerminalSearch::WaitForBytes(Clock::time_point until) {
    std::unique_lock guard(mutex_);
    changed_.wait_until(guard, until, [&] { return stopped_ || arrivals_ != seen_; });
    seen_ = arrivals_;
    return !stopped_;
}

bool TerminalSearch::LeaveSettingsMode(Listener& listener) {
    {
        std::lock_guard guard(mutex_);
        listener.received.clear();
    }
    const std::string quit(SEARCH_QUIT);
    if (listener.serial.Write(quit.data(), quit.size()) != static_cast<int>(quit.size())) {
        return false;
    }
    // The terminal answers at once; a slow line gets the time of a few listings' lines.
    const auto until =
        Clock::now() + std::max(options_.listen * 2, std::chrono::milliseconds(2000));
    for (;;) {
        {
            std::lock_guard guard(mutex_);
            const std::vector<std::string_view> lines = PlainTextLines(listener.received);
            if (std::find(lines.begin(), lines.end(), "OK") != lines.end()) {
                return true;
            }
            if (listener.lost) {
                return false;
            }
        }
        if (Clock::now() >= until || !WaitForBytes(until)) {
            return false;
        }
    }
}

void TerminalSearch::Examine(Listener& listener, const SearchLine& line, SearchEvents& events,
                             SearchResult& result) {
    bool prompt = false;
    bool answer = false;
    bool lost = false;
    {
        std::lock_guard guard(mutex_);
        if (!listener.fresh) {
            return;
        }
        listener.fresh = false;
        prompt = HoldsTextLine(listener.received, SEARCH_PROMPT);
        answer = options_.login && HoldsTextLine(listener.received, SEARCH_LOGIN_ANSWER);
        lost = listener.lost;
    }
    if (lost) {
        listener.done = true;
        listener.serial.Close();
        result.skipped.push_back({listener.port, "the device went away during the search"});
        events.Skipped(result.skipped.back());
        return;
    }
    if (!prompt && !answer) {
        return;
    }
    SearchFind find{listener.port, line, prompt ? FoundBy::PROMPT : FoundBy::LOGIN, true,
                    listener.serversLine};
    // The escape was taken, also by a terminal that was booting: it must leave again.
    if (answer) {
        find.settingsLeft = LeaveSettingsMode(listener);
    }
    listener.done = true;
    listener.serial.Close();
    result.found.push_back(find);
    events.Found(result.found.back());
}

SearchResult TerminalSearch::Run(SearchEvents& events) {
    SearchResult result;
    const Clock::time_point deadline = Clock::now() + options_.timeout;
    OpenPorts(events, result);
    const std::vector<SearchLine> lines = SearchLines();
    std::size_t next = 0;
    int pass = 1;
    auto active = [this] {
        std::vector<std::string> names;
        for (const auto& listener : listeners_) {
            if (!listener->done) {
                names.push_back(listener->port.name);
            }
        }
        return names;
    };
    while (result.found.empty() && !active().empty() && Clock::now() < deadline) {
        const SearchLine line = lines[next];
        if (next != 0 || pass != 1) {
            SetLine(line, events, result);
        }
        std::vector<std::string> atLine;
        for (const auto& listener : listeners_) {
            if (!listener->done && !listener->serversLine) {
                atLine.push_back(listener->port.name);
            }
        }
        if (!atLine.empty()) {
            events.Trying(line, pass, atLine);
        }
        if (options_.login) {
            const std::string escape(SEARCH_ESCAPE);
            for (auto& listener : listeners_) {
                // The server's line does not change: one escape a round is enough.
                if (!listener->done && (!listener->serversLine || next == 0)) {
                    listener->serial.Write(escape.data(), escape.size());
                }
            }
        }
        Clock::time_point until = std::min(Clock::now() + options_.listen, deadline);
        bool extended = false;
        for (;;) {
            const bool going = WaitForBytes(until);
            if (!going) {
                result.stopped = true;
                break;
            }
            for (auto& listener : listeners_) {
                if (!listener->done) {
                    Examine(*listener, line, events, result);
                }
            }
            // Every port has its terminal: nothing is left to hear.
            if (active().empty()) {
                break;
            }
            if (Clock::now() < until) {
                continue;
            }
            // A line of text still coming may be the prompt: hear it out, once.
            bool underway = false;
            {
                std::lock_guard guard(mutex_);
                for (const auto& listener : listeners_) {
                    underway =
                        underway || (!listener->done && TextLineUnderway(listener->received));
                }
            }
            if (!underway || extended || Clock::now() >= deadline) {
                break;
            }
            extended = true;
            until = std::min(Clock::now() + options_.listen / 2, deadline);
        }
        if (result.stopped) {
            break;
        }
        if (++next == lines.size()) {
            next = 0;
            ++pass;
        }
    }
    listeners_.clear();
    return result;
}
