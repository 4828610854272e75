// The history of readouts on real files in a temporary folder: names, listing, pruning by age
// and count, the look-up of an entry, and the folder from the environment.

#include "files/config_history.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A fixed moment on a whole second keeps file names and ages independent of the day the test runs.
const HistoryClock::time_point NOON = HistoryClock::from_time_t(1766664000);  // 2025-12-25 12:00

TEST(History, TheTerminalsIdentityComesFromItsListingAndIsSafeAsAFileName) {
    struct Case {
        const char* listing;
        const char* identity;
    };
    // In the second case the leading dot, the slashes and the blank turn into underscores while
    // the second dot stays: "../etc/x y" gives "_._etc_x_y". No path separator can reach the file
    // name. An absent field reads "unknown".
    for (const Case& c : {
             Case{"Access Point Name:cmnet\r\nDevice Type:M3Q27-L\r\nModem's ID "
                  "number:13800000001\r\n",
                  "M3Q27-L-13800000001"},
             Case{"Access Point Name:\r\nDevice Type:../etc/x y\r\nModem's ID number:a/b\r\n",
                  "_._etc_x_y-a_b"},
             Case{"", "unknown-unknown"},
         }) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(TerminalIdentityOfListing(c.listing), c.identity);
    }
}

TEST(History, AReadoutIsStoredAsAConfigurationFileAndListedNewestFirst) {
    TempDir dir;
    const std::string folder = dir.File("history");
    // The first limit is an age in days, the second a count per terminal, and zero switches a
    // limit off.
    const HistoryLimits keepAll{0, 0};
    const HistoryStoreResult first = StoreReadout(folder, "A:1\n", "T-1", NOON, keepAll);
    ASSERT_TRUE(first.ok) << first.reason;
    EXPECT_EQ(ReadFile(first.path), "A:1\r\n") << "the file format of a saved readout";
    EXPECT_EQ(std::filesystem::path(first.path).filename(), "20251225-120000-000_T-1.cfg");
    // The same millisecond twice keeps both.
    const HistoryStoreResult twin = StoreReadout(folder, "A:2\n", "T-1", NOON, keepAll);
    ASSERT_TRUE(twin.ok);
    EXPECT_NE(twin.path, first.path);
    ASSERT_TRUE(StoreReadout(folder, "B\n", "T-2", NOON + 1500ms, keepAll).ok);
    // Files that are no readouts are left out.
    WriteFile(folder + "/notes.cfg", "x");
    // The date has seven digits instead of eight, so the name does not match the pattern of a
    // readout.
    WriteFile(folder + "/2025122-120000-000_T-1.cfg", "x");
    // A time the clock cannot hold is no readout's either, and pruning leaves it alone.
    const std::string farOff = folder + "/29991231-000000-000_T-1.cfg";
    // A 64-bit count of nanoseconds since 1970 ends in the year 2262, so converting 2999 could
    // overflow into a wrong, much older time and get the file pruned.
    WriteFile(farOff, "x");

    const std::vector<HistoryEntry> all = ListHistory(folder);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].terminal, "T-2");
    // The text drops the milliseconds, but the time below keeps the full 1.5 seconds.
    EXPECT_EQ(all[0].timeText, "2025-12-25 12:00:01 UTC");
    EXPECT_EQ(all[0].time, NOON + 1500ms);
    EXPECT_EQ(all[1].terminal, "T-1");
    EXPECT_EQ(all[2].terminal, "T-1");
    EXPECT_EQ(ListHistory(folder, "T-1").size(), 2U);
    EXPECT_TRUE(ListHistory(dir.File("missing")).empty());

    EXPECT_EQ(FindHistoryEntry(folder, "latest")->terminal, "T-2");
    EXPECT_EQ(FindHistoryEntry(folder, "latest", "T-1")->terminal, "T-1");
    // An id is the file name without its extension, and the look-up takes it with ".cfg" too.
    EXPECT_EQ(FindHistoryEntry(folder, all[2].id)->path, all[2].path);
    EXPECT_EQ(FindHistoryEntry(folder, all[2].id + ".cfg")->path, all[2].path);
    EXPECT_FALSE(FindHistoryEntry(folder, "latest", "T-3"));
    EXPECT_FALSE(FindHistoryEntry(folder, "notes"));
    EXPECT_EQ(PruneHistory(folder, NOON, HistoryLimits{1, 0}), 0);
    EXPECT_TRUE(std::filesystem::exists(farOff));
}

TEST(History, PruningKeepsTheNewestOfEachTerminalWithinTheAge) {
    TempDir dir;
    const std::string folder = dir.Folder() + "h";
    // T-1 gets five readouts, from zero to four days old, and T-2 a single one that is ten days
    // old.
    for (int day = 0; day < 5; ++day) {
        ASSERT_TRUE(StoreReadout(folder, "x\n", "T-1", NOON - 24h * day, HistoryLimits{0, 0}).ok);
    }
    ASSERT_TRUE(StoreReadout(folder, "x\n", "T-2", NOON - 24h * 10, HistoryLimits{0, 0}).ok);

    // Three of the five T-1 readouts stay, so those of three and four days ago go. The much older
    // T-2 readout stays, as no age limit is set.
    EXPECT_EQ(PruneHistory(folder, NOON, HistoryLimits{0, 3}), 2);
    ASSERT_EQ(ListHistory(folder, "T-1").size(), 3U);
    EXPECT_EQ(ListHistory(folder, "T-1").back().time, NOON - 48h) << "the oldest went";
    EXPECT_EQ(ListHistory(folder, "T-2").size(), 1U) << "counted per terminal";

    // With seven days as the limit only the T-2 readout is too old, since the oldest T-1 left is
    // two days old.
    EXPECT_EQ(PruneHistory(folder, NOON, HistoryLimits{7, 0}), 1);
    EXPECT_TRUE(ListHistory(folder, "T-2").empty());
    // A store prunes with its limits.
    ASSERT_TRUE(StoreReadout(folder, "x\n", "T-1", NOON + 1h, HistoryLimits{1, 1}).ok);
    // The count of one includes the readout just stored, so the three older ones are gone.
    EXPECT_EQ(ListHistory(folder).size(), 1U);
}

TEST(History, AFolderThatCannotBeMadeOrWrittenIsReportedWithItsPath) {
    TempDir dir;
    WriteFile(dir.File("file"), "x");
    // A regular file stands where a folder would be needed, so the history folder cannot be
    // created beneath it.
    const HistoryStoreResult underFile =
        StoreReadout(dir.File("file") + "/history", "x\n", "T", NOON, HistoryLimits{});
    EXPECT_FALSE(underFile.ok);
    EXPECT_NE(underFile.reason.find(dir.File("file")), std::string::npos) << underFile.reason;
    EXPECT_FALSE(StoreReadout("", "x\n", "T", NOON, HistoryLimits{}).ok);
    // Root passes over permission bits, so the locked folder would still be writable and the check
    // would fail.
    if (::geteuid() != 0) {
        const std::string locked = dir.File("locked");
        std::filesystem::create_directory(locked);
        ::chmod(locked.c_str(), 0500);
        EXPECT_FALSE(StoreReadout(locked, "x\n", "T", NOON, HistoryLimits{}).ok);
    }
}

TEST(History, TheFolderFollowsXdgDataHomeOrTheHomeFolder) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether the variable was set.
    const std::string data = savedData != nullptr ? savedData : "";
    ::setenv("XDG_DATA_HOME", "/x/data/", 1);
    // The slash at the end of the variable must not be doubled in the result.
    EXPECT_EQ(HistoryFolder(), "/x/data/m3q27-config/history");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/h", 1);
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to the one under HOME.
    EXPECT_EQ(HistoryFolder(),
              std::string(std::getenv("HOME")) + "/.local/share/m3q27-config/history");
    // The environment belongs to the whole process, so the old state is put back for tests that
    // run later.
    if (savedData != nullptr) {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
