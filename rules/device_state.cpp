#include "rules/device_state.h"

#include <utility>

#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"

namespace rules {

namespace {

// A cell: enabled with the state, against it, or not touched by the set.
constexpr char STATE = 'S';
constexpr char INVERSE = 'I';

// One character of cells per set, so each string needs four; a '-' leaves the control as it was.
struct ControlRow {
    const char* name;
    // Sets 0 to 3.
    const char* cells;
};

constexpr ControlRow ROWS[] = {
    {"Save", "SSS-"},
    {"Load", "SSS-"},
    {"RestoreFactory", "SSS-"},
    {"LoadFromFile", "SSS-"},
    {"SaveToFile", "SSS-"},
    {"SetTime", "SSS-"},
    {"GetVer", "SSS-"},
    {"READFILELOG", "SSS-"},
    {"CPIN", "SSS-"},
    {"CSQ", "SSS-"},
    {"quit", "SSS-"},
    {"Login", "IS-S"},
    {"Checkcode", "-I-I"},
    {"BaudRate1", "-I-I"},
    {"SerialPort", "-I-I"},
    {"History", "SSS-"},
    {"Find", "-I-I"},
    // The meter polls between jobs, so a job leaves it as it is.
    {"SignalMeter", "SS--"},
    // The query page's buttons send their own names as commands: outside settings mode the
    // terminal would pass them on to its server.
    {"AT+CCID", "SSS-"},
    {"AT+CIMI", "SSS-"},
    {"AT+CGSN", "SSS-"},
    {"AT+CREG?", "SSS-"},
    {"AT+COPS?", "SSS-"},
    {"AT+CGATT?", "SSS-"},
};

}  // namespace

DeviceState::DeviceState(dui::PaintManager& manager, std::function<void(bool)> setLoggedIn,
                         LangTextFn langText)
    : manager_(manager), setLoggedIn_(std::move(setLoggedIn)), langText_(std::move(langText)) {}

void DeviceState::ApplyDeviceState(std::uintptr_t state, std::intptr_t set) {
    // Any state other than 1 counts as off.
    const bool on = state == 1;
    // Guards the index into cells below.
    if (set < SETTINGS_MODE || set > PORT_OPENED) {
        return;
    }
    for (const ControlRow& row : ROWS) {
        // For Login, "IS-S", set 0 with state 1 reads 'I' and disables the control; state 0
        // enables it.
        const char cell = row.cells[set];
        if (cell == STATE) {
            EnableControl(row.name, on);
        } else if (cell == INVERSE) {
            EnableControl(row.name, !on);
        }
    }
    if (set == SETTINGS_MODE || set == PORT_CLOSED) {
        SetDeviceState(on);
    }
}

void DeviceState::EnableControl(std::string_view name, bool on) {
    // A name the manager does not find is skipped, so the remaining rows still apply.
    if (dui::Control* control = manager_.FindControl(std::string(name)); control != nullptr) {
        control->SetEnabled(on);
    }
}

void DeviceState::SetDeviceState(bool on) {
    // Runs before the label is looked up, so the callback is told even when there is no label.
    if (setLoggedIn_) {
        setLoggedIn_(on);
    }
    dui::Control* label = manager_.FindControl("DeviceState");
    if (label == nullptr) {
        return;
    }
    label->SetText(langText_ ? langText_("SetDeviceState", on ? "szLoginOn" : "szLoginOff")
                             : std::string());
    if (on) {
        if (dui::Control* help = manager_.FindControl("helpGroupBox"); help != nullptr) {
            help->SetVisible(false);
        }
    }
}

}  // namespace rules
