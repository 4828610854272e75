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
using m3qtest::TemporaryFilesIn;

// Rows the write tests change, with values the simulator accepts. The first set is shown on the
// forms of the simulator's default terminal, so "Save" writes it.
const std::vector<std::pair<std::string, std::string>> SHOWN_WRITES = {
    {"LORA ID", "4321"},
    {"LORA Power", "17"},
    {"LORA freq", "433"},
};
const std::vector<std::pair<std::string, std::string>> WRITES = {
    {"Access Point Name", "internet"},
    {"Dns Server's Ip", "1.1.1.1"},
    {"Second Dns Server's Ip", "9.9.9.9"},
};

std::string CommandOf(const std::string& key) {
    static const ParameterTable TABLE = MakeTerminalParameterTable();
    const ParamSpec* row = TABLE.findRow(key);
    return row != nullptr ? row->command : std::string();
}

using m3qtest::SimulatorValues;

// Each fault's simulator is entry 0 of the port selector, a healthy one entry 1.
class Faults : public WindowOnSimulator {
protected:
    Faults() { withSpare_ = true; }

    // Opens entry `entry` of the selector and waits for settings mode and an idle worker.
    bool OpenEntryIntoSettingsMode(int entry) {
        const int before = w_->record.IdleAnnouncements();
        w_->Find("SerialPort")->AsCombo()->SelectItem(entry);
        w_->Find("BaudRate1")->SetText("9600");
        w_->Find("Checkcode")->SetText("8N1");
        w_->Click("Open");
        return PumpUntil([&] { return w_->LoggedIn() && w_->record.IdleAnnouncements() > before; });
    }
    // The job taken last waits for its answer; it is made to end by time-out.
    // Lets the job's wait run out; `outTime` names the log line that says so.
    bool ExpireTheWait(const char* outTime = "OutTime") {
        if (!PumpUntil([&] { return w_->clock.IsWaiting(); })) {
            return false;
        }
        w_->clock.ExpireWait();
        return LogHas(Worker(outTime)) && PumpUntil([&] { return !w_->clock.IsWaiting(); });
    }
    std::string PortText(const char* key) { return w_->Text("OnStartCom", key); }
    std::string Value(const std::string& key) {
        return w_->frame->Dialogue().Table().findRow(key)->value;
    }
    // The window still talks to the terminal on the open port: the version query is answered.
    bool NextCommandWorks() {
        const std::size_t from = w_->record.serialChunks.size();
        if (!ClickAndWait("GetVer")) {
            return false;
        }
        return PumpUntil([&] {
            std::string received;
            for (std::size_t i = from; i < w_->record.serialChunks.size(); ++i) {
                received += w_->record.serialChunks[i];
            }
            return received.find("+VER:") != std::string::npos;
        });
    }

    TempDir files_;
};

TEST_F(Faults, AReadoutTheTerminalNeverCompletesOrRefusesSaysSoAndChangesNothing) {
    struct Case {
        const char* fault;
        const char* button;
    };
    for (const Case& c :
         {Case{"no-answer:AT+SHOW", "Load"}, Case{"no-answer:AT+SHOW", "SaveToFile"},
          Case{"error:AT+SHOW", "Load"}, Case{"error:AT+SHOW", "SaveToFile"},
          Case{"cut:AT+SHOW:2000", "Load"}, Case{"cut:AT+SHOW:2000", "SaveToFile"}}) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.button);
        StartInSettingsMode({"--fault", c.fault});
        const std::string path = files_.File("silent.cfg");
        WriteFile(path, "the old file");
        w_->dialogs.fileAnswers.emplace_back(path);
        const std::string apn = Value("Access Point Name");
        w_->Click(c.button);
        if (std::string(c.fault).rfind("error:", 0) == 0) {
            // A refusal ends the readout at once, and the log says nothing was read.
            ASSERT_TRUE(LogHas(Worker("ListingRefused")));
        } else if (std::string(c.fault).rfind("cut:", 0) == 0) {
            // A listing cut off is no silence: the log says how much of it came.
            ASSERT_TRUE(LogHas("Access Point Name:"));
            ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting(); }));
            w_->clock.ExpireWait();
            const std::string cut = Worker("ListingCut");
            const std::size_t mark = cut.find("%1");
            ASSERT_NE(mark, std::string::npos) << cut;
            ASSERT_TRUE(LogHas(cut.substr(mark + 2)));
            const std::string log = w_->LogText();
            const std::size_t at = log.find(cut.substr(0, mark));
            ASSERT_NE(at, std::string::npos) << log;
            // The echo of the command and the 2000 bytes of the listing.
            EXPECT_EQ(log.substr(at + mark, log.find(' ', at + mark) - at - mark), "2011") << log;
            EXPECT_EQ(log.find(Worker("OutTimeListing")), std::string::npos) << log;
        } else {
            ASSERT_TRUE(ExpireTheWait("OutTimeListing"));
        }
        EXPECT_EQ(w_->record.fills, 0);
        EXPECT_EQ(Value("Access Point Name"), apn);
        if (std::string(c.button) == "SaveToFile") {
            EXPECT_EQ(ReadFile(path), "the old file");
            EXPECT_EQ(TemporaryFilesIn(files_.Folder()), std::vector<std::string>{});
        }
        EXPECT_TRUE(w_->dialogs.boxes.empty());
        EXPECT_TRUE(NextCommandWorks());
        EXPECT_TRUE(w_->LoggedIn());
    }
}

TEST_F(Faults, NoiseAroundTheAnswersNeitherSpoilsTheValuesNorTheOutcomes) {
    for (const char* fault : {"garbage", "nul"}) {
        SCOPED_TRACE(fault);
        StartInSettingsMode({"--fault", fault});
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_EQ(w_->record.fills, 1);
        // Every row as the simulator's parameter file holds it, without a stray byte.
        const std::map<std::string, std::string> expected = SimulatorValues();
        ASSERT_FALSE(expected.empty());
        int compared = 0;
        for (const auto& [key, row] : w_->frame->Dialogue().Table()) {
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

        const int idle = w_->record.IdleAnnouncements();
        w_->frame->Dialogue().Queue().PushJob(
            *MakeWriteJob("Access Point Name", "AT+APN", "internet"));
        ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
        EXPECT_EQ(CountOf(w_->LogText(), Worker("SaveSuccess")), 1);
        EXPECT_EQ(Value("Access Point Name"), "internet");
        EXPECT_TRUE(NextCommandWorks());
    }
}

TEST_F(Faults, WritesTheTerminalRefusesAreReportedAndNotStored) {
    std::vector<std::string> options;
    for (const auto& [key, value] : SHOWN_WRITES) {
        ASSERT_FALSE(CommandOf(key).empty()) << key;
        options.insert(options.end(), {"--fault", "error:" + CommandOf(key)});
    }
    StartInSettingsMode(options);
    ASSERT_TRUE(ClickAndWait("Load"));
    std::map<std::string, std::string> before;
    for (const auto& [key, value] : SHOWN_WRITES) {
        before[key] = Value(key);
        ASSERT_NE(w_->Find(key), nullptr) << key;
        w_->Find(key)->SetText(value);
        ASSERT_EQ(w_->Find(key)->GetText(), value) << key;
    }
    const std::size_t mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndWait("Save"));
    ASSERT_TRUE(PumpUntil([&] { return CountOf(w_->LogText(), Worker("SaveError")) == 3; }));
    const std::string received = sim_->Received().substr(mark);
    for (const auto& [key, value] : SHOWN_WRITES) {
        EXPECT_NE(received.find(CommandOf(key) + "=" + value), std::string::npos) << key;
        EXPECT_EQ(Value(key), before[key]) << key;
    }
    EXPECT_EQ(w_->LogText().find(Worker("SaveSuccess")), std::string::npos);
    EXPECT_TRUE(NextCommandWorks());
    // The terminal's own listing still holds the old values.
    ASSERT_TRUE(ClickAndWait("Load"));
    for (const auto& [key, value] : SHOWN_WRITES) {
        EXPECT_EQ(Value(key), before[key]) << key;
    }
}

TEST_F(Faults, ATerminalHangingUpDuringAReadoutClosesThePortAndAnotherOneWorks) {
    for (const char* button : {"Load", "SaveToFile"}) {
        SCOPED_TRACE(button);
        // Paced, so that the hang-up comes in the middle of the listing.
        Start({"--baud", "2400", "--chunk", "16"});
        ASSERT_TRUE(w_->OpenIntoSettingsMode());
        const std::string path = files_.File("hangup.cfg");
        WriteFile(path, "the old file");
        w_->dialogs.fileAnswers.emplace_back(path);
        w_->record.serialChunks.clear();
        w_->Click(button);
        ASSERT_TRUE(PumpUntil([&] {
            std::string received;
            for (const std::string& chunk : w_->record.serialChunks) {
                received += chunk;
            }
            return received.find("Access Point Name:") != std::string::npos;
        }));
        // The terminal goes away: the master side of its pseudo-terminal closes.
        sim_.reset();
        ASSERT_TRUE(LogHas(PortText("DeviceLost")));
        EXPECT_FALSE(w_->LoggedIn());
        EXPECT_EQ(w_->Find("Open")->GetText(), PortText("Open"));
        // The readout ends at once, as lost, without its wait running out.
        ASSERT_TRUE(LogHas(Worker("PortLost")));
        ASSERT_TRUE(PumpUntil([&] { return !w_->clock.IsWaiting(); }));
        EXPECT_EQ(w_->LogText().find(Worker("OutTimeListing")), std::string::npos);
        EXPECT_EQ(w_->record.fills, 0);
        if (std::string(button) == "SaveToFile") {
            EXPECT_EQ(ReadFile(path), "the old file");
            EXPECT_EQ(TemporaryFilesIn(files_.Folder()), std::vector<std::string>{});
        }

        // A healthy terminal on the other port.
        ASSERT_TRUE(OpenEntryIntoSettingsMode(1));
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_EQ(w_->record.fills, 1);
        EXPECT_EQ(Value("Server's Port"), "5001");
    }
}

TEST_F(Faults, AnAdapterPulledWithThreeWritesQueuedStoresNoneAndSendsNoMore) {
    // The first write is never answered, so the adapter goes while it is waited for.
    StartInSettingsMode({"--fault", "no-answer:" + CommandOf(WRITES[0].first)});
    std::map<std::string, std::string> before;
    for (const auto& [key, value] : WRITES) {
        before[key] = Value(key);
        const std::optional<Job> job = MakeWriteJob(key, CommandOf(key), value);
        ASSERT_TRUE(job);
        w_->frame->Dialogue().Queue().PushJob(*job);
    }
    ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting(); }));
    // The simulator records what it read on its own time, a moment after the write.
    EXPECT_TRUE(PumpUntil(
        [&] { return sim_->Received().find("=" + WRITES[0].second) != std::string::npos; }));
    sim_.reset();
    ASSERT_TRUE(LogHas(PortText("DeviceLost")));
    EXPECT_EQ(w_->frame->Dialogue().Queue().Size(), 0U);
    // The write under way ends at once as lost; no wait runs out.
    ASSERT_TRUE(LogHas(Worker("PortLost")));
    ASSERT_TRUE(PumpUntil([&] { return !w_->clock.IsWaiting(); }));
    EXPECT_EQ(w_->LogText().find(Worker("OutTime")), std::string::npos);
    for (const auto& [key, value] : WRITES) {
        EXPECT_EQ(Value(key), before[key]) << key;
    }
    EXPECT_EQ(w_->LogText().find(Worker("SaveSuccess")), std::string::npos);

    // The next terminal gets none of the writes that were queued for the old one.
    ASSERT_TRUE(OpenEntryIntoSettingsMode(1));
    EXPECT_TRUE(NextCommandWorks());
    for (const auto& [key, value] : WRITES) {
        EXPECT_EQ(spare_->Received().find("=" + value), std::string::npos) << key;
    }
}

TEST_F(Faults, APortHeldByAnotherProgramIsReportedAsBusyAndOpensOnceFreed) {
    Start();
    const int holder = ::open(sim_->Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    w_->Open();
    RunPending();
    const std::string log = w_->LogText();
    EXPECT_NE(log.find(PortText("OpenError")), std::string::npos);
    EXPECT_NE(log.find(sim_->Path() + ": " + PortText("ErrorBusy")), std::string::npos);
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->Find("Open")->GetText(), PortText("Open"));
    EXPECT_FALSE(w_->Find("Load")->IsEnabled());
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
    [[nodiscard]] bool Valid() const { return valid_; }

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
        {"the disk fills up part way", [](const TempDir& d) { return d.File("full.cfg"); }, true,
         true},
        {"the folder is a file",
         [](const TempDir& d) {
             WriteFile(d.File("folder"), "a file");
             return d.File("folder") + "/terminal.cfg";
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
            WriteFile(path, "the old file");
        }
        w_->dialogs.fileAnswers.emplace_back(path);
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit = std::make_unique<FileSizeLimit>(1024);
                ASSERT_TRUE(limit->Valid());
            }
            ASSERT_TRUE(ClickAndWait("SaveToFile"));
        }
        ASSERT_EQ(w_->dialogs.boxes.size(), 1U);
        const std::string& box = w_->dialogs.boxes[0].text;
        EXPECT_EQ(box.rfind(w_->Text("SaveToFile", "OpenError"), 0), 0U) << box;
        EXPECT_NE(box.find('('), std::string::npos) << "the reason: " << box;
        if (c.oldFile) {
            EXPECT_EQ(ReadFile(path), "the old file");
        } else if (path.rfind("/dev/", 0) != 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_EQ(TemporaryFilesIn(folder.Folder()), std::vector<std::string>{});
        EXPECT_EQ(TemporaryFilesIn(std::filesystem::path(path).parent_path().string()),
                  std::vector<std::string>{});

        // The next save, to a folder that takes it, writes the whole listing.
        const std::string good = folder.File("good.cfg");
        w_->dialogs.fileAnswers.emplace_back(good);
        ASSERT_TRUE(ClickAndWait("SaveToFile"));
        EXPECT_NE(ReadFile(good).find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
        EXPECT_EQ(w_->dialogs.boxes.size(), 1U);
    }
}

TEST_F(Faults, ASaveToAFullOrReadOnlyDiskSaysSoKeepsTheOldFileAndWorksOnceThereIsRoom) {
    enum class Disk { FULL, READ_ONLY };
    for (const Disk disk : {Disk::FULL, Disk::READ_ONLY}) {
        SCOPED_TRACE(disk == Disk::FULL ? "a full disk" : "a read-only disk");
        TempDir folder;
        const SmallFileSystem small(folder.File("disk"), 64 * 1024);
        if (!small.Mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here: " << small.Error();
        }
        const std::string path = folder.File("disk") + "/terminal.cfg";
        WriteFile(path, "the old file");
        if (disk == Disk::FULL) {
            ASSERT_TRUE(small.Fill("filler"));
        } else {
            ASSERT_TRUE(small.MakeReadOnly()) << std::strerror(errno);
        }

        StartInSettingsMode();
        w_->dialogs.fileAnswers.emplace_back(path);
        ASSERT_TRUE(ClickAndWait("SaveToFile"));
        ASSERT_EQ(w_->dialogs.boxes.size(), 1U);
        const std::string& box = w_->dialogs.boxes[0].text;
        EXPECT_EQ(box.rfind(w_->Text("SaveToFile", "OpenError"), 0), 0U) << box;
        const std::string reason =
            disk == Disk::FULL ? "(the disk is full)" : "(the disk is read-only)";
        EXPECT_NE(box.find(reason), std::string::npos) << "the reason: " << box;
        EXPECT_EQ(ReadFile(path), "the old file");
        EXPECT_EQ(TemporaryFilesIn(folder.File("disk")), std::vector<std::string>{});

        if (disk == Disk::FULL) {
            // Room made on the same disk: the same save now replaces the old file whole.
            std::filesystem::remove(folder.File("disk") + "/filler");
            w_->dialogs.fileAnswers.emplace_back(path);
            ASSERT_TRUE(ClickAndWait("SaveToFile"));
            EXPECT_EQ(w_->dialogs.boxes.size(), 1U);
            EXPECT_NE(ReadFile(path).find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
            EXPECT_EQ(TemporaryFilesIn(folder.File("disk")), std::vector<std::string>{});
        }
        EXPECT_TRUE(NextCommandWorks());
    }
}

}  // namespace
