#include "batch/parallel_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "batch/json_text.h"
#include "batch/show_diff.h"
#include "model/parameter_table.h"

extern char** environ;

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

// Written by the signal handler and read by the loop; volatile sig_atomic_t is the type the
// language allows for that.
volatile std::sig_atomic_t gStopSignal = 0;

void NoteStop(int signal) {
    gStopSignal = signal;
}

// Ranks a status for WorseStatus. The default covers 2 and every number not listed, so an
// unexpected status is not hidden behind a milder one.
int Severity(int status) {
    switch (status) {
        case 0:
            return 0;
        case 4:
            return 1;
        case 1:
            return 2;
        case 3:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ms));
    return std::string(text) + fraction;
}

namespace {

// Makes a file-name part from the last component of the port. Different ports can give the same
// result, so NameTerminals adds the numbers that make it unique.
std::string SafeName(const std::string& port) {
    const std::filesystem::path path(port);
    std::string name = path.filename().string();
    // "/dev/pts/3" is "pts-3": a bare number says nothing.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        name = path.parent_path().filename().string() + "-" + name;
    }
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    // "." and ".." consist of permitted characters but name folders, and a port ending in a slash
    // has no last component; these become "port".
    return name.empty() || name == "." || name == ".." ? std::string("port") : name;
}

std::string DeviceOf(const std::string& port) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(port, error);
    return error ? port : canonical.string();
}

// The adapter's name under /dev/serial/by-id, which tells the adapter's maker and serial.
std::string AdapterOf(const std::string& port) {
    const std::string device = DeviceOf(port);
    std::error_code error;
    // The entries are links, so both sides are resolved before they are compared. With the
    // error_code overloads a missing folder ends the loop at once and gives an empty name instead
    // of an exception.
    for (std::filesystem::directory_iterator it("/dev/serial/by-id", error), end;
         !error && it != end; it.increment(error)) {
        if (DeviceOf(it->path().string()) == device) {
            return it->path().filename().string();
        }
    }
    return {};
}

struct Child {
    const TerminalJob* job = nullptr;
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string outText;
    std::string errPending;
    std::string phase = "starting";
    std::string lastLine;
    bool writing = false;
    bool ended = false;
    // The session's readout before its writes, as kept in the history; empty when none was.
    std::string historyReadout;
    int status = 1;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
};

// The phase a progress line of a session begins.
std::optional<std::string> PhaseOf(const std::string& line) {
    // A line such as "[3/12] ..." gives "writing 3/12". Lines that match nothing here leave the
    // child's phase as it was.
    if (line.starts_with("[")) {
        const std::size_t close = line.find(']');
        if (close != std::string::npos) {
            return "writing " + line.substr(1, close - 1);
        }
    }
    if (!line.starts_with(PROGRAM)) {
        return std::nullopt;
    }
    const std::string text = line.substr(PROGRAM.size());
    if (text.starts_with("opening ")) {
        return "opening";
    }
    if (text.starts_with("sending ")) {
        return "settings mode";
    }
    if (text.starts_with("reading ")) {
        return "reading";
    }
    if (text.starts_with("left settings mode")) {
        return "leaving settings mode";
    }
    return std::nullopt;
}

bool Spawn(Child& child, const std::string& program) {
    int outPipe[2];
    int errPipe[2];
    const auto cannotStart = [&child](int error) {
        child.lastLine = std::string("cannot start the terminal's process: ") +
                         std::strerror(error) +
                         (error == EMFILE || error == ENFILE
                              ? " (raise the open-file limit with ulimit -n, or give --jobs N)"
                              : "");
        return false;
    };
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return cannotStart(errno);
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return cannotStart(error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own: a Ctrl-C on the terminal reaches the parent only, which passes it on
    // once. SIGPIPE stays ignored as in the parent, so that a report pipe closed early never
    // kills a session in the middle of a write.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args{program};
    args.insert(args.end(), child.job->args.begin(), child.job->args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int error =
        ::posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    child.out = outPipe[0];
    child.err = errPipe[0];
    if (error != 0) {
        child.pid = -1;
        ::close(child.out);
        ::close(child.err);
        child.out = -1;
        child.err = -1;
        return cannotStart(error);
    }
    return true;
}

std::string SessionError(const std::string& out);

class StationReport {
public:
    StationReport(std::vector<Child>& children, const BatchStreams& streams)
        : children_(children), streams_(streams) {
        for (const Child& child : children_) {
            nameWidth_ = std::max(nameWidth_, child.job->name.size());
        }
        // A table taller than the window cannot be drawn over itself: plain lines then.
        winsize size{};
        const bool sized = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0;
        table_ = streams_.errIsTerminal &&
                 (!sized || size.ws_row == 0 || children_.size() < size.ws_row);
        // A row as wide as the window would wrap on some terminals and break the redraw.
        width_ = (sized && size.ws_col > 0 ? size.ws_col : TABLE_WIDTH) - 1;
        tableNameWidth_ = std::min(nameWidth_, TABLE_NAME_MAX);
    }

    void Line(Child& child, const std::string& line) {
        if (auto phase = PhaseOf(line)) {
            child.phase = *phase;
            child.writing = child.writing || phase->starts_with("writing");
        }
        child.lastLine = line.starts_with(PROGRAM) ? line.substr(PROGRAM.size()) : line;
        constexpr std::string_view KEPT = "the terminal's settings were kept in the history: ";
        if (line.starts_with(PROGRAM) && child.lastLine.starts_with(KEPT)) {
            child.historyReadout = child.lastLine.substr(KEPT.size());
        }
        if (table_) {
            dirty_ = true;
        } else {
            streams_.err << child.job->name << ": " << line << '\n';
            streams_.err.flush();
        }
    }

    void Ended(Child& child) {
        // Needs the whole of outText, so the loop calls this only after both pipes have closed. A
        // child that never started has no output and so no session error.
        const std::string error = SessionError(child.outText);
        child.phase = child.status == 0   ? "done"
                      : child.status == 4 ? "done, differences not written"
                                          : "failed (status " + std::to_string(child.status) + ")" +
                                                (error.empty() ? "" : ": " + error);
        dirty_ = true;
    }

    // The live table, drawn over its earlier self.
    void Draw() {
        if (!table_ || !dirty_) {
            return;
        }
        if (drawn_) {
            streams_.err << "\033[" << children_.size() << "A";
        }
        for (const Child& child : children_) {
            std::string text = child.phase;
            if (!child.ended && !child.lastLine.empty() && !child.phase.starts_with("writing")) {
                text += ": " + child.lastLine;
            }
            std::string row = TableName(child.job->name) + "  " + text;
            streams_.err << "\r\033[K" << row.substr(0, width_) << '\n';
        }
        streams_.err.flush();
        drawn_ = true;
        dirty_ = false;
    }

    void Summary(int worst) {
        std::size_t done = 0;
        for (const Child& child : children_) {
            done += child.status == 0 ? 1 : 0;
        }
        streams_.err << PROGRAM << done << " of " << children_.size()
                     << " terminals done; exit status " << worst << '\n';
        for (const Child& child : children_) {
            const std::string error = SessionError(child.outText);
            // The session's own error comes first, even for status 4. The child's last progress
            // line is the fallback when a failed session gave no error.
            streams_.err << "  " << Padded(child.job->name) << "  " << child.status << "  "
                         << (child.status == 0   ? std::string("done")
                             : !error.empty()    ? error
                             : child.status == 4 ? std::string("differences not written")
                                                 : child.lastLine)
                         << '\n';
        }
        streams_.err.flush();
    }

private:
    [[nodiscard]] std::string Padded(const std::string& name) const {
        // The min keeps the unsigned subtraction from wrapping round to a huge count.
        return name + std::string(nameWidth_ - std::min(nameWidth_, name.size()), ' ');
    }
    // A long name (a by-id name) keeps its end, where adapters' names differ.
    [[nodiscard]] std::string TableName(const std::string& name) const {
        const std::string shown = name.size() <= tableNameWidth_
                                      ? name
                                      : "~" + name.substr(name.size() - (tableNameWidth_ - 1));
        return shown + std::string(tableNameWidth_ - shown.size(), ' ');
    }

    static constexpr std::size_t TABLE_WIDTH = 80;
    static constexpr std::size_t TABLE_NAME_MAX = 20;
    std::vector<Child>& children_;
    const BatchStreams& streams_;
    std::size_t nameWidth_ = 0;
    std::size_t tableNameWidth_ = 0;
    std::size_t width_ = TABLE_WIDTH - 1;
    bool table_ = false;
    bool drawn_ = false;
    bool dirty_ = true;
};

// Does one read, after poll has reported the descriptor. At end of file or on a real error it
// closes the descriptor and sets it to -1, which the loop takes as closed; an interrupted read
// leaves it open for the next round.
void ReadInto(int& fd, std::string& text) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
    }
}

// The session summary's first failure, as written there; empty when there is none.
std::string SessionError(const std::string& out) {
    // The opening quote of the value is part of the pattern, so an error field holding null does
    // not match.
    constexpr std::string_view FIELD = "\"error\": \"";
    const std::size_t at = out.rfind(FIELD);
    if (at == std::string::npos) {
        return {};
    }
    std::string text;
    for (std::size_t i = at + FIELD.size(); i < out.size() && out[i] != '"'; ++i) {
        // Takes the character after a backslash as it is, so an escaped quote does not end the
        // text.
        if (out[i] == '\\' && i + 1 < out.size()) {
            ++i;
        }
        text += out[i];
    }
    return text;
}

// The value of the last field of a JSON object, `name`; "null" when it is not the last one.
// Strings inside hold no raw quote, so the field's name cannot stand inside a value.
std::string LastField(const std::string& object, std::string_view name) {
    const std::string field = ", \"" + std::string(name) + "\": ";
    const std::size_t at = object.rfind(field);
    if (at == std::string::npos || !object.ends_with("}")) {
        return "null";
    }
    return object.substr(at + field.size(), object.size() - at - field.size() - 1);
}

// The session's own summary, on one line; nothing when the child gave none.
std::string SessionJson(const std::string& out) {
    const std::size_t open = out.rfind("\n{") != std::string::npos ? out.rfind("\n{") + 1
                             : out.starts_with("{")                ? 0
                                                                   : std::string::npos;
    if (open == std::string::npos) {
        return "null";
    }
    std::string json = out.substr(open);
    while (!json.empty() && (json.back() == '\n' || json.back() == ' ')) {
        json.pop_back();
    }
    // Line ends inside strings are escaped, so every raw one is a separator.
    for (char& c : json) {
        c = c == '\n' ? ' ' : c;
    }
    if (!json.ends_with("}")) {
        return "null";
    }
    // A one-port apply gives its summary inside the object a station gives each terminal.
    return json.starts_with("{\"port\": ") ? LastField(json, "session") : json;
}

std::string IdentityJson(const std::string& readout) {
    if (readout.empty()) {
        return "null";
    }
    const ListingFile listing = ReadListingFile(readout);
    if (!listing.parameters) {
        return "null";
    }
    return JsonIdentity(*listing.parameters, IsUnitParameter);
}

void WriteJson(const Child& child, std::ostream& out) {
    const TerminalJob& job = *child.job;
    const bool readoutKept = !job.readout.empty() && std::filesystem::exists(job.readout);
    const std::string session = SessionJson(child.outText);
    // Without a readout kept, the identity as the session read it.
    out << TerminalOutcomeJson({job.port, job.name, readoutKept ? job.readout : std::string(),
                                readoutKept         ? IdentityJson(job.readout)
                                : session == "null" ? "null"
                                                    : LastField(session, "terminal"),
                                child.start, child.end, child.status, session})
        << '\n';
}

}  // namespace

std::string TerminalNameOf(const std::string& port) {
    return SafeName(port);
}

std::string TerminalOutcomeJson(const TerminalOutcome& outcome) {
    const std::string adapter = AdapterOf(outcome.port);
    return "{" + JsonTextField("port", outcome.port) + ", " + JsonTextField("name", outcome.name) +
           ", \"adapter\": " + (adapter.empty() ? "null" : JsonString(adapter)) +
           ", \"terminal\": " + outcome.identityJson +
           ", \"readout\": " + (outcome.readout.empty() ? "null" : JsonString(outcome.readout)) +
           ", \"start\": " + JsonString(UtcTimeText(outcome.start)) +
           ", \"end\": " + JsonString(UtcTimeText(outcome.end)) +
           ", \"status\": " + std::to_string(outcome.status) +
           ", \"session\": " + outcome.sessionJson + "}";
}

std::optional<std::string> NameTerminals(std::vector<TerminalJob>& jobs) {
    std::map<std::string, std::string> devices;
    std::set<std::string> names;
    for (TerminalJob& job : jobs) {
        // Compares resolved devices, so a by-id name and the /dev/ttyUSB0 it links to count as one
        // port. On a problem the function returns at once and the remaining jobs are left without
        // names.
        const auto [known, added] = devices.emplace(DeviceOf(job.port), job.port);
        if (!added) {
            return "the port " + job.port + " is given twice (as " + known->second + ")";
        }
        std::string name = SafeName(job.port);
        // Ports sharing a last component become x, x-2, x-3. Each candidate is tried against the
        // names already taken, so a port really called x-2 cannot clash with a numbered one.
        for (int n = 2; !names.insert(name).second; ++n) {
            name = SafeName(job.port) + "-" + std::to_string(n);
        }
        job.name = name;
    }
    return std::nullopt;
}

// On equal rank the first argument is kept, so among several unexpected statuses the earliest one
// is reported.
int WorseStatus(int a, int b) {
    return Severity(b) > Severity(a) ? b : a;
}

std::size_t DefaultJobsInFlight() {
    rlimit files{};
    std::size_t byFiles = 256;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        // Room for the station's own files; two pipes per terminal, four while one starts.
        byFiles = files.rlim_cur > 64 ? (files.rlim_cur - 64) / 3 : 1;
    }
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::size_t byCores = 64 * static_cast<std::size_t>(cores > 0 ? cores : 1);
    return std::max<std::size_t>(1, std::min(byFiles, byCores));
}

int RunTerminalJobs(const std::vector<TerminalJob>& jobs, const BatchStreams& streams, bool json,
                    const std::string& programPath, std::size_t inFlight,
                    const TerminalEnded& ended) {
    // The soft open-file limit is often far below the hard one; a rack needs the room.
    if (rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::error_code error;
    const std::string program =
        !programPath.empty() ? programPath
                             : std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) {
        streams.err << PROGRAM << "cannot find this program's own file to run each terminal\n";
        return static_cast<int>(BatchExit::USAGE);
    }
    gStopSignal = 0;
    struct sigaction stop {};
    stop.sa_handler = NoteStop;
    sigemptyset(&stop.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous[4]{};
    const int stopSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (int i = 0; i < 4; ++i) {
        ::sigaction(stopSignals[i], stopSignals[i] == SIGPIPE ? &ignore : &stop, &previous[i]);
    }

    std::vector<Child> children(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        children[i].job = &jobs[i];
    }
    StationReport report(children, streams);
    // Everything a terminal's end gives happens here, at once: a station killed later has
    // recorded and reported every terminal that finished before.
    std::size_t endedCount = 0;
    const auto finished = [&](Child& child) {
        ++endedCount;
        report.Ended(child);
        if (ended) {
            const std::string failure = SessionError(child.outText);
            std::error_code missing;
            const std::string& readout =
                !child.job->readout.empty() && std::filesystem::exists(child.job->readout, missing)
                    ? child.job->readout
                    : child.historyReadout;
            ended({child.job, child.status, UtcTimeText(child.start), UtcTimeText(child.end),
                   AdapterOf(child.job->port), SessionJson(child.outText), readout,
                   !failure.empty() || child.status == 0 ? failure
                   : child.status == 4                   ? "differences not written"
                                                         : child.lastLine});
        }
        if (json) {
            WriteJson(child, streams.out);
            streams.out.flush();
        }
    };
    const std::size_t cap = inFlight != 0 ? inFlight : DefaultJobsInFlight();
    std::size_t next = 0;
    std::size_t started = 0;
    for (Child& child : children) {
        child.phase = "waiting";
    }
    // The next terminals, as far as the cap allows; none once a stop signal came.
    const auto startMore = [&] {
        while (next < children.size() && started - endedCount < cap && gStopSignal == 0) {
            Child& child = children[next++];
            ++started;
            child.phase = "starting";
            child.start = std::chrono::system_clock::now();
            if (!Spawn(child, program)) {
                child.ended = true;
                child.status = static_cast<int>(BatchExit::TERMINAL);
                child.end = child.start;
                finished(child);
            }
        }
    };
    startMore();
    bool stopPassedOn = false;
    for (;;) {
        if (gStopSignal != 0 && !stopPassedOn) {
            // The terminals not started yet stay as they are.
            for (; next < children.size(); ++next) {
                Child& child = children[next];
                child.ended = true;
                child.start = child.end = std::chrono::system_clock::now();
                child.lastLine = "not started: the run was stopped";
                finished(child);
            }
            for (const Child& child : children) {
                if (!child.ended && child.pid > 0) {
                    ::kill(child.pid, gStopSignal);
                }
            }
            stopPassedOn = true;
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<Child*, bool>> owners;
        for (Child& child : children) {
            if (child.out >= 0) {
                fds.push_back({child.out, POLLIN, 0});
                owners.emplace_back(&child, false);
            }
            if (child.err >= 0) {
                fds.push_back({child.err, POLLIN, 0});
                owners.emplace_back(&child, true);
            }
        }
        bool running = false;
        for (Child& child : children) {
            if (child.ended || child.pid < 0) {
                running = running || !child.ended;
                continue;
            }
            // Both pipes closed: the child is ending.
            int status = 0;
            if (child.out < 0 && child.err < 0 && ::waitpid(child.pid, &status, 0) == child.pid) {
                child.ended = true;
                child.end = std::chrono::system_clock::now();
                if (WIFEXITED(status)) {
                    child.status = WEXITSTATUS(status);
                } else {
                    child.status =
                        static_cast<int>(child.writing ? BatchExit::WRITES : BatchExit::TERMINAL);
                    child.lastLine = "the terminal's process ended by signal " +
                                     std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
                }
                finished(child);
            }
            running = running || !child.ended;
        }
        startMore();
        report.Draw();
        if (!running) {
            break;
        }
        if (fds.empty()) {
            continue;
        }
        if (::poll(fds.data(), fds.size(), 250) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            Child& child = *owners[i].first;
            if (!owners[i].second) {
                ReadInto(child.out, child.outText);
                continue;
            }
            ReadInto(child.err, child.errPending);
            for (std::size_t end; (end = child.errPending.find('\n')) != std::string::npos;) {
                report.Line(child, child.errPending.substr(0, end));
                child.errPending.erase(0, end + 1);
            }
            if (child.err < 0 && !child.errPending.empty()) {
                report.Line(child, child.errPending);
                child.errPending.clear();
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        ::sigaction(stopSignals[i], &previous[i], nullptr);
    }

    int worst = 0;
    for (const Child& child : children) {
        worst = WorseStatus(worst, child.status);
    }
    report.Draw();
    report.Summary(worst);
    return worst;
}
