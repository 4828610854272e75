#include "tools/dtu-sim/sim_terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

using namespace std::chrono_literals;

constexpr auto BOOT_PAUSE = 200ms;  // the program sets up its line before the first byte
constexpr auto PROMPT_INTERVAL = 1s;

// Works on a copy, so the caller keeps the text as received; HandleLine needs that for values,
// whose case matters. The length does not change, so positions found in the result also hold in
// the original.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

const char COMMAND_LIST[] =
    "\r\nAT+LIST      this list\r\n"
    "AT+SHOW      show all settings\r\n"
    "AT+<CMD>=<value>  change a setting\r\n"
    "AT+FACTORY   restore factory settings\r\n"
    "AT+VER       firmware version\r\n"
    "AT+CPIN?     SIM card state\r\n"
    "AT+CSQ       signal quality\r\n"
    "AT+FINDNETMODE  network mode\r\n"
    "AT+READFILELOG  log file\r\n"
    "AT+EXCCLK=\"yyyy/mm/dd,hh:mm:ss\",<zone>  set the clock\r\n"
    "AT+QUIT      leave settings mode\r\n";

}  // namespace

// Reads one parameter per line as tab-separated fields: command, label, then optionally a value
// and the word "port". Empty lines and lines starting with # are skipped, and a CR before the line
// end is dropped. On failure *error says why, and *parameters may hold the rows read so far.
bool LoadSimParameters(const std::string& path, std::vector<SimParameter>* parameters,
                       std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read " + path;
        return false;
    }
    parameters->clear();
    std::string text;
    int lineNumber = 0;
    while (std::getline(file, text)) {
        ++lineNumber;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = text.find('\t', start);
            // Without a further tab the count is far larger than what is left, and substr stops at
            // the end of the text. A trailing tab therefore gives one last, empty field.
            fields.push_back(text.substr(start, tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) {
            *error = path + ":" + std::to_string(lineNumber) + ": needs command and label";
            return false;
        }
        SimParameter parameter;
        parameter.command = Upper(fields[0]);
        parameter.label = fields[1];
        parameter.value = fields.size() > 2 ? fields[2] : "";
        parameter.portNumber = fields.size() > 3 && fields[3] == "port";
        parameters->push_back(parameter);
    }
    // The empty test comes first because front() needs an element; a file of comments alone fails
    // here too.
    if (parameters->empty() || parameters->front().label != "Access Point Name:") {
        *error = path + ": the listing must start with \"Access Point Name:\"";
        return false;
    }
    return true;
}

SimTerminal::SimTerminal(SimOptions simOptions, std::vector<SimParameter> simParameters)
    : options_(std::move(simOptions)), initial_(std::move(simParameters)) {
    if (!options_.deviceType.empty()) {
        for (SimParameter& parameter : initial_) {
            if (parameter.label == "Device Type:") {
                parameter.value = options_.deviceType;
            }
        }
    }
    // Copied after the override, so AT+FACTORY, which goes back to initial_, keeps the device type
    // chosen in the options.
    parameters_ = initial_;
}

void SimTerminal::Connect(Clock::time_point now) {
    line_.clear();
    recent_.clear();
    output_.clear();
    lastInput_ = now;
    if (options_.startInSettings) {
        state_ = State::SETTINGS;
        bootStart_ = now;
        promptsShown_ = options_.prompts;
        EnterSettings(now, false);
        return;
    }
    if (options_.running) {
        state_ = State::WORKING;
        return;
    }
    StartBoot(now);
}

// In the OFF state Receive and Tick do nothing and NextDeadline reports no deadline, until the
// next Connect.
void SimTerminal::Disconnect() {
    state_ = State::OFF;
    output_.clear();
}

void SimTerminal::StartBoot(Clock::time_point now) {
    state_ = State::BOOTING;
    // Lies in the future, so Tick prints nothing until the pause is over.
    bootStart_ = now + BOOT_PAUSE;
    promptsShown_ = 0;
    line_.clear();
}

// Also runs when settings mode is already on, where "+++" just brings the greeting again. Clearing
// line_ keeps earlier bytes out of the first command, and the idle time starts anew.
void SimTerminal::EnterSettings(Clock::time_point now, bool fromEscape) {
    state_ = State::SETTINGS;
    lastInput_ = now;
    line_.clear();
    if (fromEscape) {
        Answer("enter setting!\r\n");
        return;
    }
    Answer("\r\nEntered settings mode. AT+LIST lists the commands.\r\n");
}

// Input may be cut anywhere, because line_ and recent_ live on between calls. For "AT\r\n" in one
// piece, the CR marks the line as done, the LF changes nothing, and the line is handled at the
// end. If the LF comes in a later call, it ends an empty line, which HandleLine ignores.
void SimTerminal::Receive(const std::string& bytes, Clock::time_point now) {
    if (state_ == State::OFF) {
        return;
    }
    // A line is handled once its whole line end is in, so the echo of "\r\n" comes before
    // the answer, as on the terminal.
    bool lineDone = false;
    auto finishLine = [&] {
        if (lineDone) {
            lineDone = false;
            std::string complete;
            // Swapped out first, so that line_ is already empty while the command runs and the
            // next byte starts a new line.
            complete.swap(line_);
            HandleLine(complete);
        }
    };
    for (char c : bytes) {
        // The last three bytes, kept apart from line_ so that the escape is seen in every mode and
        // across calls.
        recent_.push_back(c);
        if (recent_.size() > 3) {
            recent_.erase(0, recent_.size() - 3);
        }
        if (state_ == State::SETTINGS && options_.echo) {
            output_.push_back(c);
        }
        // The escape counts outside a command only: a value may well hold "+++".
        if (recent_ == "+++" && (state_ != State::SETTINGS || lineDone ||
                                 Upper(line_).find("AT") == std::string::npos)) {
            // Without this a fourth plus sign would count as another escape; now three new ones
            // are needed.
            recent_.clear();
            if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "++") == 0) {
                line_.erase(line_.size() - 2);
            }
            finishLine();
            EnterSettings(now, true);
            continue;
        }
        switch (state_) {
            case State::BOOTING:
                if (c == 's' || c == 'S') {
                    // The mode changes at once, so the rest of the same input is read as settings
                    // input. Further keys, as in "ssAT", end up in front of the command, where
                    // HandleLine skips them.
                    EnterSettings(now, false);
                }
                break;
            case State::SETTINGS:
                lastInput_ = now;
                if (c == '\r' || c == '\n') {
                    lineDone = true;
                } else {
                    finishLine();
                    // The mode is tested again because the line just finished may have been
                    // AT+QUIT. Bytes beyond 1024 are dropped, but the line is still handled when
                    // it ends.
                    if (state_ == State::SETTINGS && line_.size() < 1024) {
                        line_.push_back(c);
                    }
                }
                break;
            case State::WORKING:
            case State::OFF:
                break;
        }
    }
    if (state_ == State::SETTINGS) {
        finishLine();
    }
}

void SimTerminal::Tick(Clock::time_point now) {
    if (state_ == State::BOOTING) {
        const bool endless = options_.prompts == 0;
        while ((endless || promptsShown_ < options_.prompts) &&
               now >= bootStart_ + promptsShown_ * PROMPT_INTERVAL) {
            if (promptsShown_ == 0) {
                output_ += "\r\nM3Q27 DTU " + DeviceType() + " starting\r\n";
            }
            output_ += "Press 's' key to enter settings mode\r\n";
            ++promptsShown_;
        }
        if (!endless && promptsShown_ == options_.prompts &&
            now >= bootStart_ + options_.prompts * PROMPT_INTERVAL) {
            state_ = State::WORKING;
            output_ += "\r\nWorking: data mode\r\n";
        }
    } else if (state_ == State::SETTINGS && options_.settingsTimeoutSeconds > 0 &&
               now >= lastInput_ + std::chrono::seconds(options_.settingsTimeoutSeconds)) {
        output_ += "\r\nSeting Timeout and quit\r\n";
        StartBoot(now);
        bootStart_ = now;
    }
}

SimTerminal::Clock::time_point SimTerminal::NextDeadline() const {
    if (state_ == State::BOOTING) {
        const int due =
            options_.prompts == 0 ? promptsShown_ : std::min(promptsShown_, options_.prompts);
        return bootStart_ + due * PROMPT_INTERVAL;
    }
    if (state_ == State::SETTINGS && options_.settingsTimeoutSeconds > 0) {
        return lastInput_ + std::chrono::seconds(options_.settingsTimeoutSeconds);
    }
    return Clock::time_point::max();
}

std::string SimTerminal::TakeOutput() {
    std::string taken;
    taken.swap(output_);
    return taken;
}

std::string SimTerminal::DeviceType() {
    const SimParameter* type = Find("-");
    return type != nullptr ? type->value : std::string();
}

// The first row with the command wins if several share it. The pointer leads into parameters_, so
// it must not be kept across AT+FACTORY, which replaces the rows.
SimParameter* SimTerminal::Find(const std::string& command) {
    for (SimParameter& parameter : parameters_) {
        if (parameter.command == command) {
            return &parameter;
        }
    }
    return nullptr;
}

// Puts the chosen faults in front, once per answer, then adds the text with its line ends
// replaced. The boot messages and the timeout notice go straight to output_, so they keep CR LF
// and carry no noise.
void SimTerminal::Answer(const std::string& text) {
    if (options_.garbage) {
        // Line noise that never forms one of the terminal's words.
        for (int i = 0; i < 6; ++i) {
            garbageSeed_ = garbageSeed_ * 1103515245u + 12345u;
            // The top bit puts each byte in 0x80 to 0xff, where there are no ASCII letters and no
            // CR or LF.
            output_.push_back(static_cast<char>(0x80 | ((garbageSeed_ >> 16) & 0x7f)));
        }
    }
    if (options_.nulBytes) {
        output_.push_back('\0');
    }
    if (options_.lineEnd == "\r\n") {
        output_ += text;
        return;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Only a full CR LF pair is replaced, and the extra step skips its LF. With "\n" as line
        // end, "\r\nOK\r\n" shrinks from 6 bytes to 4.
        if (text.compare(at, 2, "\r\n") == 0) {
            output_ += options_.lineEnd;
            ++at;
        } else {
            output_.push_back(text[at]);
        }
    }
}

std::string SimTerminal::Listing() const {
    std::string listing;
    int lineNumber = 0;
    for (const SimParameter& parameter : parameters_) {
        listing += parameter.label + parameter.value;
        // Every tenth row gets its NUL between the value and the line end, so the fault also hits
        // the middle of an answer.
        if (options_.nulBytes && ++lineNumber % 10 == 0) {
            listing.push_back('\0');
        }
        listing += "\r\n";
    }
    return listing + "\r\nOK\r\n";
}

// The stamp fills positions 1 to 19 between the quotes, and the zone starts at 22, so 23
// characters are the least that can be valid. "2024/02/29,12:00:00",32 passes; the same day in
// 2023 does not.
bool SimTerminal::ValidClock(const std::string& value) {
    // "yyyy/mm/dd,hh:mm:ss",zone
    if (value.size() < 23 || value[0] != '"' || value[20] != '"' || value[21] != ',') {
        return false;
    }
    const std::string stamp = value.substr(1, 19);
    static const char SHAPE[] = "dddd/dd/dd,dd:dd:dd";
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
        // Once this has passed, the digit positions hold nothing but digits, so the atoi calls
        // below cannot meet a sign or other text.
        if (SHAPE[i] == 'd' ? !digit : stamp[i] != SHAPE[i]) {
            return false;
        }
    }
    const std::string zone = value.substr(22);
    char* end = nullptr;
    const long zoneValue = std::strtol(zone.c_str(), &end, 10);
    if (zone.empty() || *end != '\0' || zoneValue < -48 || zoneValue > 48) {
        return false;
    }
    auto number = [&stamp](std::size_t at, std::size_t length) {
        return std::atoi(stamp.substr(at, length).c_str());
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    // February has 29 here; the leap year test below takes that day away in other years.
    static const int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) {
        return false;
    }
    // Upper limits are enough, since two digits cannot give a negative number.
    return number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 59;
}

// Cuts the line at the first '=' into a name, which is folded, and a value, which keeps its case
// and any further '='. For example, "sat+ver" is read as AT+VER without a value. A line without
// "AT" gets no answer at all, not even ERROR.
void SimTerminal::HandleLine(const std::string& received) {
    // Anything before "AT" is noise, such as settings keys that were still on their way.
    const std::string folded = Upper(received);
    const std::size_t at = folded.find("AT");
    if (at == std::string::npos) {
        return;
    }
    const std::string command = received.substr(at);
    const std::size_t equals = command.find('=');
    const std::string name = Upper(command.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : command.substr(equals + 1);

    if (options_.noAnswer.count(name) != 0) {
        return;
    }
    // Commands silenced by no-answer have already returned and do not count towards the hang-up;
    // those answered with ERROR do.
    ++commandsAnswered_;
    if (options_.hangupAfter >= 0 && commandsAnswered_ >= options_.hangupAfter) {
        // Only notes the wish: the answer to this command is still produced below, and the caller
        // hangs up once it is written.
        hangupDue_ = true;
    }
    if (options_.errorFor.count(name) != 0) {
        Answer("\r\nERROR\r\n");
        return;
    }

    const std::string ok = "\r\nOK\r\n";
    if (equals == std::string::npos) {
        if (name == "AT") {
            Answer(ok);
        } else if (name == "AT+LIST") {
            Answer(COMMAND_LIST + ok);
        } else if (name == "AT+SHOW") {
            Answer(Listing());
        } else if (name == "AT+FACTORY") {
            parameters_ = initial_;
            Answer(ok);
        } else if (name == "AT+QUIT") {
            Answer(ok);
            // From here Receive ignores input except "+++", which leads back to settings mode
            // without a boot.
            state_ = State::WORKING;
        } else if (name == "AT+VER") {
            Answer("\r\n+VER: M3Q27 " + DeviceType() + " V2.1.8 2024-03-07\r\n" + ok);
        } else if (name == "AT+CPIN?") {
            Answer("\r\n+CPIN: READY\r\n" + ok);
        } else if (name == "AT+CSQ") {
            Answer("\r\n+CSQ: 23,99\r\n" + ok);
        } else if (name == "AT+FINDNETMODE") {
            Answer("\r\n+FINDNETMODE:LTE\r\n" + ok);
        } else if (name == "AT+READFILELOG") {
            Answer(
                "\r\n2024/03/07,09:05:03 power on\r\n"
                "2024/03/07,09:05:11 SIM ready, signal 23\r\n"
                "2024/03/07,09:05:18 PPP up\r\n"
                "2024/03/07,09:05:19 server 1 connected\r\n" +
                ok);
        } else if (name.size() > 1 && name.back() == '?' && Find(name.substr(0, name.size() - 1))) {
            // A trailing '?' asks for the current value, so the row is looked up without it.
            Answer("\r\n" + Find(name.substr(0, name.size() - 1))->value + "\r\n" + ok);
        } else {
            Answer("\r\nERROR\r\n");
        }
        return;
    }

    if (name == "AT+EXCCLK") {
        Answer(ValidClock(value) ? ok : "\r\nERROR\r\n");
        return;
    }
    SimParameter* parameter = name == "-" ? nullptr : Find(name);
    // Values are limited to 99 bytes; an empty one is fine unless the row is a port.
    bool accepted = parameter != nullptr && value.size() < 100;
    for (char c : value) {
        // Rejects control characters such as tab and NUL. The cast lets bytes from 0x80 up pass,
        // which would be negative where char is signed.
        if (static_cast<unsigned char>(c) < 0x20) {
            accepted = false;
        }
    }
    if (accepted && parameter->portNumber) {
        char* end = nullptr;
        const long port = std::strtol(value.c_str(), &end, 10);
        // The empty test is needed because strtol leaves end at the terminating NUL for an empty
        // value, which would otherwise pass as port 0.
        accepted = !value.empty() && *end == '\0' && port >= 0 && port <= 65535;
    }
    if (!accepted) {
        Answer("\r\nERROR\r\n");
        return;
    }
    // Changes the working copy only, so AT+FACTORY can still bring back the value from initial_.
    parameter->value = value;
    Answer(ok);
}
