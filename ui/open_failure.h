#pragma once

// What the program says when a serial device would not open, in one place for the window and
// for batch mode.

#include <string>

#include "serial/serial_port.h"
#include "settings/message_catalogue.h"

// The line that says why `device` would not open, in the catalogue's words (section
// "OnStartCom"): the device, the reason in plain words ("ErrorPermission", "ErrorBusy",
// "ErrorNoDevice", "ErrorOther") and the system's own message in brackets when there is one.
// The window logs it under "OpenError"; batch mode gives it as the reason its run stopped.
[[nodiscard]] std::string OpenFailureDetail(const MessageCatalogue& catalogue,
                                            const std::string& device,
                                            const SerialOpenError& error);
