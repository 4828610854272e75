#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

// One parameter of the simulated terminal: the command that writes it, the label that
// introduces it in the settings listing, and its value.
struct SimParameter {
    std::string command;  // upper case; "-" for a listed value that cannot be written
    std::string label;    // as listed, colon included, without the line start
    std::string value;
    bool portNumber = false;  // takes only 0 to 65535
};

struct SimOptions {
    std::string deviceType;  // empty: the data file's value
    bool echo = true;
    bool startInSettings = false;
    // How often the boot prompt is printed, a second apart; 0: until a key comes, as a terminal
    // that is powered off and on again and again.
    int prompts = 3;
    // At work from the moment the port opens, without a word: only "+++" is heard.
    bool running = false;
    int settingsTimeoutSeconds = 120;
    std::set<std::string> noAnswer;  // upper-case command names that get no answer
    std::set<std::string> errorFor;  // upper-case command names answered with ERROR
    bool nulBytes = false;
    bool garbage = false;
    int hangupAfter = -1;  // hang up once this many commands were answered
    // What every CR LF of an answer becomes: a terminal with other line ends.
    std::string lineEnd = "\r\n";
};

// Reads the data file; returns false with `error` set when it cannot be used.
bool LoadSimParameters(const std::string& path, std::vector<SimParameter>* parameters,
                       std::string* error);

// The terminal's side of the dialogue, without I/O: bytes and the time go in, bytes to send
// come out. Single-threaded.
//
// Each time a program opens the port the terminal boots: after a short pause it prints its
// prompt naming the 's' key three times (SimOptions::prompts), one second apart; an 's' before
// the boot is over enters settings mode, otherwise it goes to work and then listens only for
// "+++". A running terminal is at work at once.
class SimTerminal {
public:
    using Clock = std::chrono::steady_clock;

    SimTerminal(SimOptions options, std::vector<SimParameter> parameters);

    void Connect(Clock::time_point now);
    void Disconnect();
    void Receive(const std::string& bytes, Clock::time_point now);
    void Tick(Clock::time_point now);
    // The next moment Tick has something to do; max() when nothing is due.
    [[nodiscard]] Clock::time_point NextDeadline() const;
    [[nodiscard]] std::string TakeOutput();
    [[nodiscard]] bool WantsHangup() const { return hangupDue_; }

private:
    enum class State { OFF, BOOTING, SETTINGS, WORKING };

    void StartBoot(Clock::time_point now);
    void EnterSettings(Clock::time_point now, bool fromEscape);
    void HandleLine(const std::string& line);
    void Answer(const std::string& text);
    std::string Listing() const;
    SimParameter* Find(const std::string& command);
    std::string DeviceType();
    static bool ValidClock(const std::string& value);

    SimOptions options_;
    std::vector<SimParameter> initial_;
    std::vector<SimParameter> parameters_;
    State state_ = State::OFF;
    Clock::time_point bootStart_{};
    int promptsShown_ = 0;
    Clock::time_point lastInput_{};
    std::string line_;
    std::string recent_;  // the last bytes received, to spot "+++"
    std::string output_;
    int commandsAnswered_ = 0;
    bool hangupDue_ = false;
    unsigned garbageSeed_ = 12345;
};
