#include "serial/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>
#include <utility>

#include "serial/port_name.h"

namespace fs = std::filesystem;

namespace {

// USB adapters first: they are what a technician plugs in for the terminal.
int GroupOf(const std::string& name) {
    // rfind with position 0 can match at the start only, which makes it a prefix test that does
    // not search the rest of the name.
    if (name.rfind("ttyUSB", 0) == 0) {
        return 0;
    }
    if (name.rfind("ttyACM", 0) == 0) {
        return 1;
    }
    return 2;
}

// "ttyS10" sorts after "ttyS9": the trailing number compares as a number.
std::tuple<int, std::string, long, std::string> SortKey(const std::string& name) {
    // "ttyS10" splits at 4 into the key (2, "ttyS", 10, "ttyS10"), which sorts after (2, "ttyS",
    // 9, "ttyS9"). A name without trailing digits keeps number -1 and comes before the numbered
    // ones of its prefix.
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
        --digits;
    }
    long number = -1;
    // At most nine digits are converted, so the value fits a 32-bit long and stol cannot throw.
    // Longer numbers keep -1 and are ordered by the full name, the last part of the key.
    if (digits < name.size() && name.size() - digits < 10) {
        number = std::stol(name.substr(digits));
    }
    return {GroupOf(name), name.substr(0, digits), number, name};
}

bool IsPhantomUart(const fs::path& ttyDir) {
    std::ifstream typeFile(ttyDir / "type");
    if (!typeFile) {
        return false;  // not a serial_core port (USB, ACM, ...): nothing to tell
    }
    int type = -1;
    typeFile >> type;
    // A type file that exists but holds no readable number counts as a phantom, unlike a missing
    // file.
    return !typeFile || type == 0;
}

// The kernel's consoles: their output would garble the dialogue, and typing into them is not
// what the user meant. Naming one on the command line still lists it.
std::vector<std::string> ActiveConsoles(const fs::path& classDir) {
    // The file holds names separated by blanks, so "tty0 ttyS0" gives two entries. Without the
    // file the list is empty and no tty is left out for being a console.
    std::vector<std::string> names;
    std::ifstream active(classDir / "console" / "active");
    for (std::string name; active >> name;) {
        names.push_back(name);
    }
    return names;
}

// Resolves links, so a by-id link and its ttyUSB node give the same key. A path that cannot be
// resolved, such as one whose device is unplugged, is compared by its text.
std::string SameDeviceKey(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved.string();
}

// Takes the first line only; a missing or unreadable file gives "", which the callers treat as an
// attribute the device lacks.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    // Attributes are short; a device that reports rubbish must not fill the selector.
    constexpr std::size_t LONGEST = 64;
    if (text.size() > LONGEST) {
        text.resize(LONGEST);
    }
    std::string clean;
    for (char c : text) {
        // The replacement is byte for byte, so the text keeps its length and the limit above still
        // holds.
        clean.push_back(std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?');
    }
    while (!clean.empty() && clean.back() == ' ') {
        clean.pop_back();
    }
    return clean;
}

struct UsbIdentity {
    std::string label;
    std::string serial;
};

// The USB device a tty sits on: the nearest folder above its hardware that has an idVendor.
UsbIdentity UsbIdentityOf(const fs::path& ttyDir, const fs::path& devicesDir) {
    std::error_code error;
    fs::path at = fs::canonical(ttyDir / "device", error);
    if (error) {
        return {};
    }
    const std::string devicesText = devicesDir.string();
    // The climb stops at the first folder with an idVendor because the hubs further up have one
    // too, and going on would name the hub. It also ends at the devices folder or after eight
    // levels, so a tty without USB above it comes out empty.
    for (int depth = 0; depth < 8 && at.string().rfind(devicesText, 0) == 0 && at != devicesDir;
         ++depth, at = at.parent_path()) {
        if (!fs::exists(at / "idVendor", error)) {
            continue;
        }
        const std::string maker = ReadAttribute(at / "manufacturer");
        const std::string product = ReadAttribute(at / "product");
        UsbIdentity identity;
        // Many products repeat their maker: "FTDI" with "FTDI Cable" stays "FTDI Cable", while
        // "FTDI" with "FT232R USB UART" becomes "FTDI FT232R USB UART".
        if (maker.empty() || product.rfind(maker, 0) == 0) {
            identity.label = product;
        } else {
            identity.label = product.empty() ? maker : maker + " " + product;
        }
        if (identity.label.empty()) {
            identity.label = ReadAttribute(at / "idVendor") + ":" + ReadAttribute(at / "idProduct");
        }
        identity.serial = ReadAttribute(at / "serial");
        if (!identity.serial.empty()) {
            identity.label += " (" + identity.serial + ")";
        }
        return identity;
    }
    return {};
}

// The by-id link of each device node: canonical node path -> link path.
std::vector<std::pair<std::string, std::string>> ByIdLinks(const fs::path& devRoot) {
    std::vector<std::pair<std::string, std::string>> links;
    std::error_code error;
    // Without a by-id folder the constructor sets `error` and the loop never runs. Dangling links
    // fail to resolve and are skipped.
    for (fs::directory_iterator it(devRoot / "serial" / "by-id", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code step;
        const fs::path target = fs::canonical(it->path(), step);
        if (!step) {
            links.emplace_back(target.string(), it->path().string());
        }
    }
    // Directory order is arbitrary. Sorting by target and then by link makes a device with several
    // links get the same one on each run.
    std::sort(links.begin(), links.end());
    return links;
}

}  // namespace

std::vector<PortEntry> DiscoverPorts(const std::vector<std::string>& commandLinePorts,
                                     const std::string& sysfsRoot, const std::string& devRoot) {
    std::vector<std::string> paths;
    std::vector<std::string> seen;
    auto add = [&](const std::string& path) {
        std::string key = SameDeviceKey(path);
        if (path.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) {
            return;
        }
        seen.push_back(key);
        paths.push_back(path);
    };
    std::vector<std::string> networkPorts;
    for (const std::string& path : commandLinePorts) {
        if (PortKindOf(path) != PortKind::LOCAL) {
            if (std::find(networkPorts.begin(), networkPorts.end(), path) == networkPorts.end()) {
                networkPorts.push_back(path);
            }
        } else {
            add(path);
        }
    }

    std::error_code error;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
    const fs::path virtualDir = fs::weakly_canonical(fs::path(sysfsRoot) / "devices" / "virtual");
    const std::vector<std::string> consoles = ActiveConsoles(classDir);
    const fs::path devicesDir = fs::weakly_canonical(fs::path(sysfsRoot) / "devices");
    std::vector<std::string> names;
    std::vector<std::pair<std::string, UsbIdentity>> identities;
    for (fs::directory_iterator it(classDir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::find(consoles.begin(), consoles.end(), name) != consoles.end()) {
            continue;
        }
        std::error_code step;
        // Most entries are the kernel's virtual terminals: their link says so, and one read of
        // it is much cheaper than resolving every step of the path.
        if (const fs::path link = fs::read_symlink(it->path(), step);
            !step && link.string().find("devices/virtual/") != std::string::npos) {
            continue;
        }
        const fs::path ttyDir = fs::canonical(it->path(), step);
        if (step || !fs::exists(ttyDir / "device", step)) {
            continue;
        }
        const std::string ttyText = ttyDir.string();
        const std::string virtualText = virtualDir.string() + "/";
        if (ttyText.rfind(virtualText, 0) == 0 || IsPhantomUart(ttyDir)) {
            continue;
        }
        if (!fs::exists(fs::path(devRoot) / name, step)) {
            continue;
        }
        names.push_back(name);
        identities.emplace_back(name, UsbIdentityOf(ttyDir, devicesDir));
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return SortKey(a) < SortKey(b);
    });
    for (const std::string& name : names) {
        add((fs::path(devRoot) / name).string());
    }

    const auto links = ByIdLinks(devRoot);
    std::vector<PortEntry> ports;
    for (const std::string& path : paths) {
        PortEntry entry;
        entry.number = static_cast<int>(ports.size()) + 1;
        entry.devicePath = path;
        const bool named = std::find(commandLinePorts.begin(), commandLinePorts.end(), path) !=
                           commandLinePorts.end();
        const std::string node = SameDeviceKey(path);
        for (const auto& [target, link] : links) {
            if (target == node) {
                entry.stableName = link;
                break;
            }
        }
        if (entry.stableName.empty() && named) {
            entry.stableName = path;
        }
        for (const auto& [ttyName, identity] : identities) {
            if (node == SameDeviceKey((fs::path(devRoot) / ttyName).string())) {
                entry.identity = identity.label;
                entry.serialNumber = identity.serial;
            }
        }
        entry.text = "COM" + std::to_string(entry.number) + "  " + path;
        if (!entry.identity.empty()) {
            entry.text += "  " + entry.identity;
        }
        ports.push_back(std::move(entry));
    }
    // Serial servers after the machine's own devices; their name is their key.
    for (const std::string& name : networkPorts) {
        PortEntry entry;
        entry.number = static_cast<int>(ports.size()) + 1;
        entry.devicePath = name;
        entry.stableName = name;
        entry.text = "COM" + std::to_string(entry.number) + "  " + name;
        ports.push_back(std::move(entry));
    }
    return ports;
}

// The pointer refers into the caller's vector and is void once that list is rebuilt. DiscoverPorts
// numbers from 1, so 0 finds nothing in its lists.
const PortEntry* FindPort(const std::vector<PortEntry>& ports, int number) {
    for (const PortEntry& entry : ports) {
        if (entry.number == number) {
            return &entry;
        }
    }
    return nullptr;
}
