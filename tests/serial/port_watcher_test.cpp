/*
 * Makes and removes entries in a temporary device folder and a link folder, and checks that
 * TakeChanges tells of them. The watcher is built first, then the folders change, then the notice
 * is taken, all on one thread without waiting.
 */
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
        fs::create_directories(Dev());
        fs::create_directories(Links());
    }
    fs::path Dev() const { return tmp_.Path() / "dev"; }
    fs::path Links() const { return tmp_.Path() / "links"; }

    TempDir tmp_{"port-watcher"};
};

TEST_F(PortWatcherOnFolders, NoticesDevicesComingAndGoingAndIsQuietOtherwise) {
    PortWatcher watcher(Dev().string(), {(Links() / "terminal").string()}, false);
    ASSERT_TRUE(watcher.Watches());
    EXPECT_FALSE(watcher.UsesUdev());
    EXPECT_FALSE(watcher.TakeChanges());

    std::ofstream(Dev() / "ttyUSB0") << "";
    EXPECT_TRUE(watcher.TakeChanges());
    EXPECT_FALSE(watcher.TakeChanges()) << "a notice is taken once";

    fs::remove(Dev() / "ttyUSB0");
    EXPECT_TRUE(watcher.TakeChanges());

    // The link named on the command line, removed and made again.
    fs::create_symlink("/dev/null", Links() / "terminal");
    EXPECT_TRUE(watcher.TakeChanges());
    fs::remove(Links() / "terminal");
    EXPECT_TRUE(watcher.TakeChanges());
}

TEST_F(PortWatcherOnFolders, WatchesTheByIdFolderOnceItAppears) {
    PortWatcher watcher(Dev().string(), {}, false);
    // Two levels appear at once. Taking this notice first means the next one can only stem from
    // the link made inside by-id.
    fs::create_directories(Dev() / "serial" / "by-id");
    EXPECT_TRUE(watcher.TakeChanges());
    // The target, ttyUSB0 in the device folder, does not exist here, so a dangling link has to
    // count as a change too.
    fs::create_symlink("../../ttyUSB0", Dev() / "serial" / "by-id" / "usb-FTDI_A5XK3RJT");
    EXPECT_TRUE(watcher.TakeChanges());
}

TEST(PortWatcherWithoutFolders, StaysQuietAndDoesNotFail) {
    PortWatcher watcher("/nonexistent-dev-folder", {"relative-name"}, false);
    EXPECT_FALSE(watcher.TakeChanges());
}

}  // namespace
