#pragma once

// The codes of the window's own form messages, one name each for the dialogue, the form
// binding, the form rules and the window: the control set that the command enabling applies
// for a phase of the dialogue (UM_DEVICE_STATE's lParam), and the form rule to run
// (UM_LAYOUT's wParam).
//
// Threads: constants; any thread.

// The control sets, UM_DEVICE_STATE's lParam.
enum ControlSet : int {
    SETTINGS_MODE = 0,
    PORT_CLOSED = 1,
    JOB_RUNNING = 2,
    PORT_OPENED = 3,
};

// The layout codes, UM_LAYOUT's wParam.
enum LayoutRule : int {
    WORK_MODE = 0,
    ACTIVATION_METHOD = 1,
    DEBUG_LEVEL = 2,
    SERVER_COUNT = 3,
    LCP_ECHO = 4,
    ICMP_CHECK = 5,
    MANAGEMENT_PLATFORM = 6,
    DIO1_WORK_MODE = 7,
    DIO2_WORK_MODE = 8,
    DIO3_WORK_MODE = 9,
    IO_SELECTION = 10,
    IO1_CONTROL = 11,
    IO2_CONTROL = 12,
    IO3_CONTROL = 13,
    SMS_CONFIGURATION = 14,
    DATA_FORMAT = 15,
    DATA_FORMAT_SELECTED = 16,
    LORA_MODE = 17,
    IO2_MODE = 18,
    IO1_MODE = 19,
};
