#include "serial/port_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A sysfs and /dev tree laid out as the kernel does: /sys/class/tty/<name> links into
// /sys/devices, and each tty's "device" links to the hardware it sits on.
class FakeSystem : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("port-discovery-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(sys() / "class" / "tty");
        fs::create_directories(dev());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path sys() const { return root / "sys"; }
    fs::path dev() const { return root / "dev"; }

    // `hardware` is the device folder under sys/devices; empty for a tty without one.
    void AddTty(const std::string& name, const std::string& hardware,
                const char* uartType = nullptr, bool withNode = true) {
        // Virtual ttys sit in devices/virtual/tty/<name>, the others in <hardware>/tty/<name>.
        const fs::path fromDevices = hardware.empty() ? fs::path("virtual") / "tty" / name
                                                      : fs::path(hardware) / "tty" / name;
        const fs::path ttyDir = sys() / "devices" / fromDevices;
        fs::create_directories(ttyDir);
        if (!hardware.empty()) {
            fs::create_directory_symlink("../..", ttyDir / "device");
        }
        if (uartType != nullptr) {
            std::ofstream(ttyDir / "type") << uartType << "\n";
        }
        fs::create_directory_symlink(fs::path("../../devices") / fromDevices,
                                     sys() / "class" / "tty" / name);
        if (withNode) {
            std::ofstream(dev() / name) << "";
        }
    }

    std::vector<std::string> Texts(const std::vector<std::string>& commandLine = {}) const {
        std::vector<std::string> texts;
        for (const PortEntry& entry : discoverPorts(commandLine, sys().string(), dev().string())) {
            texts.push_back(entry.text);
        }
        return texts;
    }
    std::string Dev(const std::string& name) const { return (dev() / name).string(); }

    fs::path root;
};

TEST_F(FakeSystem, ListsRealDevicesUsbFirstAndSkipsVirtualAndPhantomPorts) {
    AddTty("ttyS0", "pnp0/00:01", "4");
    AddTty("ttyS1", "platform/serial8250", "0");  // no UART behind it
    AddTty("ttyUSB10", "pci0000:00/usb1/1-3/1-3:1.0/ttyUSB10");
    AddTty("ttyUSB2", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB2");
    AddTty("ttyACM0", "pci0000:00/usb1/1-4/1-4:1.0");
    AddTty("tty0", "");
    AddTty("ttyprintk", "");
    AddTty("ttyUSB5", "pci0000:00/usb1/1-5/1-5:1.0/ttyUSB5", nullptr, false);  // node missing
    // A tty under devices/virtual stays out even with a device link.
    fs::create_directories(sys() / "devices" / "virtual" / "misc" / "tty" / "ttyV0");
    fs::create_directory_symlink(
        "../..", sys() / "devices" / "virtual" / "misc" / "tty" / "ttyV0" / "device");
    fs::create_directory_symlink("../../devices/virtual/misc/tty/ttyV0",
                                 sys() / "class" / "tty" / "ttyV0");
    std::ofstream(dev() / "ttyV0") << "";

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
    std::ofstream(sys() / "devices" / "virtual" / "tty" / "console" / "active") << "tty0 ttyS0\n";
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
    EXPECT_EQ(Texts({"/dev/pts/7", Dev("ttyUSB0"), "/dev/pts/7"}), expected);
}

TEST_F(FakeSystem, NumbersEntriesSoThatTheNumberFindsTheDevice) {
    AddTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    const auto ports = discoverPorts({"/tmp/sim-pty"}, sys().string(), dev().string());
    ASSERT_EQ(ports.size(), 2u);
    for (const PortEntry& entry : ports) {
        // The window reads the number after "COM" up to the blanks.
        EXPECT_EQ(std::stoi(entry.text.substr(3)), entry.number);
        const PortEntry* found = findPort(ports, entry.number);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->devicePath, entry.devicePath);
    }
    EXPECT_EQ(findPort(ports, 3), nullptr);
    EXPECT_EQ(findPort(ports, 0), nullptr);
}

TEST_F(FakeSystem, GivesOnlyCommandLinePortsWithoutSysfs) {
    fs::remove_all(sys());
    EXPECT_EQ(Texts({"/dev/ttyUSB0"}), std::vector<std::string>{"COM1  /dev/ttyUSB0"});
    EXPECT_TRUE(Texts().empty());
}

TEST(PortDiscoveryOnThisMachine, ListsOnlyDevicesThatExist) {
    for (const PortEntry& entry : discoverPorts({})) {
        EXPECT_EQ(entry.text.rfind("COM" + std::to_string(entry.number) + "  ", 0), 0u);
        EXPECT_TRUE(fs::exists(entry.devicePath)) << entry.devicePath;
        EXPECT_EQ(entry.devicePath.find("/dev/tty0"), std::string::npos);
    }
}

}  // namespace
