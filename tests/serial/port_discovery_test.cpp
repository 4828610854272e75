/*
 * Checks how serial ports are found, ordered, numbered and named, by building a small imitation of
 * sysfs and of the device directory in a temporary folder. Most tests add ttys and links to that
 * tree first, then call DiscoverPorts with the two roots, so the ports of the real machine play no
 * part. The order of the result matters throughout, because the COM numbers count up from 1 along
 * it and FindPort looks entries up by that number. The last test uses the default roots and
 * therefore checks just what holds on any machine.
 */
#include "serial/port_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fake_device_tree.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FakeSystem : public ::testing::Test {
protected:
    // An empty hardware path stands for a tty without a device behind it, such as tty0. With
    // withNode false the sysfs entry exists but the file in the device directory does not.
    void AddTty(const std::string& name, const std::string& hardware,
                const char* uartType = nullptr, bool withNode = true) const {
        tree_.AddTty(name, hardware, uartType, withNode);
    }
    fs::path Sys() const { return tree_.Sys(); }
    fs::path Dev() const { return tree_.Dev(); }

    // Keeps the order of discovery, so comparing the whole vector checks order, numbering and
    // omissions at once.
    std::vector<std::string> Texts(const std::vector<std::string>& commandLine = {}) const {
        std::vector<std::string> texts;
        for (const PortEntry& entry : DiscoverPorts(commandLine, Sys().string(), Dev().string())) {
            texts.push_back(entry.text);
        }
        return texts;
    }
    std::string Dev(const std::string& name) const { return tree_.Dev(name); }

    // Must stay above tree_: members are initialised in order of declaration, and tree_ is built
    // from this path. Destruction runs the other way round, so the folder outlives the tree.
    TempDir tmp_{"port-discovery"};
    FakeDeviceTree tree_{tmp_.Path()};
};

TEST_F(FakeSystem, ListsRealDevicesUsbFirstAndSkipsVirtualAndPhantomPorts) {
    AddTty("ttyS0", "pnp0/00:01", "4");
    AddTty("ttyS1", "platform/serial8250", "0");  // no UART behind it
    // Added before ttyUSB2 and expected after it: the numbers are compared as numbers, whereas
    // plain text order would put "ttyUSB10" first.
    AddTty("ttyUSB10", "pci0000:00/usb1/1-3/1-3:1.0/ttyUSB10");
    AddTty("ttyUSB2", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB2");
    AddTty("ttyACM0", "pci0000:00/usb1/1-4/1-4:1.0");
    AddTty("tty0", "");
    AddTty("ttyprintk", "");
    AddTty("ttyUSB5", "pci0000:00/usb1/1-5/1-5:1.0/ttyUSB5", nullptr, false);  // node missing
    // A tty under devices/virtual stays out even with a device link.
    fs::create_directories(Sys() / "devices" / "virtual" / "misc" / "tty" / "ttyV0");
    // A relative link is resolved from the directory that holds it, so "../.." leads from ttyV0 to
    // misc.
    fs::create_directory_symlink(
        "../..", Sys() / "devices" / "virtual" / "misc" / "tty" / "ttyV0" / "device");
    fs::create_directory_symlink("../../devices/virtual/misc/tty/ttyV0",
                                 Sys() / "class" / "tty" / "ttyV0");
    // The node exists too, which leaves the place under devices/virtual as the reason for the
    // omission.
    std::ofstream(Dev() / "ttyV0") << "";

    const std::vector<std::string> expected = {
        "COM1  " + Dev("ttyUSB2"),
        "COM2  " + Dev("ttyUSB10"),
        "COM3  " + Dev("ttyACM0"),
        "COM4  " + Dev("ttyS0"),
    };
    EXPECT_EQ(Texts(), expected);
}

TEST_F(FakeSystem, LeavesOutTheKernelConsoleUnlessNamedOnTheCommandLine) {
    AddTty("ttyS0", "pnp0/00:01", "4");
    AddTty("ttyS1", "pnp0/00:02", "4");
    AddTty("console", "");
    // The file lists several consoles separated by blanks, and ttyS0 is the second, so reading the
    // first word is not enough. The console entry is added beforehand because ofstream creates no
    // directories.
    std::ofstream(Sys() / "devices" / "virtual" / "tty" / "console" / "active") << "tty0 ttyS0\n";
    EXPECT_EQ(Texts(), std::vector<std::string>{"COM1  " + Dev("ttyS1")});
    const std::vector<std::string> named = {"COM1  " + Dev("ttyS0"), "COM2  " + Dev("ttyS1")};
    EXPECT_EQ(Texts({Dev("ttyS0")}), named);
}

TEST_F(FakeSystem, PutsCommandLinePortsFirstAndListsEachDeviceOnce) {
    AddTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    AddTty("ttyS0", "pnp0/00:01", "4");
    const std::vector<std::string> expected = {
        "COM1  /dev/pts/7",
        "COM2  " + Dev("ttyUSB0"),
        "COM3  " + Dev("ttyS0"),
    };
    // Covers two kinds of duplicate: the same path given twice, and a path that discovery also
    // finds. The first mention fixes the place. /dev/pts/7 is not in the fake tree and is listed
    // all the same.
    EXPECT_EQ(Texts({"/dev/pts/7", Dev("ttyUSB0"), "/dev/pts/7"}), expected);
}

TEST_F(FakeSystem, NumbersEntriesSoThatTheNumberFindsTheDevice) {
    AddTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    const auto ports = DiscoverPorts({"/tmp/sim-pty"}, Sys().string(), Dev().string());
    ASSERT_EQ(ports.size(), 2u);
    for (const PortEntry& entry : ports) {
        // The window reads the number after "COM" up to the blanks.
        EXPECT_EQ(std::stoi(entry.text.substr(3)), entry.number);
        const PortEntry* found = FindPort(ports, entry.number);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->devicePath, entry.devicePath);
    }
    // With two entries the numbers are 1 and 2, so 3 lies just past the end and 0 just before the
    // start; both must give null rather than a neighbour.
    EXPECT_EQ(FindPort(ports, 3), nullptr);
    EXPECT_EQ(FindPort(ports, 0), nullptr);
}

TEST_F(FakeSystem, NamesEachUsbAdapterByMakerModelAndSerialNumber) {
    struct Case {
        const char* maker;
        std::string product;
        const char* serial;
        // The expected identity, which also labels the case in failure messages.
        std::string shown;
    };
    const Case cases[] = {
        {"FTDI", "FT232R USB UART", "A5XK3RJT", "FTDI FT232R USB UART (A5XK3RJT)"},
        // The maker is not said twice when the model already starts with it.
        {"Prolific", "Prolific USB-Serial Controller", "", "Prolific USB-Serial Controller"},
        {"", "", "", "1a86:7523"},
        {"", "", "0001", "1a86:7523 (0001)"},
        // What a broken adapter reports is cut short and made printable.
        {"Bad\x01Maker", std::string(200, 'x'), "", "Bad?Maker " + std::string(64, 'x')},
    };
    // Adapters pile up in the same tree from case to case. At index 2 the new one is ttyUSB2,
    // three ports are listed, and it is the last of them as COM3, which is why ports.back() is the
    // entry under test.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string usb = "pci0000:00/usb1/1-" + std::to_string(index);
        const std::string name = "ttyUSB" + std::to_string(index);
        tree_.AddUsbDevice(usb, c.maker, c.product, c.serial);
        // The tty's path lies below that of the USB device, so the maker, model and serial number
        // have to be found by going up from the tty.
        AddTty(name, usb + "/1-" + std::to_string(index) + ":1.0/" + name);
        const auto ports = DiscoverPorts({}, Sys().string(), Dev().string());
        ASSERT_EQ(ports.size(), static_cast<std::size_t>(index + 1));
        const PortEntry& entry = ports.back();
        EXPECT_EQ(entry.identity, c.shown);
        EXPECT_EQ(entry.serialNumber, c.serial);
        EXPECT_EQ(entry.text,
                  "COM" + std::to_string(index + 1) + "  " + Dev(name) + "  " + c.shown);
        ++index;
    }
    // A port that is not on USB has no identity, and its text ends with the path.
    AddTty("ttyS0", "pnp0/00:01", "4");
    // The five adapters take COM1 to COM5, and the port that is not on USB sorts after them as
    // COM6.
    const auto ports = DiscoverPorts({}, Sys().string(), Dev().string());
    EXPECT_EQ(ports.back().identity, "");
    EXPECT_EQ(ports.back().text, "COM6  " + Dev("ttyS0"));
}

TEST_F(FakeSystem, GivesEachDeviceTheNameThatSurvivesReplugging) {
    tree_.AddUsbDevice("pci0000:00/usb1/1-1", "FTDI", "FT232R USB UART", "A5XK3RJT");
    AddTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    AddTty("ttyACM0", "pci0000:00/usb1/1-2/1-2:1.0");
    AddTty("ttyS0", "pnp0/00:01", "4");
    tree_.AddByIdLink("usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0", "ttyUSB0");
    tree_.AddByIdLink("usb-Modem_0815-if00", "ttyACM0");
    const auto ports = DiscoverPorts({"/tmp/terminal-link"}, Sys().string(), Dev().string());
    ASSERT_EQ(ports.size(), 4u);
    const fs::path byId = Dev() / "serial" / "by-id";
    EXPECT_EQ(ports[0].stableName, "/tmp/terminal-link");  // the name given is kept
    EXPECT_EQ(ports[1].stableName,
              (byId / "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0").string());
    // Key() gives the stable name where there is one and otherwise the device path, as ttyS0 shows
    // below.
    EXPECT_EQ(ports[1].Key(), ports[1].stableName);
    EXPECT_EQ(ports[2].stableName, (byId / "usb-Modem_0815-if00").string());
    EXPECT_EQ(ports[3].stableName, "");
    EXPECT_EQ(ports[3].Key(), Dev("ttyS0"));
    // Named on the command line by its by-id link, the adapter is still listed once.
    const auto named =
        DiscoverPorts({(byId / "usb-Modem_0815-if00").string()}, Sys().string(), Dev().string());
    // The link and ttyACM0 are one device, so there are three entries; comparing paths as text
    // would give four. The path stays as the user gave it and is not replaced by the link's
    // target.
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0].devicePath, (byId / "usb-Modem_0815-if00").string());
    EXPECT_EQ(named[0].stableName, named[0].devicePath);
}

TEST_F(FakeSystem, NamesAnAdapterWhoseNodeIsALinkElsewhere) {
    // Device managers of containers and test rigs link nodes to the real device.
    std::ofstream(tmp_.File("real-device")) << "";
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    // The plain node has to go first, since create_symlink fails when the name is taken.
    fs::remove(Dev() / "ttyUSB0");
    fs::create_symlink(tmp_.File("real-device"), Dev() / "ttyUSB0");
    const auto ports = DiscoverPorts({}, Sys().string(), Dev().string());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].identity, "FTDI FT232R (A5XK3RJT)");
    // The position found must equal the length of the by-id directory with its slash, so the
    // adapter's name follows directly after it. A stable name taken from the link's target would
    // fail.
    EXPECT_EQ(ports[0].stableName.find("usb-adapter_A5XK3RJT"),
              (Dev() / "serial/by-id/").string().size());
}

TEST_F(FakeSystem, GivesOnlyCommandLinePortsWithoutSysfs) {
    fs::remove_all(Sys());
    EXPECT_EQ(Texts({"/dev/ttyUSB0"}), std::vector<std::string>{"COM1  /dev/ttyUSB0"});
    // A missing sysfs gives an empty list, not an exception.
    EXPECT_TRUE(Texts().empty());
}

TEST(PortDiscoveryOnThisMachine, ListsOnlyDevicesThatExist) {
    for (const PortEntry& entry : DiscoverPorts({})) {
        // rfind with position 0 can match at the start alone, so this is a prefix test. On a
        // machine without ports the loop has nothing to check and the test passes.
        EXPECT_EQ(entry.text.rfind("COM" + std::to_string(entry.number) + "  ", 0), 0u);
        EXPECT_TRUE(fs::exists(entry.devicePath)) << entry.devicePath;
        EXPECT_EQ(entry.devicePath.find("/dev/tty0"), std::string::npos);
    }
}

}  // namespace
