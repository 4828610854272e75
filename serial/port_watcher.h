#pragma once

#include <string>
#include <vector>

struct udev;
struct udev_monitor;

// Notices that serial devices may have come or gone, without opening any of them: udev's
// announcements of tty devices when a udev daemon runs, and in any case a watch on the device
// folder, its serial/by-id folder and the folders of the devices named on the command line
// (a pseudo-terminal link that is removed and made again). Nothing here waits: the window
// watches Descriptors(), asks TakeChanges() when one is readable and then lists the ports
// again.
// One thread only.
class PortWatcher {
public:
    // `useUdev` false leaves udev out (tests, and machines without a udev daemon).
    PortWatcher(std::string devRoot, const std::vector<std::string>& commandLinePorts,
                bool useUdev = true);
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // Reads every notice that has arrived since the last call; true when any might concern a
    // serial device.
    [[nodiscard]] bool TakeChanges();
    // The descriptors that become readable when a notice arrives (the folder watch and udev's
    // monitor), for an event loop to wait on instead of asking on a timer.
    [[nodiscard]] std::vector<int> Descriptors() const;
    [[nodiscard]] bool UsesUdev() const { return monitor_ != nullptr; }
    [[nodiscard]] bool Watches() const { return inotify_ >= 0 || monitor_ != nullptr; }

private:
    void WatchFolders();

    std::string devRoot_;
    std::vector<std::string> folders_;
    int inotify_ = -1;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};
