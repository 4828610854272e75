#pragma once

// The status line: what the terminal on the port is, at a glance. A readout gives its device
// type, ID number and work mode; the answers to the version and SIM queries the technician
// asked for add the firmware version and the SIM state. It only listens: nothing here sends a
// command.
//
// Threads: window thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dialogue/job.h"
#include "dialogue/job_outcome.h"

class TerminalStatus {
public:
    using LangTextFn = std::function<std::string(std::string_view section, std::string_view key)>;
    // `show` puts the line where the window shows it.
    TerminalStatus(LangTextFn langText, std::function<void(const std::string&)> show);

    // A readout has been shown: its device values and the work mode as the form shows it. A
    // terminal other than the last one forgets the version and SIM state of that one.
    void OnReadout(std::string_view deviceType, std::string_view idNumber,
                   std::string_view workMode);
    // A confirmed query's answer; the version and SIM answers are taken.
    void OnQueryAnswered(const Job& job, std::string_view answer);
    // A SIM query the terminal refused says as much about the SIM.
    void OnJobFinished(const Job& job, const JobResult& result);
    // Closing the port forgets the terminal.
    void OnDeviceState(std::uintptr_t state, std::intptr_t set);

    [[nodiscard]] const std::string& Text() const { return text_; }

private:
    void Refresh();

    LangTextFn langText_;
    std::function<void(const std::string&)> show_;
    std::string deviceType_;
    std::string idNumber_;
    std::string workMode_;
    std::string firmware_;
    std::string sim_;
    std::string text_;
};

// The value of an answer line "+TAG: value" (the first line of the answer when it has no such
// line), one line, control bytes as \xHH, at most 80 bytes.
[[nodiscard]] std::string AnswerValue(std::string_view answer, std::string_view tag);
