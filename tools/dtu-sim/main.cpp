// dtu-sim: plays the M3Q27 terminal on a pseudo-terminal. The first line of standard output is
// the device path to open; diagnostics go to standard error.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tools/dtu-sim/sim_terminal.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Written by the signal handler and read by the main loop, hence volatile sig_atomic_t, the type a
// handler may set. A signal that lands while ppoll waits makes it fail with EINTR, and the loop
// condition then sees the flag.
volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

const char USAGE[] =
    "usage: dtu-sim [options]\n"
    "  --device-type TYPE     device type in the listing (default: the data file's)\n"
    "  --echo | --no-echo     repeat received bytes in settings mode (default: on)\n"
    "  --baud N               pace the output at N baud, 10 bits per byte\n"
    "  --rate N               the terminal's line rate: while the port is set to another\n"
    "                         rate, the output is line noise and the input is lost; the\n"
    "                         output is paced at N unless --baud says otherwise\n"
    "  --chunk N              write the output in pieces of at most N bytes\n"
    "  --fault no-answer:CMD  never answer CMD (for example AT+SHOW)\n"
    "  --fault error:CMD      answer CMD with ERROR\n"
    "  --fault nul            NUL bytes before each answer and inside the listing\n"
    "  --fault garbage        line noise before each answer\n"
    "  --fault hangup-after:N hang up (close the terminal) after answering N commands\n"
    "  --line-end crlf|lf|cr|crlf-nul\n"
    "                         line end of the answers (default crlf; crlf-nul: CR LF NUL)\n"
    "  --start-in-settings    be in settings mode as soon as the port opens\n"
    "  --running              at work as soon as the port opens: silent until \"+++\"\n"
    "  --prompts N            print the boot prompt N times, a second apart (default 3;\n"
    "                         0: until a key comes)\n"
    "  --settings-timeout S   leave settings mode after S idle seconds (default 120, 0: never)\n"
    "  --data FILE            parameter file (default: dtu-sim-data/m3q27_parameters.tsv\n"
    "                         beside the executable)\n"
    "  --log FILE             record every received byte in FILE\n"
    "  --quiet                no diagnostics\n"
    "  --version              print the version and end\n";

struct Settings {
    SimOptions terminal;
    long baud = 0;
    long rate = 0;
    long chunk = 0;
    std::string dataPath;
    std::string logPath;
    bool quiet = false;
};

// Accepts a decimal number only when it fills the whole text and lies in low..high, both included.
// *out is written on success alone, so a caller's default survives a failure.
bool ParseNumber(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for an overflow here.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // end == text means that no digits were found; a character left at *end catches trailing text,
    // as in "9600x".
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

// The termios code of a line rate; B0 for a rate without one.
speed_t SpeedCode(long rate) {
    static const struct {
        long rate;
        speed_t code;
    } CODES[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
                 {150, B150},         {200, B200},         {300, B300},         {600, B600},
                 {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
                 {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                 {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                 {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                 {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                 {3500000, B3500000}, {4000000, B4000000}};
    for (const auto& entry : CODES) {
        if (entry.rate == rate) {
            return entry.code;
        }
    }
    return B0;
}

// Whether the program has set the line to the terminal's rate. On Linux the master reads the
// termios of the other end. A rate set through termios2 with BOTHER, even the right one, shows
// as BOTHER and counts as another rate: the simulator takes the plain codes only.
bool AtTerminalRate(int master, long rate) {
    if (rate == 0) {
        return true;
    }
    termios line{};
    if (tcgetattr(master, &line) != 0) {
        return true;
    }
    const speed_t code = SpeedCode(rate);
    return cfgetospeed(&line) == code && cfgetispeed(&line) == code;
}

// What the far end receives of `bytes` when its line runs at another rate: every character
// reads as some other byte, most of them with the high bit set, and no line end survives.
// Deliberately the plain text with its high bit set: a reader that drops the eighth bit would
// see the prompt, one that decodes whole bytes sees nothing it knows.
std::string LineNoise(const std::string& bytes) {
    std::string noise;
    for (char c : bytes) {
        if (c != '\r' && c != '\n') {
            noise.push_back(static_cast<char>(static_cast<unsigned char>(c) | 0x80U));
        }
    }
    return noise;
}

std::string UpperText(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Returns false for an unknown fault, a missing command or a count out of range. Commands are
// folded to upper case because the terminal folds the received name before it looks in these sets.
// Repeating the option adds to the sets, so several commands can fail in one run.
bool ParseFault(const std::string& fault, Settings* settings) {
    // Gives the text behind the prefix, or null when the prefix does not match: "error:at+ver"
    // yields "at+ver". The pointer leads into fault and is good only as long as that string lives.
    auto after = [&fault](const char* prefix) -> const char* {
        const std::size_t length = std::strlen(prefix);
        return fault.compare(0, length, prefix) == 0 ? fault.c_str() + length : nullptr;
    };
    // An empty command, as in "no-answer:", fails this test and the ones below, and so ends in the
    // final false.
    if (const char* command = after("no-answer:"); command != nullptr && *command) {
        settings->terminal.noAnswer.insert(UpperText(command));
    } else if (const char* errorCommand = after("error:"); errorCommand && *errorCommand) {
        settings->terminal.errorFor.insert(UpperText(errorCommand));
    } else if (fault == "nul") {
        settings->terminal.nulBytes = true;
    } else if (fault == "garbage") {
        settings->terminal.garbage = true;
    } else if (const char* count = after("hangup-after:"); count != nullptr) {
        long n = 0;
        if (!ParseNumber(count, 1, 1000000, &n)) {
            return false;
        }
        settings->terminal.hangupAfter = static_cast<int>(n);
    } else {
        return false;
    }
    return true;
}

bool ParseArguments(int argc, char** argv, Settings* settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        if (option == "--echo") {
            settings->terminal.echo = true;
        } else if (option == "--no-echo") {
            settings->terminal.echo = false;
        } else if (option == "--start-in-settings") {
            settings->terminal.startInSettings = true;
        } else if (option == "--running") {
            settings->terminal.running = true;
        } else if (option == "--quiet") {
            settings->quiet = true;
        } else if (value == nullptr) {
            std::fprintf(stderr, "dtu-sim: %s: unknown option or missing value\n", option.c_str());
            return false;
        } else {
            ++i;
            bool good = true;
            if (option == "--device-type") {
                settings->terminal.deviceType = value;
            } else if (option == "--baud") {
                good = ParseNumber(value, 50, 100000000, &settings->baud);
            } else if (option == "--rate") {
                good = ParseNumber(value, 50, 4000000, &settings->rate) &&
                       SpeedCode(settings->rate) != B0;
            } else if (option == "--prompts") {
                good = ParseNumber(value, 0, 1000000, &number);
                settings->terminal.prompts = static_cast<int>(number);
            } else if (option == "--chunk") {
                good = ParseNumber(value, 1, 1 << 20, &settings->chunk);
            } else if (option == "--settings-timeout") {
                good = ParseNumber(value, 0, 86400, &number);
                settings->terminal.settingsTimeoutSeconds = static_cast<int>(number);
            } else if (option == "--fault") {
                good = ParseFault(value, settings);
            } else if (option == "--line-end") {
                const std::string end = value;
                settings->terminal.lineEnd = end == "crlf"       ? "\r\n"
                                             : end == "lf"       ? "\n"
                                             : end == "cr"       ? "\r"
                                             : end == "crlf-nul" ? std::string("\r\n\0", 3)
                                                                 : std::string();
                good = !settings->terminal.lineEnd.empty();
            } else if (option == "--data") {
                settings->dataPath = value;
            } else if (option == "--log") {
                settings->logPath = value;
            } else {
                good = false;
            }
            if (!good) {
                std::fprintf(stderr, "dtu-sim: bad option %s %s\n", option.c_str(), value);
                return false;
            }
        }
    }
    return true;
}

// Follows the link to the running executable, so the data file is found from any working
// directory. If the link cannot be read, the path is relative to the working directory instead.
std::string DefaultDataPath() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "dtu-sim-data/m3q27_parameters.tsv";
    }
    return (exe.parent_path() / "dtu-sim-data" / "m3q27_parameters.tsv").string();
}

// Opens the master and makes the slave raw once, so that nothing is echoed back before a
// program has set the line up itself. The master then reports a hang-up until a program
// opens the slave.
int OpenPseudoTerminal(std::string* slavePath) {
    // Non-blocking, so that neither a read nor a write can stall the main loop and its timing.
    // O_NOCTTY keeps the pseudo-terminal from becoming the simulator's own controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        return -1;
    }
    *slavePath = name;
    // Packet mode tells us when the program purges the line, which it does on opening; a
    // quick close and reopen shows no lasting hang-up.
    int packetMode = 1;
    if (ioctl(master, TIOCPKT, &packetMode) != 0) {
        return -1;
    }
    // This open and close is what brings about the hang-up state the main loop waits on: Linux
    // reports none on a master whose slave has never been opened. The raw settings outlast the
    // close because the master stays open.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        return -1;
    }
    termios raw{};
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    ::close(slave);
    return master;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::puts("dtu-sim " M3Q_VERSION);
        return 0;
    }
    Settings settings;
    if (!ParseArguments(argc, argv, &settings)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (settings.dataPath.empty()) {
        settings.dataPath = DefaultDataPath();
    }
    std::vector<SimParameter> parameters;
    std::string error;
    if (!LoadSimParameters(settings.dataPath, &parameters, &error)) {
        std::fprintf(stderr, "dtu-sim: %s\n", error.c_str());
        return 1;
    }
    std::ofstream log;
    if (!settings.logPath.empty()) {
        log.open(settings.logPath, std::ios::binary | std::ios::app);
        if (!log) {
            std::fprintf(stderr, "dtu-sim: cannot write %s\n", settings.logPath.c_str());
            return 1;
        }
    }

    // Whoever started us may stop reading after the first line.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);

    std::string slavePath;
    const int master = OpenPseudoTerminal(&slavePath);
    if (master < 0) {
        std::fprintf(stderr, "dtu-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);
    auto say = [&settings](const char* text) {
        if (!settings.quiet) {
            std::fprintf(stderr, "dtu-sim: %s\n", text);
        }
    };

    if (settings.baud == 0) {
        settings.baud = settings.rate;
    }
    SimTerminal terminal(settings.terminal, parameters);
    const std::size_t chunk = settings.chunk > 0  ? static_cast<std::size_t>(settings.chunk)
                              : settings.baud > 0 ? std::max<std::size_t>(1, settings.baud / 1000)
                                                  : 4096;
    // Time per piece at the paced rate; unpaced pieces get a small gap so they arrive apart.
    const auto gap =
        settings.baud > 0
            ? std::chrono::microseconds(chunk * 10 * 1000000 / settings.baud)
            : (settings.chunk > 0 ? std::chrono::microseconds(2000) : std::chrono::microseconds(0));
    bool connected = false;
    std::string pending;
    Clock::time_point nextWrite = Clock::now();

    while (!stopRequested) {
        const auto now = Clock::now();
        if (!connected) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 0) < 0 && errno != EINTR) {
                break;
            }
            if ((p.revents & POLLHUP) != 0) {
                std::this_thread::sleep_for(20ms);  // nobody has the port open
                continue;
            }
            connected = true;
            pending.clear();
            terminal.Connect(now);
            say("port opened");
        }

        terminal.Tick(now);
        pending += terminal.TakeOutput();
        if (terminal.WantsHangup() && pending.empty()) {
            // A hang-up drops what the program has not read yet; give it the last answer.
            std::this_thread::sleep_for(300ms);
            say("hanging up");
            break;
        }

        auto wake = terminal.NextDeadline();
        short events = POLLIN;
        if (!pending.empty()) {
            if (now >= nextWrite) {
                events |= POLLOUT;
            } else {
                wake = std::min(wake, nextWrite);
            }
        }
        // To the microsecond: whole milliseconds rounded up would stretch every paced piece.
        timespec timeout{};
        const timespec* limit = nullptr;
        if (wake != Clock::time_point::max()) {
            const auto left = std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::microseconds>(wake - now).count(), 0,
                60000000);
            timeout.tv_sec = static_cast<time_t>(left / 1000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000) * 1000;
            limit = &timeout;
        }
        pollfd p{master, events, 0};
        if (ppoll(&p, 1, limit, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A hang-up, or a read that fails, means the program closed the port; bytes that
        // came just before it are still taken.
        bool closed = (p.revents & (POLLHUP | POLLERR)) != 0;
        if ((p.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                // Packet mode: the first byte says whether data or a line event follows.
                closed = false;
                if (buffer[0] != TIOCPKT_DATA) {
                    if ((buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) != 0) {
                        pending.clear();
                        terminal.Connect(Clock::now());
                        say("port purged: booting again");
                    }
                } else if (n > 1) {
                    const std::string bytes(buffer + 1, static_cast<std::size_t>(n - 1));
                    if (log.is_open()) {
                        log.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                        log.flush();
                    }
                    // At another rate the terminal makes nothing of what comes.
                    if (AtTerminalRate(master, settings.rate)) {
                        terminal.Receive(bytes, Clock::now());
                        pending += terminal.TakeOutput();
                    }
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed = true;
            }
        }
        if (closed) {
            connected = false;
            terminal.Disconnect();
            pending.clear();
            say("port closed");
            continue;
        }
        if ((p.revents & POLLOUT) != 0 && !pending.empty()) {
            const std::size_t piece = std::min(pending.size(), chunk);
            const auto writeTime = Clock::now();
            const std::string sent = AtTerminalRate(master, settings.rate)
                                         ? pending.substr(0, piece)
                                         : LineNoise(pending.substr(0, piece));
            ssize_t n = sent.empty() ? static_cast<ssize_t>(piece)
                                     : ::write(master, sent.data(), sent.size());
            if (n > 0 && static_cast<std::size_t>(n) == sent.size()) {
                n = static_cast<ssize_t>(piece);
            }
            if (n > 0) {
                pending.erase(0, static_cast<std::size_t>(n));
                // On the schedule of the line rather than of the last wake-up, which comes a
                // little late each time; after a pause in the output it starts afresh.
                const auto base = writeTime - nextWrite < gap ? nextWrite : writeTime;
                nextWrite = base + gap * n / static_cast<long>(chunk);
            }
        }
    }
    ::close(master);
    return 0;
}
