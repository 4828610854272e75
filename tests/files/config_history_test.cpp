// The history of readouts on real files in a temporary folder: names, listing, pruning by age
// and count, the look-up of an entry, and the folder from the environment.

#include "files/config_history.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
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
    // Each readout differs from the one before: identical ones are not kept twice.
    for (int day = 4; day >= 0; --day) {
        ASSERT_TRUE(StoreReadout(folder, "x" + std::to_string(day) + "\n", "T-1", NOON - 24h * day,
                                 HistoryLimits{0, 0})
                        .ok);
    }
    ASSERT_TRUE(StoreReadout(folder, "x\n", "T-2", NOON - 24h * 10, HistoryLimits{0, 0}).ok);

    EXPECT_EQ(PruneHistory(folder, NOON, HistoryLimits{0, 3}), 2);
    ASSERT_EQ(ListHistory(folder, "T-1").size(), 3U);
    EXPECT_EQ(ListHistory(folder, "T-1").back().time, NOON - 48h) << "the oldest went";
    EXPECT_EQ(ListHistory(folder, "T-2").size(), 1U) << "counted per terminal";

    EXPECT_EQ(PruneHistory(folder, NOON, HistoryLimits{7, 0}), 1);
    EXPECT_TRUE(ListHistory(folder, "T-2").empty());
    // A store prunes with its limits.
    ASSERT_TRUE(StoreReadout(folder, "y\n", "T-1", NOON + 1h, HistoryLimits{1, 1}).ok);
    EXPECT_EQ(ListHistory(folder).size(), 1U);
}

// A listing of the terminal "M3Q27-L-1380000000<n>" whose server port is `port`.
std::string Listing(int port, int terminal = 1) {
    return "AT+SHOW\r\nAccess Point Name:cmnet\r\nDevice Type:M3Q27-L\r\nModem's ID number:" +
           std::to_string(13800000000LL + terminal) + "\r\nServer's Port:" + std::to_string(port) +
           "\r\nOK\r\n";
}

TEST(History, AnIdenticalReadoutMovesTheLastSeenTimeInsteadOfAddingAFile) {
    TempDir dir;
    const std::string folder = dir.File("history");
    const std::string terminal = TerminalIdentityOfListing(Listing(5001));
    const HistoryStoreResult first = StoreReadout(folder, Listing(5001), terminal, NOON, {});
    ASSERT_TRUE(first.ok) << first.reason;
    EXPECT_TRUE(first.added);
    // The same settings, received with other bytes around them (another echo, no final OK).
    const HistoryStoreResult again =
        StoreReadout(folder, "\r\n" + Listing(5001).substr(9, Listing(5001).size() - 13), terminal,
                     NOON + 1h, {}, HistoryReason::AFTER_WRITE);
    ASSERT_TRUE(again.ok) << again.reason;
    EXPECT_FALSE(again.added);
    EXPECT_EQ(again.path, first.path);
    std::vector<HistoryEntry> entries = ListHistory(folder);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].reason, HistoryReason::READ) << "why it was first taken stays";
    EXPECT_EQ(entries[0].time, NOON);
    EXPECT_EQ(entries[0].lastSeen, NOON + 1h);
    EXPECT_FALSE(entries[0].beforeWrite);

    // Another value is a new entry; going back to the first values is one too, since only the
    // newest entry is compared.
    ASSERT_TRUE(StoreReadout(folder, Listing(6001), terminal, NOON + 2h, {}).added);
    ASSERT_TRUE(StoreReadout(folder, Listing(5001), terminal, NOON + 3h, {}).added);
    // Another terminal's identical settings are its own.
    ASSERT_TRUE(StoreReadout(folder, Listing(5001, 2), TerminalIdentityOfListing(Listing(5001, 2)),
                             NOON + 3h, {})
                    .added);
    entries = ListHistory(folder);
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_EQ(ListHistory(folder, terminal).size(), 3U);
}

TEST(History, WhyEachReadoutWasTakenIsKeptAndTheReadoutBeforeTheLastWriteIsFound) {
    TempDir dir;
    const std::string folder = dir.File("history");
    const std::string terminal = TerminalIdentityOfListing(Listing(1));
    const struct {
        int port;
        HistoryReason reason;
    } steps[] = {{1, HistoryReason::READ},
                 {2, HistoryReason::BEFORE_WRITE},
                 {3, HistoryReason::AFTER_WRITE},
                 {4, HistoryReason::READ},
                 {5, HistoryReason::RESTORE}};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const HistoryStoreResult stored =
            StoreReadout(folder, Listing(steps[i].port), terminal, NOON + std::chrono::minutes(i),
                         {}, steps[i].reason);
        ASSERT_TRUE(stored.ok) << stored.reason;
        paths.push_back(stored.path);
    }
    const std::vector<HistoryEntry> entries = ListHistory(folder);
    ASSERT_EQ(entries.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(entries[std::size(steps) - 1 - i].reason, steps[i].reason) << i;
    }
    EXPECT_EQ(HistoryReasonText(HistoryReason::BEFORE_WRITE), "before a write");
    EXPECT_EQ(FindHistoryEntry(folder, "before-last-write")->path, paths[1]);

    // A readout taken as a plain read becomes the one before the last write once writes follow.
    std::string problem;
    ASSERT_TRUE(MarkBeforeWrite(folder, paths[3], NOON + 1h, problem)) << problem;
    EXPECT_EQ(FindHistoryEntry(folder, "before-last-write", terminal)->path, paths[3]);
    EXPECT_EQ(FindHistoryEntry(folder, "before-last-write", terminal)->reason, HistoryReason::READ);
    EXPECT_FALSE(FindHistoryEntry(folder, "before-last-write", "M3Q27-L-13800000009"));
    EXPECT_FALSE(MarkBeforeWrite(folder, dir.File("gone.cfg"), NOON, problem));
    // An identical readout before a write marks the newest entry.
    ASSERT_FALSE(
        StoreReadout(folder, Listing(5), terminal, NOON + 2h, {}, HistoryReason::BEFORE_WRITE)
            .added);
    EXPECT_EQ(FindHistoryEntry(folder, "before-last-write")->path, paths[4]);
    EXPECT_EQ(*FindHistoryEntry(folder, "before-last-write")->beforeWrite, NOON + 2h);
}

TEST(History, PruningNeverRemovesTheReadoutBeforeTheLastWrite) {
    TempDir dir;
    const std::string folder = dir.File("history");
    const std::string terminal = TerminalIdentityOfListing(Listing(1));
    const HistoryStoreResult before =
        StoreReadout(folder, Listing(1), terminal, NOON, {0, 5}, HistoryReason::BEFORE_WRITE);
    ASSERT_TRUE(before.ok);
    for (int i = 2; i <= 60; ++i) {
        ASSERT_TRUE(
            StoreReadout(folder, Listing(i), terminal, NOON + std::chrono::minutes(i), {0, 5}).ok);
    }
    const std::vector<HistoryEntry> entries = ListHistory(folder);
    // The newest five, and the one a rollback needs.
    ASSERT_EQ(entries.size(), 6U);
    EXPECT_EQ(entries.back().path, before.path);
    EXPECT_EQ(FindHistoryEntry(folder, "before-last-write")->path, before.path);
    // Old age does not remove it either.
    EXPECT_EQ(PruneHistory(folder, NOON + 24h * 30, HistoryLimits{7, 0}), 5);
    ASSERT_EQ(ListHistory(folder).size(), 1U);
    EXPECT_EQ(ListHistory(folder)[0].path, before.path);
}

TEST(History, ReadoutsKeptWithoutAnIndexStayReadable) {
    TempDir dir;
    const std::string folder = dir.File("history");
    // As an earlier version kept them: the files only.
    WriteFile(folder + "/20251225-120000-000_M3Q27-L-13800000001.cfg", "A:1\r\n");
    WriteFile(folder + "/20251225-130000-000_M3Q27-L-13800000001~2.cfg", "A:2\r\n");
    std::vector<HistoryEntry> entries = ListHistory(folder);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].reason, HistoryReason::NOT_RECORDED);
    EXPECT_EQ(HistoryReasonText(entries[0].reason), "not recorded");
    EXPECT_EQ(entries[0].lastSeen, entries[0].time);
    EXPECT_EQ(entries[0].terminal, "M3Q27-L-13800000001");
    // Damaged index lines count as missing ones.
    WriteFile(folder + "/index.tsv",
              "# m3q27-config history index 1\nnonsense\n20251225-120000-000_M3Q27-L-13800000001\t"
              "restore\tx\t\t\n");
    entries = ListHistory(folder);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].reason, HistoryReason::RESTORE);
    EXPECT_EQ(entries[1].lastSeen, entries[1].time);
    // A comment on an old entry keeps the others as they were.
    std::string problem;
    ASSERT_TRUE(
        SetHistoryComment(folder, entries[0].id, "site A,\tbefore antenna\nchange", problem))
        << problem;
    entries = ListHistory(folder);
    EXPECT_EQ(entries[0].comment, "site A, before antenna change");
    EXPECT_EQ(entries[0].reason, HistoryReason::NOT_RECORDED);
    EXPECT_EQ(entries[1].reason, HistoryReason::RESTORE);
    ASSERT_TRUE(SetHistoryComment(folder, entries[0].id + ".cfg", "", problem));
    EXPECT_EQ(ListHistory(folder)[0].comment, "");
    EXPECT_FALSE(SetHistoryComment(folder, "nothing", "x", problem));
    EXPECT_NE(problem.find("nothing"), std::string::npos);
}

TEST(History, ReadoutsKeptAtTheSameMomentByManyProgramsGetNamesOfTheirOwn) {
    TempDir dir;
    const std::string folder = dir.File("history");
    constexpr int PROGRAMS = 64;
    std::vector<pid_t> children;
    for (int i = 0; i < PROGRAMS; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // One terminal identity for all, each with its own settings, the same millisecond.
            const HistoryStoreResult stored =
                StoreReadout(folder, Listing(7000 + i), "M3Q27-L-13800000001", NOON, {0, 0});
            ::_exit(stored.ok && stored.added && stored.reason.empty() ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<HistoryEntry> entries = ListHistory(folder);
    std::set<std::string> names;
    int recorded = 0;
    for (const HistoryEntry& entry : entries) {
        names.insert(entry.id);
        recorded += entry.reason == HistoryReason::READ ? 1 : 0;
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(PROGRAMS));
    EXPECT_EQ(recorded, PROGRAMS) << "no index line lost";
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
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
