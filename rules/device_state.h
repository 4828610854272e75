#pragma once

// The command enabling: the single place that switches the command buttons and the port
// settings for the phase of the dialogue with the terminal, and shows whether the terminal is
// in its settings mode. The handler of UM_DEVICE_STATE.
//
// Threads: window thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/form_codes.h"
#include "rules/form_rules.h"

namespace dui {
class PaintManager;
}

namespace rules {

class DeviceState {
public:
    // `setLoggedIn` records whether the terminal is in its settings mode (the window's
    // `loggedIn`). Everything must outlive the object.
    DeviceState(dui::PaintManager& manager, std::function<void(bool)> setLoggedIn,
                LangTextFn langText);

    // state: exactly 1 is on, anything else off. set: 0 to 3; any other value changes nothing.
    void ApplyDeviceState(std::uintptr_t state, std::intptr_t set);
    // Enables or disables the control; a missing one is skipped.
    void EnableControl(std::string_view name, bool on);
    // Records the settings-mode state and shows it in the "DeviceState" label; entering
    // settings mode hides the help pane for good.
    void SetDeviceState(bool on);

private:
    dui::PaintManager& manager_;
    std::function<void(bool)> setLoggedIn_;
    LangTextFn langText_;
};

}  // namespace rules
