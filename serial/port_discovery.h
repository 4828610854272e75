#pragma once

#include <string>
#include <vector>

// One entry of the port selector. `text` is "COM" + number + two blanks + device path, and
// two blanks + `identity` when there is one; the window parses the number after the first
// three characters and looks the path up here.
struct PortEntry {
    int number = 0;
    std::string devicePath;
    std::string text;
    // A name that stays the same when the adapter is plugged in again: its /dev/serial/by-id
    // link, or the path named on the command line. Empty when the device has neither.
    std::string stableName;
    // The USB adapter as a person recognises it: maker, model and serial number, for example
    // "FTDI FT232R USB UART (A5XK3RJT)". Empty for devices that are not on USB.
    std::string identity;
    std::string serialNumber;

    // What tells this device from others across unplugging: the stable name, else the path.
    [[nodiscard]] const std::string& Key() const {
        return stableName.empty() ? devicePath : stableName;
    }
};

// The serial ports of this run, numbered COM1, COM2, ... in list order: first the devices
// named on the command line, in their order, then the machine's own serial devices found in
// sysfs, without opening any of them. A device of the machine is listed when its tty has a
// device behind it that is not virtual, when an on-board UART reports a real type (type 0 is
// a phantom port without hardware), when it is not an active kernel console, and when its
// node exists under `devRoot`. USB adapters
// and modems (ttyUSB, ttyACM) come first, then the others; within each group by name, with
// numbers in numeric order. A device named on the command line is not listed twice. Network
// ports among the named ones ("rfc2217://…", "tcp://…") come last, in their order, with their
// name as device path and stable name.
// The identity of a USB device is read from the sysfs attributes of the USB device above it
// (manufacturer, product, serial; idVendor:idProduct when it names neither), its stable name
// from the links in `devRoot`/serial/by-id.
// Safe to call from any thread; reads only the file system.
[[nodiscard]] std::vector<PortEntry> DiscoverPorts(const std::vector<std::string>& commandLinePorts,
                                                   const std::string& sysfsRoot = "/sys",
                                                   const std::string& devRoot = "/dev");

// The entry whose number is `number`, or nullptr.
[[nodiscard]] const PortEntry* FindPort(const std::vector<PortEntry>& ports, int number);
