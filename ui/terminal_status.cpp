#include "ui/terminal_status.h"

#include <cstdio>
#include <utility>

#include "model/form_codes.h"

namespace {

constexpr std::string_view SECTION = "StatusLine";
constexpr std::size_t VALUE_MAX = 80;

// One line for the label: control bytes as \xHH, so that a terminal's odd byte cannot break the
// line or hide itself.
std::string Shown(std::string_view value) {
    std::string shown;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else {
            shown.push_back(c);
        }
        if (shown.size() >= VALUE_MAX) {
            break;
        }
    }
    return shown;
}

std::string_view TrimmedLine(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string AnswerValue(std::string_view answer, std::string_view tag) {
    std::size_t start = answer.find(tag);
    if (start != std::string_view::npos) {
        start += tag.size();
    } else {
        start = answer.find_first_not_of("\r\n");
        if (start == std::string_view::npos) {
            return {};
        }
    }
    const std::size_t end = answer.find_first_of("\r\n", start);
    return Shown(TrimmedLine(answer.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start)));
}

TerminalStatus::TerminalStatus(LangTextFn langText, std::function<void(const std::string&)> show)
    : langText_(std::move(langText)), show_(std::move(show)) {}

void TerminalStatus::OnReadout(std::string_view deviceType, std::string_view idNumber,
                               std::string_view workMode) {
    const std::string type = Shown(deviceType);
    const std::string id = Shown(idNumber);
    if (type != deviceType_ || id != idNumber_) {
        firmware_.clear();
        sim_.clear();
    }
    deviceType_ = type;
    idNumber_ = id;
    workMode_ = Shown(workMode);
    Refresh();
}

void TerminalStatus::OnQueryAnswered(const Job& job, std::string_view answer) {
    if (job.kind == JOB_VERSION) {
        firmware_ = AnswerValue(answer, "+VER:");
    } else if (job.kind == JOB_SIM) {
        sim_ = AnswerValue(answer, "+CPIN:");
    } else {
        return;
    }
    Refresh();
}

void TerminalStatus::OnJobFinished(const Job& job, const JobResult& result) {
    if (job.kind == JOB_SIM && result.outcome == JobOutcome::REFUSED) {
        sim_ = "ERROR";
        Refresh();
    }
}

void TerminalStatus::OnDeviceState(std::uintptr_t state, std::intptr_t set) {
    if (set == PORT_CLOSED && state != 1) {
        deviceType_.clear();
        idNumber_.clear();
        workMode_.clear();
        firmware_.clear();
        sim_.clear();
        Refresh();
    }
}

void TerminalStatus::Refresh() {
    std::string text;
    const auto add = [&](std::string_view key, const std::string& value) {
        if (value.empty()) {
            return;
        }
        if (!text.empty()) {
            text += "   ";
        }
        text += (langText_ ? langText_(SECTION, key) : std::string(key)) + ": " + value;
    };
    add("DeviceType", deviceType_);
    add("IdNumber", idNumber_);
    add("WorkMode", workMode_);
    add("Firmware", firmware_);
    add("Sim", sim_);
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    if (show_) {
        show_(text_);
    }
}
