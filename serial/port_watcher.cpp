#include "serial/port_watcher.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

PortWatcher::PortWatcher(std::string devRoot, const std::vector<std::string>& commandLinePorts,
                         bool useUdev)
    : devRoot_(std::move(devRoot)) {
    folders_.push_back(devRoot_);
    folders_.push_back((fs::path(devRoot_) / "serial").string());
    folders_.push_back((fs::path(devRoot_) / "serial" / "by-id").string());
    for (const std::string& port : commandLinePorts) {
        // "/dev/pts/3" adds "/dev/pts"; a bare name without a folder has an empty parent and adds
        // nothing.
        const std::string folder = fs::path(port).parent_path().string();
        if (!folder.empty() &&
            std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
            folders_.push_back(folder);
        }
    }
    // IN_NONBLOCK is essential: TakeChanges reads until the queue is empty and would otherwise
    // hang there.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    WatchFolders();

    // Without a running daemon udev announces nothing; the folder watch then does the work.
    std::error_code error;
    if (useUdev && fs::exists("/run/udev/control", error)) {
        udev_ = udev_new();
        // The "udev" source announces a device after the daemon has handled its rules, so the node
        // and its links are normally in place by then.
        monitor_ = udev_ != nullptr ? udev_monitor_new_from_netlink(udev_, "udev") : nullptr;
        // The filter is installed before receiving starts, so that other subsystems' events do not
        // reach the queue. On failure monitor_ goes back to null, and UsesUdev() reports false.
        if (monitor_ != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
             udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
}

PortWatcher::~PortWatcher() {
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

void PortWatcher::WatchFolders() {
    if (inotify_ < 0) {
        return;
    }
    // A folder that does not exist yet (serial/by-id before the first adapter) is tried again
    // after each change; watching a folder twice keeps the one watch.
    for (const std::string& folder : folders_) {
        (void)inotify_add_watch(inotify_, folder.c_str(),
                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_ATTRIB | IN_ONLYDIR);
    }
}

std::vector<int> PortWatcher::Descriptors() const {
    std::vector<int> descriptors;
    if (inotify_ >= 0) {
        descriptors.push_back(inotify_);
    }
    if (monitor_ != nullptr) {
        descriptors.push_back(udev_monitor_get_fd(monitor_));
    }
    return descriptors;
}

bool PortWatcher::TakeChanges() {
    bool changed = false;
    if (inotify_ >= 0) {
        // The events are not parsed, since their arrival alone is the answer; the alignment is
        // what the kernel's records call for.
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            changed = true;
        }
        if (changed) {
            WatchFolders();
        }
    }
    if (monitor_ != nullptr) {
        // Each received device is a new reference that has to be released, and the queue is
        // emptied so that one plug-in is not reported again on the next call.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            udev_device_unref(device);
            changed = true;
        }
    }
    return changed;
}
