#pragma once

#include <filesystem>
#include <string>

// A sysfs and /dev tree laid out as the kernel and udev do, in a folder of its own:
// sys/class/tty/<name> links into sys/devices, each tty's "device" links to the hardware it
// sits on, USB devices carry their attribute files, dev/serial/by-id holds udev's links.
class FakeDeviceTree {
public:
    explicit FakeDeviceTree(std::filesystem::path root);

    std::filesystem::path Sys() const { return root_ / "sys"; }
    std::filesystem::path Dev() const { return root_ / "dev"; }
    std::string Dev(const std::string& name) const { return (Dev() / name).string(); }

    // `hardware` is the device folder under sys/devices; empty for a tty without one.
    // `uartType` is written to the tty's "type" file when given; `withNode` makes dev/<name>.
    void AddTty(const std::string& name, const std::string& hardware,
                const char* uartType = nullptr, bool withNode = true) const;
    // The attribute files of a USB device folder under sys/devices; an empty text leaves the
    // file out, as the kernel does for a string descriptor the device lacks.
    void AddUsbDevice(const std::string& folder, const std::string& maker,
                      const std::string& product, const std::string& serial) const;
    // A USB adapter with its tty, node and by-id link, as plugging one in makes them: the
    // node comes last, so that a watch on dev sees a complete device.
    void PlugUsbAdapter(const std::string& ttyName, int usbPort, const std::string& maker,
                        const std::string& product, const std::string& serial) const;
    // Removes what PlugUsbAdapter made.
    void PullUsbAdapter(const std::string& ttyName, int usbPort) const;
    void AddByIdLink(const std::string& link, const std::string& node) const;

private:
    std::filesystem::path root_;
};
