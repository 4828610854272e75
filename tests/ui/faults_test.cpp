// Faults of the terminal, the port and the disk through the real window against the terminal
// simulator: each ends in a log line or a box, takes nothing for confirmed that was not, writes
// no file that is not whole, and leaves the window usable for the next command.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/job.h"
#include "model/parameter_table.h"
#include "tests/support/small_file_system.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using namespace std::chrono_literals;
using m3qtest::SmallFileSystem;
using m3qtest::temporaryFilesIn;

// Rows the write tests change, with values the simulator accepts. The first set is shown on the
// forms of the simulator's default terminal, so "Save" writes it.
const std::vector<std::pair<std::string, std::string>> kShownWrites = {
    {"LORA ID", "4321"},
    {"LORA Power", "17"},
    {"LORA freq", "433"},
};
const std::vector<std::pair<std::string, std::string>> kWrites = {
    {"Access Point Name", "internet"},
    {"Dns Server's Ip", "1.1.1.1"},
    {"Second Dns Server's Ip", "9.9.9.9"},
};

std::string commandOf(const std::string& key) {
    static const ParameterTable table = makeTerminalParameterTable();
    const ParamSpec* row = table.findRow(key);
    return row != nullptr ? row->command : std::string();
}

using m3qtest::simulatorValues;

// Each fault's simulator is entry 0 of the port selector, a healthy one entry 1.
class Faults : public WindowOnSimulator {
protected:
    Faults() { withSpare = true; }

    // Opens entry `entry` of the selector and waits for settings mode and an idle worker.
    bool OpenEntryIntoSettingsMode(int entry) {
        const int before = w->record.IdleAnnouncements();
        w->find("SerialPort")->AsCombo()->SelectItem(entry);
        w->find("BaudRate1")->SetText("9600");
        w->find("Checkcode")->SetText("8N1");
        w->click("Open");
        return pumpUntil([&] { return w->loggedIn() && w->record.IdleAnnouncements() > before; });
    }
    // The job taken last waits for its answer; it is made to end by time-out.
    // Lets the job's wait run out; `outTime` names the log line that says so.
    bool ExpireTheWait(const char* outTime = "OutTime") {
        if (!pumpUntil([&] { return w->clock.IsWaiting(); })) {
            return false;
        }
        w->clock.ExpireWait();
        return LogHas(Worker(outTime)) && pumpUntil([&] { return !w->clock.IsWaiting(); });
    }
    std::string PortText(const char* key) { return w->text("OnStartCom", key); }
    std::string Value(const std::string& key) {
        return w->frame->Dialogue().Table().findRow(key)->value;
    }
    // The window still talks to the terminal on the open port: the version query is answered.
    bool NextCommandWorks() {
        const std::size_t from = w->record.serialChunks.size();
        if (!ClickAndWait("GetVer")) {
            return false;
        }
        return pumpUntil([&] {
            std::string received;
            for (std::size_t i = from; i < w->record.serialChunks.size(); ++i) {
                received += w->record.serialChunks[i];
            }
            return received.find("+VER:") != std::string::npos;
        });
    }

    TempDir files;
};

TEST_F(Faults, AReadoutTheTerminalNeverCompletesOrRefusesSaysSoAndChangesNothing) {
    struct Case {
        const char* fault;
        const char* button;
    };
    for (const Case& c :
         {Case{"no-answer:AT+SHOW", "Load"}, Case{"no-answer:AT+SHOW", "SaveToFile"},
          Case{"error:AT+SHOW", "Load"}, Case{"error:AT+SHOW", "SaveToFile"}}) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.button);
        StartInSettingsMode({"--fault", c.fault});
        const std::string path = files.file("silent.cfg");
        writeFile(path, "the old file");
        w->dialogs.fileAnswers.emplace_back(path);
        const std::string apn = Value("Access Point Name");
        w->click(c.button);
        if (std::string(c.fault).rfind("error:", 0) == 0) {
            // A refusal ends the readout at once, and the log says nothing was read.
            ASSERT_TRUE(LogHas(Worker("ListingRefused")));
        } else {
            ASSERT_TRUE(ExpireTheWait("OutTimeListing"));
        }
        EXPECT_EQ(w->record.fills, 0);
        EXPECT_EQ(Value("Access Point Name"), apn);
        if (std::string(c.button) == "SaveToFile") {
            EXPECT_EQ(readFile(path), "the old file");
            EXPECT_EQ(temporaryFilesIn(files.folder()), std::vector<std::string>{});
        }
        EXPECT_TRUE(w->dialogs.boxes.empty());
        EXPECT_TRUE(NextCommandWorks());
        EXPECT_TRUE(w->loggedIn());
    }
}

TEST_F(Faults, NoiseAroundTheAnswersNeitherSpoilsTheValuesNorTheOutcomes) {
    for (const char* fault : {"garbage", "nul"}) {
        SCOPED_TRACE(fault);
        StartInSettingsMode({"--fault", fault});
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_EQ(w->record.fills, 1);
        // Every row as the simulator's parameter file holds it, without a stray byte.
        const std::map<std::string, std::string> expected = simulatorValues();
        ASSERT_FALSE(expected.empty());
        int compared = 0;
        for (const auto& [key, row] : w->frame->Dialogue().Table()) {
            std::string label = row.label;
            if (label.rfind("\r\n", 0) == 0) {
                label.erase(0, 2);
            }
            if (const auto found = expected.find(label); found != expected.end()) {
                EXPECT_EQ(row.value, found->second) << key;
                ++compared;
            }
        }
        EXPECT_GT(compared, 100);
        EXPECT_EQ(Value("Access Point Name"), "cmnet");
        EXPECT_EQ(Value("Server's Port"), "5001");

        const int idle = w->record.IdleAnnouncements();
        w->frame->Dialogue().Queue().PushJob(
            *makeWriteJob("Access Point Name", "AT+APN", "internet"));
        ASSERT_TRUE(w->waitUntilIdleAfter(idle));
        EXPECT_EQ(countOf(w->logText(), Worker("SaveSuccess")), 1);
        EXPECT_EQ(Value("Access Point Name"), "internet");
        EXPECT_TRUE(NextCommandWorks());
    }
}

TEST_F(Faults, WritesTheTerminalRefusesAreReportedAndNotStored) {
    std::vector<std::string> options;
    for (const auto& [key, value] : kShownWrites) {
        ASSERT_FALSE(commandOf(key).empty()) << key;
        options.insert(options.end(), {"--fault", "error:" + commandOf(key)});
    }
    StartInSettingsMode(options);
    ASSERT_TRUE(ClickAndWait("Load"));
    std::map<std::string, std::string> before;
    for (const auto& [key, value] : kShownWrites) {
        before[key] = Value(key);
        ASSERT_NE(w->find(key), nullptr) << key;
        w->find(key)->SetText(value);
        ASSERT_EQ(w->find(key)->GetText(), value) << key;
    }
    const std::size_t mark = sim->Received().size();
    ASSERT_TRUE(ClickAndWait("Save"));
    ASSERT_TRUE(pumpUntil([&] { return countOf(w->logText(), Worker("SaveError")) == 3; }));
    const std::string received = sim->Received().substr(mark);
    for (const auto& [key, value] : kShownWrites) {
        EXPECT_NE(received.find(commandOf(key) + "=" + value), std::string::npos) << key;
        EXPECT_EQ(Value(key), before[key]) << key;
    }
    EXPECT_EQ(w->logText().find(Worker("SaveSuccess")), std::string::npos);
    EXPECT_TRUE(NextCommandWorks());
    // The terminal's own listing still holds the old values.
    ASSERT_TRUE(ClickAndWait("Load"));
    for (const auto& [key, value] : kShownWrites) {
        EXPECT_EQ(Value(key), before[key]) << key;
    }
}

TEST_F(Faults, ATerminalHangingUpDuringAReadoutClosesThePortAndAnotherOneWorks) {
    for (const char* button : {"Load", "SaveToFile"}) {
        SCOPED_TRACE(button);
        // Paced, so that the hang-up comes in the middle of the listing.
        Start({"--baud", "2400", "--chunk", "16"});
        ASSERT_TRUE(w->openIntoSettingsMode());
        const std::string path = files.file("hangup.cfg");
        writeFile(path, "the old file");
        w->dialogs.fileAnswers.emplace_back(path);
        w->record.serialChunks.clear();
        w->click(button);
        ASSERT_TRUE(pumpUntil([&] {
            std::string received;
            for (const std::string& chunk : w->record.serialChunks) {
                received += chunk;
            }
            return received.find("Access Point Name:") != std::string::npos;
        }));
        // The terminal goes away: the master side of its pseudo-terminal closes.
        sim.reset();
        ASSERT_TRUE(LogHas(PortText("DeviceLost")));
        EXPECT_FALSE(w->loggedIn());
        EXPECT_EQ(w->find("Open")->GetText(), PortText("Open"));
        // The readout ends at once, as lost, without its wait running out.
        ASSERT_TRUE(LogHas(Worker("PortLost")));
        ASSERT_TRUE(pumpUntil([&] { return !w->clock.IsWaiting(); }));
        EXPECT_EQ(w->logText().find(Worker("OutTimeListing")), std::string::npos);
        EXPECT_EQ(w->record.fills, 0);
        if (std::string(button) == "SaveToFile") {
            EXPECT_EQ(readFile(path), "the old file");
            EXPECT_EQ(temporaryFilesIn(files.folder()), std::vector<std::string>{});
        }

        // A healthy terminal on the other port.
        ASSERT_TRUE(OpenEntryIntoSettingsMode(1));
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_EQ(w->record.fills, 1);
        EXPECT_EQ(Value("Server's Port"), "5001");
    }
}

TEST_F(Faults, AnAdapterPulledWithThreeWritesQueuedStoresNoneAndSendsNoMore) {
    // The first write is never answered, so the adapter goes while it is waited for.
    StartInSettingsMode({"--fault", "no-answer:" + commandOf(kWrites[0].first)});
    std::map<std::string, std::string> before;
    for (const auto& [key, value] : kWrites) {
        before[key] = Value(key);
        const std::optional<Job> job = makeWriteJob(key, commandOf(key), value);
        ASSERT_TRUE(job);
        w->frame->Dialogue().Queue().PushJob(*job);
    }
    ASSERT_TRUE(pumpUntil([&] { return w->clock.IsWaiting(); }));
    // The simulator records what it read on its own time, a moment after the write.
    EXPECT_TRUE(pumpUntil(
        [&] { return sim->Received().find("=" + kWrites[0].second) != std::string::npos; }));
    sim.reset();
    ASSERT_TRUE(LogHas(PortText("DeviceLost")));
    EXPECT_EQ(w->frame->Dialogue().Queue().Size(), 0U);
    // The write under way ends at once as lost; no wait runs out.
    ASSERT_TRUE(LogHas(Worker("PortLost")));
    ASSERT_TRUE(pumpUntil([&] { return !w->clock.IsWaiting(); }));
    EXPECT_EQ(w->logText().find(Worker("OutTime")), std::string::npos);
    for (const auto& [key, value] : kWrites) {
        EXPECT_EQ(Value(key), before[key]) << key;
    }
    EXPECT_EQ(w->logText().find(Worker("SaveSuccess")), std::string::npos);

    // The next terminal gets none of the writes that were queued for the old one.
    ASSERT_TRUE(OpenEntryIntoSettingsMode(1));
    EXPECT_TRUE(NextCommandWorks());
    for (const auto& [key, value] : kWrites) {
        EXPECT_EQ(spare->Received().find("=" + value), std::string::npos) << key;
    }
}

TEST_F(Faults, APortHeldByAnotherProgramIsReportedAsBusyAndOpensOnceFreed) {
    Start();
    const int holder = ::open(sim->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    w->open();
    runPending();
    const std::string log = w->logText();
    EXPECT_NE(log.find(PortText("OpenError")), std::string::npos);
    EXPECT_NE(log.find(sim->path() + ": " + PortText("ErrorBusy")), std::string::npos);
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w->find("Open")->GetText(), PortText("Open"));
    EXPECT_FALSE(w->find("Load")->IsEnabled());
    ::close(holder);

    ASSERT_TRUE(OpenEntryIntoSettingsMode(0));
    EXPECT_TRUE(NextCommandWorks());
}

// Writes of more than `bytes` to any file of this process fail with EFBIG instead of raising
// SIGXFSZ, as long as the object lives: a disk that fills up part way through a file.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        valid_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &savedAction_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        valid_ = valid_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool valid() const { return valid_; }

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
    bool valid_ = false;
};

TEST_F(Faults, ASaveThatCannotBeWrittenSaysSoAndLeavesNoFileBehind) {
    struct Case {
        const char* what;
        // The path the dialog returns, in the case's folder.
        std::function<std::string(const TempDir&)> target;
        // Whether an earlier file sits at the path.
        bool oldFile;
        bool fileSizeLimit;
    };
    const std::vector<Case> cases = {
        {"the disk fills up part way", [](const TempDir& d) { return d.file("full.cfg"); }, true,
         true},
        {"the folder is a file",
         [](const TempDir& d) {
             writeFile(d.file("folder"), "a file");
             return d.file("folder") + "/terminal.cfg";
         },
         false, false},
        // Nobody, root included, creates files in the process folder.
        {"a folder nobody may write", [](const TempDir&) { return "/proc/terminal.cfg"; }, false,
         false},
        {"a device", [](const TempDir&) { return "/dev/full"; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartInSettingsMode();
        TempDir folder;
        const std::string path = c.target(folder);
        if (c.oldFile) {
            writeFile(path, "the old file");
        }
        w->dialogs.fileAnswers.emplace_back(path);
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit = std::make_unique<FileSizeLimit>(1024);
                ASSERT_TRUE(limit->valid());
            }
            ASSERT_TRUE(ClickAndWait("SaveToFile"));
        }
        ASSERT_EQ(w->dialogs.boxes.size(), 1U);
        const std::string& box = w->dialogs.boxes[0].text;
        EXPECT_EQ(box.rfind(w->text("SaveToFile", "OpenError"), 0), 0U) << box;
        EXPECT_NE(box.find('('), std::string::npos) << "the reason: " << box;
        if (c.oldFile) {
            EXPECT_EQ(readFile(path), "the old file");
        } else if (path.rfind("/dev/", 0) != 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_EQ(temporaryFilesIn(folder.folder()), std::vector<std::string>{});
        EXPECT_EQ(temporaryFilesIn(std::filesystem::path(path).parent_path().string()),
                  std::vector<std::string>{});

        // The next save, to a folder that takes it, writes the whole listing.
        const std::string good = folder.file("good.cfg");
        w->dialogs.fileAnswers.emplace_back(good);
        ASSERT_TRUE(ClickAndWait("SaveToFile"));
        EXPECT_NE(readFile(good).find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
        EXPECT_EQ(w->dialogs.boxes.size(), 1U);
    }
}

TEST_F(Faults, ASaveToAFullOrReadOnlyDiskSaysSoKeepsTheOldFileAndWorksOnceThereIsRoom) {
    enum class Disk { Full, ReadOnly };
    for (const Disk disk : {Disk::Full, Disk::ReadOnly}) {
        SCOPED_TRACE(disk == Disk::Full ? "a full disk" : "a read-only disk");
        TempDir folder;
        const SmallFileSystem small(folder.file("disk"), 64 * 1024);
        if (!small.mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here: " << small.error();
        }
        const std::string path = folder.file("disk") + "/terminal.cfg";
        writeFile(path, "the old file");
        if (disk == Disk::Full) {
            ASSERT_TRUE(small.fill("filler"));
        } else {
            ASSERT_TRUE(small.makeReadOnly()) << std::strerror(errno);
        }

        StartInSettingsMode();
        w->dialogs.fileAnswers.emplace_back(path);
        ASSERT_TRUE(ClickAndWait("SaveToFile"));
        ASSERT_EQ(w->dialogs.boxes.size(), 1U);
        const std::string& box = w->dialogs.boxes[0].text;
        EXPECT_EQ(box.rfind(w->text("SaveToFile", "OpenError"), 0), 0U) << box;
        const std::string reason =
            disk == Disk::Full ? "(the disk is full)" : "(the disk is read-only)";
        EXPECT_NE(box.find(reason), std::string::npos) << "the reason: " << box;
        EXPECT_EQ(readFile(path), "the old file");
        EXPECT_EQ(temporaryFilesIn(folder.file("disk")), std::vector<std::string>{});

        if (disk == Disk::Full) {
            // Room made on the same disk: the same save now replaces the old file whole.
            std::filesystem::remove(folder.file("disk") + "/filler");
            w->dialogs.fileAnswers.emplace_back(path);
            ASSERT_TRUE(ClickAndWait("SaveToFile"));
            EXPECT_EQ(w->dialogs.boxes.size(), 1U);
            EXPECT_NE(readFile(path).find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
            EXPECT_EQ(temporaryFilesIn(folder.file("disk")), std::vector<std::string>{});
        }
        EXPECT_TRUE(NextCommandWorks());
    }
}

}  // namespace
