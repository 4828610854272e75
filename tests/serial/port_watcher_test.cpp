#include "serial/port_watcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class PortWatcherOnFolders : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dev());
        fs::create_directories(links());
    }
    fs::path dev() const { return tmp.path() / "dev"; }
    fs::path links() const { return tmp.path() / "links"; }

    TempDir tmp{"port-watcher"};
};

TEST_F(PortWatcherOnFolders, NoticesDevicesComingAndGoingAndIsQuietOtherwise) {
    PortWatcher watcher(dev().string(), {(links() / "terminal").string()}, false);
    ASSERT_TRUE(watcher.Watches());
    EXPECT_FALSE(watcher.UsesUdev());
    EXPECT_FALSE(watcher.TakeChanges());

    std::ofstream(dev() / "ttyUSB0") << "";
    EXPECT_TRUE(watcher.TakeChanges());
    EXPECT_FALSE(watcher.TakeChanges()) << "a notice is taken once";

    fs::remove(dev() / "ttyUSB0");
    EXPECT_TRUE(watcher.TakeChanges());

    // The link named on the command line, removed and made again.
    fs::create_symlink("/dev/null", links() / "terminal");
    EXPECT_TRUE(watcher.TakeChanges());
    fs::remove(links() / "terminal");
    EXPECT_TRUE(watcher.TakeChanges());
}

TEST_F(PortWatcherOnFolders, WatchesTheByIdFolderOnceItAppears) {
    PortWatcher watcher(dev().string(), {}, false);
    fs::create_directories(dev() / "serial" / "by-id");
    EXPECT_TRUE(watcher.TakeChanges());
    fs::create_symlink("../../ttyUSB0", dev() / "serial" / "by-id" / "usb-FTDI_A5XK3RJT");
    EXPECT_TRUE(watcher.TakeChanges());
}

TEST(PortWatcherWithoutFolders, StaysQuietAndDoesNotFail) {
    PortWatcher watcher("/nonexistent-dev-folder", {"relative-name"}, false);
    EXPECT_FALSE(watcher.TakeChanges());
}

}  // namespace
