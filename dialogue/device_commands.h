#pragma once

// The device commands the user can give from the main window, by control name: each queues
// Jobs for the worker or, for "Login", writes directly.
//
// Threads: window thread only (the event dispatch). OnLogin takes state.rxLock twice, briefly,
// and writes with no lock held; the rest only push onto the JobQueue.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dialogue/dialogue_host.h"
#include "dialogue/job_queue.h"
#include "dialogue/receive_state.h"

// The PC's local time as the clock command carries it: "%04d/%02d/%02d,%02d:%02d:%02d".
[[nodiscard]] std::string CurrentTimeText(const std::tm& localTime);

// The clock command "AT+EXCCLK=\"<time text>\",5\r\n".
[[nodiscard]] std::string ClockCommand(const std::tm& localTime);

// The net mode to show from the answer to "AT+FINDNETMODE": the text after "+FINDNETMODE:" up
// to the next "\r\n", at most 39 characters. Nothing when more than 100 bytes were received,
// or the tag or the line end is missing; the control then keeps its text.
[[nodiscard]] std::optional<std::string> ShowNetMode(std::string_view received);

class DeviceCommands {
public:
    using LocalTime = std::function<std::tm()>;

    // Constructed on the window thread; debug builds check that the commands run there.
    // `localTime` gives the PC's local time for "SetTime"; by default the system's.
    DeviceCommands(ReceiveState& state, JobQueue& queue, DialogueHost& host,
                   LocalTime localTime = {});
    DeviceCommands(const DeviceCommands&) = delete;
    DeviceCommands& operator=(const DeviceCommands&) = delete;

    // A click on the control `name`. True when it is a device command and has been carried
    // out; false for every other name, which the dispatcher then handles itself (it handles
    // "Open", "Clear", "SaveToFile" and "LoadFromFile" before asking here).
    bool OnClick(std::string_view name);
    // The control `name` got the focus: "FINDNETMODE" asks for the net mode, only in settings
    // mode and only when the technician moved there (`byUser`: a click into the field, Tab or
    // Shift+Tab). The toolkit passes the focus on to it when the clicked command button is
    // disabled for its job; that must not put a query on the line. True when the name is
    // "FINDNETMODE".
    bool OnSetFocus(std::string_view name, bool byUser);

    // "Login": forget what was received, stop the keystrokes, send "+++" and wait for
    // "enter setting!" (no job, no time-out). With the port closed nothing is awaited.
    void OnLogin();

    // Writes `text` directly and logs it with the send prefix and "\r\n". With the port closed
    // nothing is sent, the log says so, and the result is false.
    bool ComSend(std::string_view text);

private:
    void Queue(int kind, std::string_view command);

    ReceiveState& state_;
    JobQueue& queue_;
    DialogueHost& host_;
    LocalTime localTime_;
    const std::thread::id windowThread_ = std::this_thread::get_id();
};
