/*
 * Builds and removes fake tty and USB entries with plain folders, files and symbolic links.
 * PlugUsbAdapter combines the other Add methods, and PullUsbAdapter finds the same entries again
 * through the shared naming helpers, so it needs the tty name and port used for plugging. The
 * object holds only the root path; all state is on disk, and the folder is not deleted here.
 */
#include "tests/support/fake_device_tree.h"

#include <fstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string UsbFolder(int usbPort) {
    return "pci0000:00/usb1/1-" + std::to_string(usbPort);
}

// Serial "A1" on ttyUSB0 gives "usb-adapter_A1_ttyUSB0-if00-port0". PullUsbAdapter searches for
// "_ttyUSB0-", so the characters around the tty name must stay.
std::string ByIdName(const std::string& ttyName, const std::string& serial) {
    return "usb-adapter_" + serial + "_" + ttyName + "-if00-port0";
}

}  // namespace

FakeDeviceTree::FakeDeviceTree(fs::path root) : root_(std::move(root)) {
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(Dev());
}

void FakeDeviceTree::AddTty(const std::string& name, const std::string& hardware,
                            const char* uartType, bool withNode) const {
    // Virtual ttys sit in devices/virtual/tty/<name>, the others in <hardware>/tty/<name>.
    const fs::path fromDevices =
        hardware.empty() ? fs::path("virtual") / "tty" / name : fs::path(hardware) / "tty" / name;
    const fs::path ttyDir = Sys() / "devices" / fromDevices;
    fs::create_directories(ttyDir);
    if (!hardware.empty()) {
        // The link is relative to the tty's folder: two levels up from <hardware>/tty/<name> is
        // <hardware>.
        fs::create_directory_symlink("../..", ttyDir / "device");
    }
    if (uartType != nullptr) {
        std::ofstream(ttyDir / "type") << uartType << "\n";
    }
    // Resolved from sys/class/tty, this leads to sys/devices, so the tree does not depend on where
    // its root is. Adding the same tty twice throws, as the link exists already.
    fs::create_directory_symlink(fs::path("../../devices") / fromDevices,
                                 Sys() / "class" / "tty" / name);
    if (withNode) {
        std::ofstream(Dev() / name) << "";
    }
}

void FakeDeviceTree::AddUsbDevice(const std::string& folder, const std::string& maker,
                                  const std::string& product, const std::string& serial) const {
    const fs::path at = Sys() / "devices" / folder;
    fs::create_directories(at);
    // Every USB device gets the same two ids, so tests can tell devices apart only by folder and
    // texts.
    std::ofstream(at / "idVendor") << "1a86\n";
    std::ofstream(at / "idProduct") << "7523\n";
    const std::pair<const char*, const std::string*> files[] = {
        {"manufacturer", &maker}, {"product", &product}, {"serial", &serial}};
    for (const auto& [name, text] : files) {
        if (!text->empty()) {
            std::ofstream(at / name) << *text << "\n";
        }
    }
}

void FakeDeviceTree::PlugUsbAdapter(const std::string& ttyName, int usbPort,
                                    const std::string& maker, const std::string& product,
                                    const std::string& serial) const {
    const std::string usb = UsbFolder(usbPort);
    AddUsbDevice(usb, maker, product, serial);
    // Port 3 with ttyUSB0 puts the tty in 1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0, below the USB device's
    // attribute files. No node is made yet; it follows after the link.
    AddTty(ttyName, usb + "/1-" + std::to_string(usbPort) + ":1.0/" + ttyName, nullptr, false);
    AddByIdLink(ByIdName(ttyName, serial), ttyName);
    std::ofstream(Dev() / ttyName) << "";
}

void FakeDeviceTree::PullUsbAdapter(const std::string& ttyName, int usbPort) const {
    // With an error code, removing something already gone does not throw.
    std::error_code error;
    fs::remove(Dev() / ttyName, error);
    fs::remove(Sys() / "class" / "tty" / ttyName, error);
    fs::remove_all(Sys() / "devices" / UsbFolder(usbPort), error);
    // A missing by-id folder sets the error and skips the loop. The loop stops at the first match,
    // so it never steps on through a folder it has just changed.
    for (fs::directory_iterator it(Dev() / "serial" / "by-id", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().find("_" + ttyName + "-") != std::string::npos) {
            fs::remove(it->path(), error);
            break;
        }
    }
}

void FakeDeviceTree::AddByIdLink(const std::string& link, const std::string& node) const {
    fs::create_directories(Dev() / "serial" / "by-id");
    fs::create_symlink(fs::path("../..") / node, Dev() / "serial" / "by-id" / link);
}
