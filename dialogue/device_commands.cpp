/*
 * Turns clicks and focus changes on named controls into commands for the terminal. Most of them
 * become jobs in the queue; the login instead writes to the port at once through ComSend and then
 * records in the shared ReceiveState, under its rxLock, which answer is awaited. The handlers
 * assert that they run on the window thread. The free functions format the clock command and take
 * the network mode out of an answer.
 */
#include "dialogue/device_commands.h"

#include <cassert>
#include <cstdio>
#include <mutex>
#include <utility>

#include "text/byte_text.h"

namespace {

constexpr std::string_view NET_MODE_TAG = "+FINDNETMODE:";
constexpr std::size_t NET_MODE_ANSWER_MAX = 100;
constexpr std::size_t NET_MODE_TEXT_MAX = 39;

std::tm SystemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// tm counts years from 1900 and months from 0: tm_year 124, tm_mon 0 and tm_mday 5 at 9:03:07 give
// "2024/01/05,09:03:07".
std::string CurrentTimeText(const std::tm& localTime) {
    char text[80];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d,%02d:%02d:%02d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return text;
}

std::string ClockCommand(const std::tm& localTime) {
    return "AT+EXCCLK=\"" + CurrentTimeText(localTime) + "\",5\r\n";
}

// Gives the text between the tag and the next CR LF, cut to 39 bytes: "+FINDNETMODE:LTE\r\n" gives
// "LTE". Nothing comes back for more than 100 bytes, without the tag, or while the line is
// unfinished; an empty value is still a result.
std::optional<std::string> ShowNetMode(std::string_view received) {
    if (received.size() > NET_MODE_ANSWER_MAX) {
        return std::nullopt;
    }
    const std::size_t tag = received.find(NET_MODE_TAG);
    if (tag == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t lineEnd = received.find("\r\n", tag);
    if (lineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = tag + NET_MODE_TAG.size();
    const std::string_view value = received.substr(start, lineEnd - start);
    return std::string(value.substr(0, NET_MODE_TEXT_MAX));
}

// An empty `localTime` falls back to the system clock; passing one lets a caller fix the time
// "SetTime" sends.
DeviceCommands::DeviceCommands(ReceiveState& state, JobQueue& queue, DialogueHost& host,
                               LocalTime localTime)
    : state_(state),
      queue_(queue),
      host_(host),
      localTime_(localTime ? std::move(localTime) : LocalTime(SystemLocalTime)) {}

void DeviceCommands::Queue(int kind, std::string_view command) {
    queue_.PushJob(MakeJob(kind, command));
}

// True means that the name belongs here, not that something was sent: a refused login or a dropped
// multi-line name also gives true. The fixed names are tested before the search for "AT+" anywhere
// in the name.
bool DeviceCommands::OnClick(std::string_view name) {
    assert(std::this_thread::get_id() == windowThread_);
    if (name == "Load") {
        Queue(JOB_READ_ALL, COMMAND_SHOW);
    } else if (name == "Save") {
        host_.SaveChanges();
    } else if (name == "RestoreFactory") {
        Queue(JOB_FACTORY, COMMAND_FACTORY);
    } else if (name == "Login") {
        OnLogin();
    } else if (name == "SetTime") {
        Queue(JOB_WRITE_PARAM, ClockCommand(localTime_()));
    } else if (name == "READFILELOG") {
        Queue(JOB_LOG_FILE, COMMAND_READ_LOG_FILE);
    } else if (name == "CPIN") {
        Queue(JOB_SIM, COMMAND_SIM);
    } else if (name == "CSQ") {
        Queue(JOB_SIGNAL, COMMAND_SIGNAL);
    } else if (name == "GetVer") {
        Queue(JOB_VERSION, COMMAND_VERSION);
    } else if (name == "quit") {
        Queue(JOB_QUIT, COMMAND_QUIT);
        // The state changes at once, before the terminal has answered.
        host_.PostDeviceState(0, SETTINGS_MODE);
    } else if (name.find("AT+") != std::string_view::npos) {
        // A name with a line break in it would send a second command; such a control sends
        // nothing.
        if (IsSingleLine(name)) {
            Queue(JOB_RAW, std::string(name) + "\r\n");
        }
    } else {
        return false;
    }
    return true;
}

// Focus set by the program, or before login, sends nothing, but the control still counts as
// handled.
bool DeviceCommands::OnSetFocus(std::string_view name, bool byUser) {
    assert(std::this_thread::get_id() == windowThread_);
    if (name != "FINDNETMODE") {
        return false;
    }
    if (byUser && host_.IsLoggedIn()) {
        Queue(JOB_NET_MODE, COMMAND_FIND_NET_MODE);
    }
    return true;
}

void DeviceCommands::OnLogin() {
    assert(std::this_thread::get_id() == windowThread_);
    {
        // The lock is held for the reset alone and released before ComSend calls into the host.
        std::lock_guard lock(state_.rxLock);
        state_.ResetBuffer();
    }
    host_.StopKeyTimer();
    if (!ComSend(COMMAND_ESCAPE)) {
        return;
    }
    // Reached only when the escape was written; after a refused write no login answer is awaited.
    std::lock_guard lock(state_.rxLock);
    state_.awaitedKind = JOB_LOGIN;
}

// Bypasses the job queue. `text` goes to the port unchanged; `line` is a labelled copy of it
// passed alongside.
bool DeviceCommands::ComSend(std::string_view text) {
    const std::string line =
        host_.LangText("ComSend", "send", "") + ":" + std::string(text) + "\r\n";
    if (!host_.WriteToPort(text, line)) {
        // Refused at once: nothing went on the line, so no answer will come.
        host_.PostLog(host_.LangText("WorkerJobThreadProc", "NotSent", "\r\n"));
        return false;
    }
    return true;
}
