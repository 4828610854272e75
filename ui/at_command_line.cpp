// The AT command line under the communication log: one typed command, sent as a raw job.

#include "ui/at_command_line.h"

#include "dialogue/job.h"
#include "platform/dui/control.h"
#include "text/byte_text.h"
#include "ui/frame_window.h"

void CommandHistory::Add(const std::string& command) {
    if (entries_.empty() || entries_.back() != command) {
        entries_.push_back(command);
        if (entries_.size() > MAX_ENTRIES) {
            entries_.erase(entries_.begin());
        }
    }
    position_ = entries_.size();
    draft_.clear();
}

std::optional<std::string> CommandHistory::Older(const std::string& current) {
    if (position_ > entries_.size()) {
        position_ = entries_.size();
    }
    if (position_ == 0) {
        return std::nullopt;
    }
    if (position_ == entries_.size()) {
        draft_ = current;
    }
    --position_;
    return entries_[position_];
}

std::optional<std::string> CommandHistory::Newer() {
    if (position_ >= entries_.size()) {
        return std::nullopt;
    }
    ++position_;
    return position_ == entries_.size() ? draft_ : entries_[position_];
}

void CM3Q27FrameWnd::OnAtCommandKey(const std::string& type) {
    dui::Control* field = paintManager_.FindControl("ATCommand");
    if (field == nullptr) {
        return;
    }
    if (type == "arrowup" || type == "arrowdown") {
        const std::optional<std::string> shown =
            type == "arrowup" ? atHistory_.Older(field->GetText()) : atHistory_.Newer();
        if (shown) {
            field->SetText(*shown);
        }
        return;
    }
    const std::string command = field->GetText();
    if (command.empty()) {
        return;
    }
    constexpr const char* SECTION = "SendAtCommand";
    // A line break would end the command early and send the rest as a command of its own.
    if (!IsSingleLine(command)) {
        log_.AppendLog(catalogue_.LangText(SECTION, "BadCharacter", "\r\n"));
        return;
    }
    // Outside settings mode the terminal passes what it receives on to the network.
    if (!dialogue_.IsLoggedIn() || !dialogue_.Port().IsOpen()) {
        log_.AppendLog(catalogue_.LangText(SECTION, "NotInSettings", "\r\n"));
        return;
    }
    // A job like every other: the worker sends it after the running one, waits for "OK" or
    // "ERROR", and the answer shows in the log.
    dialogue_.Queue().PushJob(MakeJob(JOB_RAW, command + "\r\n"));
    atHistory_.Add(command);
    field->SetText("");
}
