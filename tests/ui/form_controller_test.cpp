#include "ui/form_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dialogue/job.h"
#include "dialogue/job_queue.h"
#include "dialogue/receive_state.h"
#include "files/config_file.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/paint_manager.h"
#include "settings/message_catalogue.h"
#include "tests/support/program_folder.h"
#include "tests/support/recording_dialog_service.h"
#include "tests/support/temp_dir.h"
#include "ui/tab_pages.h"

#include <QString>
#include <QWidget>

namespace {

// The terminal's listing as the tests of the other folders have it.
std::string TerminalListing() {
    // Two parent steps lead from tests/ui/form_controller_test.cpp to tests, then into data. The
    // path comes from the compiler's __FILE__, so the source tree must still be at that place when
    // the tests run.
    const std::filesystem::path data =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
    std::string listing = ReadFile((data / "settings_listing.txt").string());
    // An empty result stops the test here with the cause, since the later replacements and
    // comparisons need real lines.
    if (listing.empty()) {
        throw std::runtime_error("tests/data/settings_listing.txt is missing");
    }
    return listing;
}

// The listing with the value of the line starting with `label` replaced.
std::string WithValue(std::string listing, const std::string& label, const std::string& value) {
    // The line break in front of the label ties the match to the start of a line, so a label
    // inside another line's text is not found. The very first line of the listing cannot be
    // matched this way.
    const std::size_t start = listing.find("\r\n" + label);
    if (start == std::string::npos) {
        throw std::runtime_error("the listing has no line " + label);
    }
    // The value begins right after the label and runs to the next line break. For "\r\nTotal
    // Servers:1\r\n" start is 0, from is 0 + 2 + 14 = 16 and end is 17, so one character is
    // replaced. On a last line without a break end is npos, and replace then cuts the count at the
    // end of the text.
    const std::size_t from = start + 2 + label.size();
    const std::size_t end = listing.find("\r\n", from);
    return listing.replace(from, end - from, value);
}

// The window's side around a controller: the generated skin of a language built with the
// window's page callback, the table, the pages, the job queue, the receive buffer, the log and
// a message queue that runs the posted layout codes in posting order, as the message loop does,
// with the lists' "itemselect" reports dispatched to the controller while it runs.
class Window : public dui::INotify {
public:
    explicit Window(const std::string& language)
        : catalogue(m3qtest::SkinFolder(language) + "/Language.ini") {
        dui::PaintManager::SetResourcePath(m3qtest::SkinFolder(language));
        CDialogBuilderCallbackEx callback;
        dui::DialogBuilder builder;
        dui::Control* root = builder.Create("skin.xml", &callback, &manager);
        if (root == nullptr) {
            throw std::runtime_error("no skin in " + m3qtest::SkinFolder(language));
        }
        manager.AttachDialog(root);
        manager.AddNotifier(this);
        controller = std::make_unique<FormController>(FormController::Parts{
            manager,
            table,
            pages,
            jobs,
            rx,
            catalogue,
            dialogs,
            language == "zh" ? 1 : 0,
            [this](int code, std::intptr_t arg) { posted.emplace_back(code, arg); },
            [this](std::string_view line) { log.emplace_back(line); },
            std::string(),
            nullptr,
            nullptr,
            nullptr,
        });
        RunMessages();
    }
    ~Window() override {
        dui::DeliverPendingNotifications();
        manager.RemoveNotifier(this);
    }

    // Reports of other types and reports without a sender are dropped. The controller gets only
    // the control's name, so it has to look up the selection itself.
    void Notify(const dui::Notification& notification) override {
        if (notification.type == "itemselect" && notification.sender != nullptr) {
            controller->OnItemSelect(notification.sender->GetName());
        }
    }

    // What the message loop does: reports first, then each posted code in order.
    void RunMessages() {
        // Waiting reports can make the controller post codes, so they are delivered before the
        // queue is first checked for being empty.
        dui::DeliverPendingNotifications();
        for (int guard = 0; !posted.empty(); ++guard) {
            // A layout code may post further codes, so the loop needs a bound: after 500 codes the
            // next one fails the test instead of hanging it.
            ASSERT_LT(guard, 500) << "the layout codes never stop posting each other";
            // The code is copied and removed before the call, because the handler may post to this
            // same queue. New codes then line up behind those already waiting.
            const LayoutCode message = posted.front();
            posted.pop_front();
            controller->OnLayout(message.first, message.second);
            // Selections changed by this code are reported before the next code runs, so the codes
            // they cause are queued in the order the changes happened.
            dui::DeliverPendingNotifications();
        }
    }

    // A "Load" readout of the terminal: parsed by the dialogue, then the fill.
    void ReadOut(const std::string& listing) {
        // OnReadoutDone takes no listing, so the table must be filled before it is called.
        parseReadout(table, listing);
        controller->OnReadoutDone();
        RunMessages();
    }

    void Save() {
        controller->OnSaveClicked();
        RunMessages();
    }

    // Empties the queue in the order jobs are popped. Tests compare the whole vector, so an extra,
    // missing or reordered job fails them.
    std::vector<Job> TakeJobs() {
        std::vector<Job> taken;
        for (Job job; jobs.PopJob(job);) {
            taken.push_back(job);
        }
        return taken;
    }

    // Throws for an unknown name, so a control renamed in the skin ends the test with that name in
    // the message rather than through a null pointer.
    dui::Control& Find(const std::string& name) {
        dui::Control* control = manager.FindControl(name);
        if (control == nullptr) {
            throw std::runtime_error("the skin has no control " + name);
        }
        return *control;
    }
    // The index is the position in the list, not the value shown. A failed assertion leaves only
    // this helper, and the calling test goes on.
    void Select(const std::string& name, int index) {
        dui::Combo* list = Find(name).AsCombo();
        ASSERT_NE(list, nullptr) << name;
        ASSERT_TRUE(list->SelectItem(index)) << name << " item " << index;
        RunMessages();
    }
    // A row counts as written when it is in the table, active, and on an enabled page. An unknown
    // key also gives false, so a negative check means something only for a key spelled as in the
    // table.
    bool WritesRow(const std::string& key) const {
        const ParamSpec* row = table.findRow(key);
        return row != nullptr && row->active && pages[static_cast<std::size_t>(row->page)].enabled;
    }
    std::string ReceivedText() {
        // The text is copied into a string while the lock is held, so the caller's copy does not
        // depend on the buffer afterwards.
        std::lock_guard lock(rx.rxLock);
        return std::string(rx.Content());
    }
    std::string Lang(std::string_view section, std::string_view key) const {
        return catalogue.LangText(section, key);
    }

    dui::PaintManager manager;
    ParameterTable table = MakeTerminalParameterTable();
    PageList pages = MakePageList();
    JobQueue jobs;
    ReceiveState rx;
    MessageCatalogue catalogue;
    dui::RecordingDialogService dialogs;
    std::vector<std::string> log;
    std::deque<LayoutCode> posted;
    // Declared last and therefore destroyed first, while the manager, table, pages and queue it
    // was built with still exist.
    std::unique_ptr<FormController> controller;
};

std::vector<std::string> KeysOf(const std::vector<Job>& jobs) {
    std::vector<std::string> keys;
    for (const Job& job : jobs) {
        keys.push_back(job.key);
    }
    return keys;
}

// Builds the job expected for one changed row: for "AT+PORT" and "5010" the command text is
// "AT+PORT=5010\r\n", with the bare key and value beside it.
Job WriteJob(const std::string& key, const std::string& command, const std::string& value) {
    return Job{JOB_WRITE_PARAM, command + "=" + value + "\r\n", key, value};
}

// The parameter is the language name, which selects the skin folder and the language index, so
// each test of this fixture runs once per skin.
class BothLanguages : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Skins, BothLanguages, ::testing::Values("en", "zh"));

// One variation of the listing. The name becomes part of the test name, so it may hold only
// letters, digits and underscores and must be unique. Labels include their colon and must occur in
// the listing, or WithValue throws.
struct ListingCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;  // label, value
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type. It
// makes failure messages show the name of the case instead of raw bytes.
void PrintTo(const ListingCase& listing, std::ostream* out) {
    *out << listing.name;
}

class UneditedFill : public ::testing::TestWithParam<std::tuple<std::string, ListingCase>> {};

TEST_P(UneditedFill, SavesNothingAndSaysThereIsNothingToSave) {
    const auto& [language, variant] = GetParam();
    Window window(language);
    std::string listing = TerminalListing();
    for (const auto& [label, value] : variant.values) {
        listing = WithValue(listing, label, value);
    }
    window.ReadOut(listing);
    window.Save();
    EXPECT_EQ(KeysOf(window.TakeJobs()), std::vector<std::string>{});
    // Only that: no value refused, no other message; the terminal's own server count 0 on a
    // model that needs a server is kept, with the word why no server is shown.
    std::vector<std::string> expected;
    if (std::string_view(variant.name) == "TerminalsServerCountZero") {
        expected.push_back(window.Lang("Notify", "ServerCountZero") + "\r\n");
        EXPECT_EQ(window.Find("ServerTitle").GetText(), window.Lang("Notify", "ServerCountZero"));
    }
    expected.push_back(window.Lang("Save", "NothingChanged") + "\r\n");
    EXPECT_EQ(window.log, expected);
    EXPECT_TRUE(window.dialogs.boxes.empty());
}

// Two languages times eight listings give sixteen tests.
INSTANTIATE_TEST_SUITE_P(
    Listings, UneditedFill,
    ::testing::Combine(
        ::testing::Values("en", "zh"),
        ::testing::Values(
            ListingCase{"AsReceived", {}},
            ListingCase{"GbkRegisterInfo", {{"Custom Register Info:", "\xD7\xA2\xB2\xE1 0001"}}},
            ListingCase{"InvalidUtf8ApnAndPassword", {{"Access Point Name:", "apn\xFF\xFE\x80"}}},
            ListingCase{"GbkDioText", {{"DIO2 high level information:", "\xC3\xC5\xBF\xAA"}}},
            // The terminal's own count 0, which a model with a server must not
            // be given by the technician.
            ListingCase{"TerminalsServerCountZero", {{"Total Servers:", "0"}}},
            ListingCase{"TerminalsServerCountSeven", {{"Total Servers:", "7"}}},
            // The I/O control lists take DIO channels for activation; the work mode that
            // follows (5) is written only from a list the form shows, to an enabled I/O page.
            // Without an activation method the lists stay hidden.
            ListingCase{
                "NoActivationMethodWithChannelsTaken",
                {{"Activate Method:", "-1"}, {"DIO1 workmode:", "0"}, {"DIO2 workmode:", "0"}}},
            // All three channels taken: the I/O page is hidden and disabled.
            ListingCase{"AllChannelsTakenForActivation",
                        {{"Activate Method:", "DIO"},
                         {"IO activation methods:", "1"},
                         {"DIO1 workmode:", "0"},
                         {"DIO2 workmode:", "0"},
                         {"DIO3 workmode:", "0"},
                         {"DIO3 and mapping center:", "3"}}})),
    [](const auto& test) {
        // Joins language and case into one name, such as "enAsReceived"; the language keeps the
        // names of the two skins apart.
        return std::get<0>(test.param) + std::string(std::get<1>(test.param).name);
    });

TEST_P(BothLanguages, SaveBeforeAnyReadoutLogsThatTheSettingsMustBeReadFirst) {
    Window window(GetParam());
    // No listing has reached this window, so the save has nothing to compare the controls with. It
    // must answer with exactly one log line and no job.
    window.Save();
    EXPECT_TRUE(window.TakeJobs().empty());
    EXPECT_EQ(window.log, std::vector<std::string>{window.catalogue.LangText(
                              SAVE_SECTION, SAVE_LOAD_FIRST_KEY, "\r\n")});
}

TEST_P(BothLanguages, OneEditOnAShownRowWritesExactlyThatRow) {
    Window window(GetParam());
    window.ReadOut(TerminalListing());
    // Checked first so that a missing job further down points to the comparison of values and not
    // to a hidden row or a disabled page.
    ASSERT_TRUE(window.WritesRow("Server's Port"));
    window.Find("Server's Port").SetText("5010");
    window.Save();
    // The listing has port 5001, so 5010 is the only difference. Comparing the whole vector also
    // proves that no other row came along.
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5010")});
}

// After the port was opened again, "Save" first reads the terminal: the edit goes only to the
// terminal the form was filled from, holding still the values it was filled with.
TEST_P(BothLanguages, SaveAfterThePortMayHaveChangedWritesOnlyToTheSameUnchangedTerminal) {
    struct Case {
        const char* what;
        std::string listing;
        const char* logKey;  // the refusal's text; none when the edit is written
    };
    const std::string terminal = TerminalListing();
    const std::vector<Case> cases = {
        {"the same terminal", terminal, nullptr},
        {"another modem ID", WithValue(terminal, "Modem's ID number:", "13800000002"), "Other"},
        {"another device type", WithValue(terminal, "Device Type:", "M3Q27-Z"), "Other"},
        {"no modem ID", WithValue(terminal, "Modem's ID number:", ""), "Other"},
        {"a value changed meanwhile", WithValue(terminal, "LORA ID:", "1002"), "ValuesChanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window(GetParam());
        window.ReadOut(terminal);
        window.Find("Server's Port").SetText("5010");
        window.controller->TerminalMayHaveChanged();
        window.Save();
        ASSERT_EQ(window.TakeJobs(),
                  (std::vector<Job>{Job{JOB_READ_IDENTITY, std::string(COMMAND_SHOW), "",
                                        std::string(IDENTITY_FOR_SAVE)}}));
        EXPECT_EQ(window.log,
                  std::vector<std::string>{window.Lang("Identity", "Checking") + "\r\n"});
        window.log.clear();
        window.controller->OnIdentityReadForSave(c.listing);
        window.RunMessages();
        if (c.logKey == nullptr) {
            EXPECT_EQ(window.TakeJobs(),
                      std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5010")});
            EXPECT_TRUE(window.dialogs.questions.empty());
            // Checked once: the next save writes at once.
            window.Find("Server's Port").SetText("5011");
            window.Save();
            EXPECT_EQ(window.TakeJobs(),
                      std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5011")});
            continue;
        }
        EXPECT_EQ(window.TakeJobs(), std::vector<Job>{}) << "nothing is written";
        ASSERT_FALSE(window.log.empty());
        EXPECT_EQ(window.log[0].find(window.Lang("Identity", c.logKey)), 0U) << window.log[0];
        ASSERT_EQ(window.dialogs.questions.size(), 1U);
        EXPECT_NE(window.dialogs.questions[0].text.find(window.Lang("Identity", "AskLoad")),
                  std::string::npos);
        if (std::string_view(c.logKey) == "Other") {
            EXPECT_NE(
                window.log[0].find(window.Lang("Identity", "FormHolds") + " M3Q27-L-13800000001"),
                std::string::npos)
                << window.log[0];
        }
        // Still not written by the next save: the terminal is read again first.
        window.Save();
        EXPECT_EQ(window.TakeJobs(),
                  (std::vector<Job>{Job{JOB_READ_IDENTITY, std::string(COMMAND_SHOW), "",
                                        std::string(IDENTITY_FOR_SAVE)}}));
    }
}

TEST_P(BothLanguages, AConfirmedWriteOfTheModemIdRenamesTheFormsTerminal) {
    Window window(GetParam());
    window.ReadOut(TerminalListing());
    ASSERT_EQ(window.controller->Terminal().FormTerminal(), "M3Q27-L-13800000001");
    const Job write = WriteJob("Modem'sID number", "AT+IDNT", "13800000009");
    window.table.storeConfirmedValue(write.key, write.value);
    window.controller->OnJobFinished(write, JobResult{JobOutcome::CONFIRMED, {}});
    EXPECT_EQ(window.controller->Terminal().FormTerminal(), "M3Q27-L-13800000009");
    // The renamed terminal is the form's: after the port was opened again, its listing
    // passes the check.
    window.controller->TerminalMayHaveChanged();
    window.Find("Server's Port").SetText("5010");
    window.Save();
    (void)window.TakeJobs();
    window.controller->OnIdentityReadForSave(
        WithValue(TerminalListing(), "Modem's ID number:", "13800000009"));
    window.RunMessages();
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5010")});
}

TEST_P(BothLanguages, TheReviewNamesTheFieldAsTheSkinShowsItAndKeepsGbkValuesAsTheyAre) {
    Window window(GetParam());
    const std::string gbk = "\xD7\xA2\xB2\xE1 0001";
    window.ReadOut(WithValue(TerminalListing(), "Access Point Name:", gbk));
    ASSERT_TRUE(window.WritesRow("Access Point Name"));
    window.Find("Access Point Name").SetText("apn\\2");
    window.dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    window.Save();
    EXPECT_TRUE(window.TakeJobs().empty()) << "cancelled";
    ASSERT_EQ(window.dialogs.reviews.size(), 1U);
    const std::vector<dui::WriteReviewRow>& rows = window.dialogs.reviews[0].rows;
    ASSERT_EQ(rows.size(), 1U);
    std::string label = window.Find("Access Point Name").GetAccessibleName();
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) {
        label.pop_back();
    }
    EXPECT_EQ(rows[0].label, label);
    EXPECT_EQ(rows[0].page, window.Find("Wireless").GetText());
    // GBK is a character encoding of the Chinese skin only; in English the first two bytes
    // happen to be a UTF-8 character and the other two are none.
    EXPECT_EQ(rows[0].terminalValue, GetParam() == "zh" ? gbk : "\xD7\xA2\\xB2\\xE1 0001");
    // A backslash shows as itself.
    EXPECT_EQ(rows[0].newValue, "apn\\2");
    EXPECT_EQ(window.dialogs.reviews[0].texts.confirm,
              window.catalogue.LangText("Review", "Confirm"));
}

// The index is an item position in the Protocolmodel list, and the flag tells whether the phone
// number row is expected to be written in that mode.
struct HiddenRowCase {
    const char* name;
    int protocolIndex;
    bool phoneWritten;
};

void PrintTo(const HiddenRowCase& mode, std::ostream* out) {
    *out << mode.name;
}

class RuleHiddenRow : public ::testing::TestWithParam<std::tuple<std::string, HiddenRowCase>> {};

TEST_P(RuleHiddenRow, IsWrittenOnlyWhileTheWorkModeShowsIt) {
    const auto& [language, mode] = GetParam();
    Window window(language);
    window.ReadOut(TerminalListing());
    // Choosing a mode runs the layout, which switches rows on or off, and is itself an edit to be
    // saved.
    window.Select("Protocolmodel", mode.protocolIndex);
    EXPECT_EQ(window.WritesRow("PhoneNO."), mode.phoneWritten);
    // The text is set even where the row is hidden, so a missing write is due to the hidden row
    // and not to an unchanged value.
    window.Find("PhoneNO.").SetText("13900000000");
    window.Save();
    const std::vector<std::string> keys = KeysOf(window.TakeJobs());
    // Keys are counted rather than the whole list compared, since a change of mode may bring other
    // rows into the save. The mode itself must appear once in each case.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "PhoneNO."), mode.phoneWritten ? 1 : 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Protocolmodel"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RuleHiddenRow,
    ::testing::Combine(::testing::Values("en", "zh"),
                       ::testing::Values(HiddenRowCase{"Udp", 1, true},
                                         HiddenRowCase{"Transparent", 3, false},
                                         HiddenRowCase{"SmsClient", 4, false})),
    [](const auto& test) {
        return std::get<0>(test.param) + std::string(std::get<1>(test.param).name);
    });

TEST_P(BothLanguages, ASavedFileLoadedBackGivesTheParseExactlyTheReceivedText) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string path = folder.File("M3q27.cfg");
    const std::string listing = TerminalListing();

    // Dialog answers are queued before the call that asks for them.
    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnSaveFileMessage();
    const std::vector<Job> saves = window.TakeJobs();
    // Saving writes no file yet. It queues a readout whose value field carries the chosen path,
    // and the file is written once the terminal has answered.
    ASSERT_EQ(saves,
              (std::vector<Job>{Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", path}}));
    // Plays the part of the finished readout: the path comes from the job and the text from the
    // terminal.
    ASSERT_TRUE(window.controller->WriteSavedReadout(saves[0].value, listing));
    EXPECT_EQ(ReadFile(path), EncodeConfigurationText(listing));

    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    // The file holds the encoded form of the listing, so equality here shows that loading undoes
    // the encoding without losing a byte.
    EXPECT_EQ(window.ReceivedText(), listing);
    EXPECT_EQ(window.Find("Server's Ip").GetText(), "192.168.10.20");
    // A load also asks for a fresh readout, because the file's values can be compared only with
    // what the terminal holds now.
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)});
    ASSERT_EQ(window.dialogs.fileRequests.size(), 2U);
    EXPECT_TRUE(window.dialogs.fileRequests[0].save);
    EXPECT_FALSE(window.dialogs.fileRequests[1].save);
    // The load dialog is offered the name of the file just saved, without its folder.
    EXPECT_EQ(window.dialogs.fileRequests[1].presetName, "M3q27.cfg");
    EXPECT_TRUE(window.log.empty());
}

TEST_P(BothLanguages, ALoadThatDiffersOnlyInTheServerPortWritesThatPortAlone) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string terminal = TerminalListing();
    window.ReadOut(terminal);
    const std::string path = folder.File("port.cfg");
    WriteFile(path, EncodeConfigurationText(WithValue(terminal, "Server's Port:", "5099")));

    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    // Until the terminal has answered, the load queues only its readout and no write. Taking that
    // job also leaves the queue empty for the next comparison.
    ASSERT_EQ(window.TakeJobs(), std::vector<Job>{MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)});

    // The file says 5099 and the terminal 5001, so the port is written with the file's value. The
    // other lines agree and lead to no job.
    window.controller->CompleteLoadReadout(terminal);
    window.RunMessages();
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5099")});
    EXPECT_TRUE(window.log.empty());
}

TEST_P(BothLanguages, ALoadReadoutAlreadyParsedByTheDialogueWritesTheSameChange) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string terminal = TerminalListing();
    window.ReadOut(terminal);
    const std::string path = folder.File("port.cfg");
    WriteFile(path, EncodeConfigurationText(WithValue(terminal, "Server's Port:", "5099")));
    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    (void)window.TakeJobs();

    // Here the caller parses the terminal's answer into the table and passes on the result,
    // instead of giving the text to CompleteLoadReadout. Both ways must end in the same single
    // write.
    window.controller->GatherLoadedChanges(parseReadout(window.table, terminal));
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5099")});
}

TEST_P(BothLanguages, AFileThatCannotBeReadLogsTheReadErrorAndChangesNothing) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string terminal = TerminalListing();
    window.ReadOut(terminal);
    {
        // The lock is held for this block only, as ReceivedText takes the same lock further down.
        std::lock_guard lock(window.rx.rxLock);
        window.rx.ReplaceContent("earlier answer");
    }
    // Two paths that cannot be read as a file: one that does not exist, and an empty name inside
    // the folder.
    for (const std::string& path : {folder.File("missing.cfg"), folder.File("")}) {
        SCOPED_TRACE(path);
        // Cleared on each pass, so the size of 1 counts only the message of this path.
        window.log.clear();
        window.dialogs.fileAnswers.push_back(path);
        window.controller->OnLoadFileMessage();
        window.RunMessages();
        ASSERT_EQ(window.log.size(), 1U);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. What follows the message may differ between the two paths.
        EXPECT_EQ(window.log[0].rfind(window.Lang("onLoadFrommFile", "ReadError"), 0), 0U);
        EXPECT_TRUE(window.log[0].ends_with("\r\n"));
        EXPECT_TRUE(window.TakeJobs().empty());
        // A failed load must leave both the receive buffer and the form as they were, here the
        // earlier answer and port 5001.
        EXPECT_EQ(window.ReceivedText(), "earlier answer");
        EXPECT_EQ(window.Find("Server's Port").GetText(), "5001");
    }
}

TEST_P(BothLanguages, AValueWithAnInnerCarriageReturnIsRefusedAndTheOtherWritesGoOn) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string terminal = TerminalListing();
    window.ReadOut(terminal);
    // A lone carriage return is no line break of the listing, so it stays inside the address
    // value. In a command it could end the AT line early and leave AT+FACTORY to be taken as a
    // command of its own.
    std::string file = WithValue(terminal, "Server's Ip:", "10.9.9.9\rAT+FACTORY");
    file = WithValue(file, "Server's Port:", "5099");
    const std::string path = folder.File("cr.cfg");
    WriteFile(path, EncodeConfigurationText(file));

    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    ASSERT_EQ(window.TakeJobs(), std::vector<Job>{MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)});

    window.controller->CompleteLoadReadout(terminal);
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5099")});
    // The refusal names the row's key and concerns that row alone, so the port from the same file
    // is still written.
    EXPECT_EQ(window.log, std::vector<std::string>{RefusedWriteLogLine(
                              "Server's Ip", window.Lang("SaveToFile", "RefusedValue"))});
}

TEST_P(BothLanguages, AFileLineWhoseValueIsTooLongToLoadIsNamedWithItsLineNumber) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string terminal = TerminalListing();
    window.ReadOut(terminal);
    std::string file = WithValue(terminal, "Access Point Name:", std::string(120, 'a'));
    file = WithValue(file, "Server's Port:", "5099");
    const std::string path = folder.File("long.cfg");
    WriteFile(path, EncodeConfigurationText(file));

    window.log.clear();
    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    const std::string before = file.substr(0, file.find("Access Point Name:"));
    std::string said = window.Lang("onLoadFrommFile", "ValueTooLong") + "\r\n";
    said.replace(said.find("%1"), 2,
                 std::to_string(1 + std::count(before.begin(), before.end(), '\n')));
    said.replace(said.find("%2"), 2, "Access Point Name");
    said.replace(said.find("%3"), 2, "120");
    EXPECT_EQ(window.log, std::vector<std::string>{said});
    ASSERT_EQ(window.TakeJobs(), std::vector<Job>{MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)});
    window.controller->CompleteLoadReadout(terminal);
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("Server's Port", "AT+PORT", "5099")});
}

TEST_P(BothLanguages, EachPendingSaveWritesItsOwnPathWhateverDialogsFollow) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string first = folder.File("first.cfg");
    const std::string second = folder.File("second.cfg");
    const std::string loaded = folder.File("loaded.cfg");
    const std::string terminal = TerminalListing();
    WriteFile(loaded, EncodeConfigurationText(terminal));

    // The answers are used in order: the two saves take the first two paths and the load takes the
    // third.
    window.dialogs.fileAnswers = {first, second, loaded};
    window.controller->OnSaveFileMessage();
    window.controller->OnSaveFileMessage();
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    const std::vector<Job> jobs = window.TakeJobs();
    // Each save job carries its own path, so a dialog answered later cannot redirect a readout
    // that is still waiting.
    ASSERT_EQ(jobs, (std::vector<Job>{Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", first},
                                      Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", second},
                                      MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)}));

    // The two readouts differ in the port, so files written to each other's path would be noticed.
    const std::string other = WithValue(terminal, "Server's Port:", "7777");
    EXPECT_TRUE(window.controller->WriteSavedReadout(jobs[0].value, terminal));
    EXPECT_TRUE(window.controller->WriteSavedReadout(jobs[1].value, other));
    EXPECT_EQ(ReadFile(first), EncodeConfigurationText(terminal));
    EXPECT_EQ(ReadFile(second), EncodeConfigurationText(other));
    EXPECT_EQ(ReadFile(loaded), EncodeConfigurationText(terminal));
}

TEST_P(BothLanguages, CancelledDialogsQueueNothingAndSayNothing) {
    Window window(GetParam());
    // An empty optional stands for a cancelled dialog. Both dialogs must still have been asked
    // for, which the count of two requests checks.
    window.dialogs.fileAnswers = {std::nullopt, std::nullopt};
    window.controller->OnSaveFileMessage();
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    EXPECT_TRUE(window.TakeJobs().empty());
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(window.dialogs.boxes.empty());
    EXPECT_EQ(window.dialogs.fileRequests.size(), 2U);
}

TEST_P(BothLanguages, ASaveFileThatCannotBeCreatedShowsTheOpenErrorWithTheReason) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    // The folders in this path do not exist, so creating the file fails and the call returns
    // false.
    EXPECT_FALSE(window.controller->WriteSavedReadout(folder.File("no/such/folder/x.cfg"),
                                                      TerminalListing()));
    ASSERT_EQ(window.dialogs.boxes.size(), 1U);
    const std::string text = window.dialogs.boxes[0].text;
    EXPECT_EQ(text.rfind(window.Lang("SaveToFile", "OpenError"), 0), 0U);
    // The reason after the message depends on the system, so only its presence is checked, by the
    // text being longer than the message alone.
    EXPECT_GT(text.size(), window.Lang("SaveToFile", "OpenError").size());
}

TEST_P(BothLanguages, TheTechniciansServerCountZeroIsStillRefusedOnAModelThatNeedsAServer) {
    Window window(GetParam());
    window.ReadOut(TerminalListing());
    // Item 0 is the count 0. The refusal shows one box and puts the list to 1, the smallest count
    // accepted here.
    window.Select("ThePPPauthentication", 0);
    ASSERT_EQ(window.dialogs.boxes.size(), 1U);
    EXPECT_EQ(window.dialogs.boxes[0].text, window.Lang("Notify", "ServerCount"));
    EXPECT_EQ(window.Find("ThePPPauthentication").GetText(), "1");
}

TEST_P(BothLanguages, ALoadedServerCountZeroIsRefusedBeforeTheLoadWritesIt) {
    Window window(GetParam());
    TempDir folder{"m3q-forms"};
    const std::string terminal = TerminalListing();
    window.ReadOut(terminal);
    const std::string path = folder.File("zero.cfg");
    WriteFile(path, EncodeConfigurationText(WithValue(terminal, "Total Servers:", "0")));
    window.dialogs.fileAnswers.push_back(path);
    window.controller->OnLoadFileMessage();
    window.RunMessages();
    // The box appears during the load itself, before the terminal's answer has come in.
    ASSERT_EQ(window.dialogs.boxes.size(), 1U);
    EXPECT_EQ(window.dialogs.boxes[0].text, window.Lang("Notify", "ServerCount"));
    ASSERT_EQ(window.TakeJobs(), std::vector<Job>{MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)});

    // The refused 0 has become 1 in the form. That differs from the count in this listing, so 1 is
    // written and never the file's 0.
    window.controller->CompleteLoadReadout(terminal);
    EXPECT_EQ(window.TakeJobs(),
              std::vector<Job>{WriteJob("ThePPPauthentication", "AT+SVRCNT", "1")});
}

// A terminal's own backup with the count 0, loaded back into it (batch apply and set load the
// same way, without a readout before): the file's 0 is refused before the terminal's count is
// known, but once the load readout shows the terminal has 0 too, no count is written that
// nobody chose, and the form shows the terminal's 0 with no server row.
TEST_P(BothLanguages, ALoadedServerCountZeroThatTheTerminalHasTooWritesNoCount) {
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "after a readout" : "without a readout before");
        Window window(GetParam());
        TempDir folder{"m3q-forms"};
        const std::string terminal = WithValue(TerminalListing(), "Total Servers:", "0");
        // In this pass the form has seen a count of 5 first, which is out of date by the time of
        // the load. Only the later readout may decide about the count.
        if (readFirst) {
            window.ReadOut(WithValue(TerminalListing(), "Total Servers:", "5"));
        }
        const std::string path = folder.File("zero.cfg");
        // The file differs from the terminal in the retry times alone, so exactly one write is due
        // and a count written by mistake would stand out.
        WriteFile(path,
                  EncodeConfigurationText(WithValue(terminal, "Link Fail Retry Times:", "9")));
        window.dialogs.fileAnswers.push_back(path);
        window.controller->OnLoadFileMessage();
        window.RunMessages();
        ASSERT_EQ(window.TakeJobs(), std::vector<Job>{MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW)});

        // The file's 0 was turned into 1 during the load, but the terminal reports 0 as well, so
        // the form returns to 0 and neither number is written.
        window.controller->CompleteLoadReadout(terminal);
        EXPECT_EQ(window.TakeJobs(),
                  std::vector<Job>{WriteJob("Link Fail Retry Times", "AT+RETRY", "9")});
        window.RunMessages();
        EXPECT_EQ(window.Find("ThePPPauthentication").GetText(), "0");
        for (int i = 0; i <= 5; ++i) {
            const std::string row = "ServiceHorizontalLayout" + std::to_string(i);
            EXPECT_FALSE(window.Find(row).IsVisible()) << row;
        }
        EXPECT_EQ(window.Find("ServiceGroupBox").GetFixedHeight(), 60);
        EXPECT_FALSE(window.WritesRow("Server's Ip"));
        // The edit is not confirmed yet, so it is written again; nothing else is.
        window.Save();
        EXPECT_EQ(KeysOf(window.TakeJobs()), std::vector<std::string>{"Link Fail Retry Times"});
    }
}

TEST_P(BothLanguages, TheTerminalsServerCountZeroIsLaidOutForTheGpsModel) {
    Window window(GetParam());
    std::string listing = WithValue(TerminalListing(), "Total Servers:", "0");
    listing = WithValue(listing, "Device Type:", "M8q27");
    window.ReadOut(listing);
    // This 0 comes from the terminal and was not picked, so no box appears and the list keeps 0
    // instead of going to 1.
    EXPECT_TRUE(window.dialogs.boxes.empty());
    EXPECT_EQ(window.Find("ThePPPauthentication").GetText(), "0");
    EXPECT_FALSE(window.WritesRow("Server's Ip"));
}

// Two channels taken, the third free: the I/O page stays enabled and a taken channel's work
// mode follows its list. Once the third is taken too, the page goes and so do those writes.
TEST_P(BothLanguages, ATakenChannelSetsItsWorkModeOnlyWhileTheIoPageIsEnabled) {
    Window window(GetParam());
    std::string listing = WithValue(TerminalListing(), "Activate Method:", "DIO");
    listing = WithValue(listing, "IO activation methods:", "1");
    listing = WithValue(listing, "DIO1 workmode:", "0");
    window.ReadOut(listing);
    // Channel 1 is taken through a list the form shows, and pages[3] is the I/O page; the derived
    // work mode needs both.
    ASSERT_TRUE(window.Find("I/O1 control").IsVisible());
    ASSERT_TRUE(window.pages[3].enabled);
    window.Save();
    // The terminal reports work mode 0 for the taken channel, while activation calls for 5, so
    // this one write follows without any edit.
    EXPECT_EQ(window.TakeJobs(),
              std::vector<Job>{WriteJob("DIO1 workmode", "AT+DIOWORKMODE1", "5")});

    window.Select("I/O3 control", 0);
    ASSERT_FALSE(window.pages[3].enabled);
    window.Save();
    // The write of work mode 5 from the first save was never confirmed, yet it is not repeated,
    // because its page is now disabled. Only the newly chosen list is written.
    EXPECT_EQ(window.TakeJobs(), std::vector<Job>{WriteJob("I/O3 control", "AT+DIOMAPC3", "0")});
}

// A value no item stands for is shown by an extra item marked in the skin's language, which
// reads in full also where the list is narrow.
TEST_P(BothLanguages, TheTerminalsOwnValueIsMarkedInTheLanguageAndReadsInFull) {
    Window window(GetParam());
    window.ReadOut(TerminalListing());
    const std::string own = "RS232 " + window.Lang("fillForm", "TerminalValue");
    // Guards the comparison below: with an empty text in the catalogue the expected value would
    // carry no mark and prove nothing.
    EXPECT_NE(window.Lang("fillForm", "TerminalValue"), "");
    EXPECT_EQ(window.Find("DIO1 interface").GetText(), own);
    const auto* list = static_cast<const QWidget*>(window.Find("DIO1 interface").GetWidget());
    // The tooltip repeats the whole text, which is what keeps it readable when the list cuts it
    // off.
    EXPECT_EQ(list->toolTip(), QString::fromStdString(own));
    window.Save();
    // The extra item stands for the terminal's own value, so showing it is not an edit.
    EXPECT_TRUE(window.TakeJobs().empty());
}

// DIO work modes 4 and 5 are the terminal's activation modes, which the lists have no item for.
// The channel shows as disabled for activation, with the terminal's value, and keeps it on
// Save; only choosing "Disabled" itself writes 0.
TEST_P(BothLanguages, ADioChannelInAnActivationModeKeepsItUntilAnotherModeIsChosen) {
    Window window(GetParam());
    window.ReadOut(TerminalListing());
    const std::string mark = " " + window.Lang("fillForm", "TerminalValue");
    const std::string activation = window.Lang("fillForm", "ActivationWorkMode");
    EXPECT_NE(activation, "");
    EXPECT_EQ(window.Find("DIO1 workmode").GetText(), activation + " 4" + mark);
    EXPECT_EQ(window.Find("DIO2 workmode").GetText(), activation + " 5" + mark);
    // With the channel disabled, the rows that describe its input are hidden and the box shrinks
    // to a height of 60.
    for (const char* row : {"IOLayout1.2", "IOLayout1.3", "IOLayout1.4.1", "IOLayout1.5",
                            "IOLayout1.6", "IOLayout1.7"}) {
        EXPECT_FALSE(window.Find(row).IsVisible()) << row;
    }
    EXPECT_EQ(window.Find("IO1GroupBox").GetFixedHeight(), 60);
    EXPECT_FALSE(window.WritesRow("DIO1 interface"));
    window.Save();
    EXPECT_TRUE(window.TakeJobs().empty());

    // Item 0 is the real "Disabled" entry. Picking it replaces the terminal's 4 and is therefore
    // an edit, written as 0.
    window.Select("DIO1 workmode", 0);
    EXPECT_EQ(window.Find("DIO1 workmode").GetText(), window.Lang("DIO workmode", "Text1"));
    window.Save();
    EXPECT_EQ(window.TakeJobs(),
              std::vector<Job>{WriteJob("DIO1 workmode", "AT+DIOWORKMODE1", "0")});
}

// Six rows although the form has five servers: the one ending in 1 is shown for a count of 1 but
// hidden above five, and a count of 0 hides all six.
const char* const SERVER_ROW_NAMES[] = {"ServiceHorizontalLayout0", "ServiceHorizontalLayout1",
                                        "ServiceHorizontalLayout2", "ServiceHorizontalLayout3",
                                        "ServiceHorizontalLayout4", "ServiceHorizontalLayout5"};

// After a terminal with five servers, one that reports 0 shows no server row and writes none:
// the rows follow the count shown, not the terminal before.
TEST_P(BothLanguages, TheTerminalsServerCountZeroAfterFiveServersShowsAndWritesNoServerRow) {
    Window window(GetParam());
    window.ReadOut(WithValue(TerminalListing(), "Total Servers:", "5"));
    // Makes sure the fifth server was really active before, so that the second readout has
    // something to take away.
    ASSERT_TRUE(window.WritesRow("Server5's Ip"));
    window.ReadOut(WithValue(TerminalListing(), "Total Servers:", "0"));
    EXPECT_TRUE(window.dialogs.boxes.empty());
    EXPECT_EQ(window.Find("ThePPPauthentication").GetText(), "0");
    for (const char* row : SERVER_ROW_NAMES) {
        EXPECT_FALSE(window.Find(row).IsVisible()) << row;
    }
    EXPECT_EQ(window.Find("ServiceGroupBox").GetFixedHeight(), 60);
    // One genuine edit gives the save something to write, and any count or server row left from
    // the earlier terminal would show up beside it.
    window.Find("Link Fail Retry Times").SetText("9");
    window.Save();
    EXPECT_EQ(window.TakeJobs(),
              std::vector<Job>{WriteJob("Link Fail Retry Times", "AT+RETRY", "9")});
}

// Only the count the terminal reported escapes the refusal: a 0 picked after another count
// would be written, so it is refused.
TEST_P(BothLanguages, AServerCountZeroPickedAfterAnotherCountIsRefused) {
    Window window(GetParam());
    window.ReadOut(WithValue(TerminalListing(), "Total Servers:", "0"));
    ASSERT_TRUE(window.dialogs.boxes.empty());
    // Moving to item 3 first leaves the reported count, so the following pick of 0 is a choice of
    // the user.
    window.Select("ThePPPauthentication", 3);
    window.Select("ThePPPauthentication", 0);
    ASSERT_EQ(window.dialogs.boxes.size(), 1U);
    EXPECT_EQ(window.dialogs.boxes[0].text, window.Lang("Notify", "ServerCount"));
    EXPECT_EQ(window.Find("ThePPPauthentication").GetText(), "1");
    // The refusal falls back to 1, and the layout follows: the two rows used for a single server
    // are visible again.
    EXPECT_TRUE(window.Find("ServiceHorizontalLayout0").IsVisible());
    EXPECT_TRUE(window.Find("ServiceHorizontalLayout1").IsVisible());
}

// More servers than the form has: every server row of the form is shown in a box that holds
// them all, and nothing is written back.
TEST_P(BothLanguages, TheTerminalsServerCountAboveFiveShowsEveryServerRowOfTheForm) {
    Window window(GetParam());
    // Starting from one server means that rows hidden so far have to appear when 7 is read.
    window.ReadOut(WithValue(TerminalListing(), "Total Servers:", "1"));
    window.ReadOut(WithValue(TerminalListing(), "Total Servers:", "7"));
    EXPECT_TRUE(window.dialogs.boxes.empty());
    // Only the first character is compared, because the text of a value without a list item goes
    // on with the mark.
    EXPECT_EQ(window.Find("ThePPPauthentication").GetText().rfind('7', 0), 0U);
    for (const char* row : SERVER_ROW_NAMES) {
        // The right side is a std::string, so the names are compared by content and not by
        // address. The row ending in 1 is the one expected to stay hidden.
        EXPECT_EQ(window.Find(row).IsVisible(), row != std::string("ServiceHorizontalLayout1"))
            << row;
    }
    EXPECT_EQ(window.Find("ServiceGroupBox").GetFixedHeight(), 185);
    window.Save();
    EXPECT_TRUE(window.TakeJobs().empty());
}

// Codes are pairs of a layout code and its argument, in posting order. An empty list means that
// the control triggers nothing.
struct TriggerCase {
    const char* list;
    std::vector<LayoutCode> codes;
};

TEST(ItemSelectCodes, FollowTheTableOfTriggerLists) {
    // Names must match exactly, including case and the leading 1 of two of the data format lists.
    // Only code 16 carries an argument other than 0, the DIO channel from 1 to 3.
    const std::vector<TriggerCase> cases = {
        {"Protocolmodel", {{0, 0}}},
        {"DeviceModel", {{0, 0}}},
        {"RegistrationAndHeart", {{0, 0}}},
        {"ActivateMethod", {{1, 0}}},
        {"Debug Level", {{2, 0}}},
        {"ThePPPauthentication", {{3, 0}}},
        {"LCP ECHO", {{4, 0}}},
        {"EXFUN", {{5, 0}}},
        {"dtu is connect to dtu manage platform", {{6, 0}}},
        {"DIO1 workmode", {{7, 0}}},
        {"DIO1 reported methods", {{7, 0}}},
        {"DIO1 interface", {{7, 0}}},
        {"DIO1 protocol", {{7, 0}}},
        {"DIO2 workmode", {{8, 0}}},
        {"DIO2 reported methods", {{8, 0}}},
        {"DIO2 interface", {{8, 0}}},
        {"DIO2 protocol", {{8, 0}}},
        {"DIO3 workmode", {{9, 0}}},
        {"DIO3 reported methods", {{9, 0}}},
        {"DIO3 interface", {{9, 0}}},
        {"DIO3 protocol", {{9, 0}}},
        {"I/O selection", {{10, 0}}},
        {"I/O1 control", {{11, 0}}},
        {"I/O2 control", {{12, 0}}},
        {"I/O3 control", {{13, 0}}},
        {"DTU SMS configure fun", {{14, 0}}},
        {"1The DIO1 data format", {{16, 1}}},
        {"The DIO2 data format", {{16, 2}}},
        {"1The DIO3 data format", {{16, 3}}},
        {"LORA Mode", {{17, 0}}},
        {"I/O2 Mode", {{18, 0}}},
        {"I/O1 Mode", {{19, 0}}},
        // Not triggers: the language list, near misses, and the list missing from the window.
        {"Language", {}},
        {"protocolmodel", {}},
        {"The DIO1 data format", {}},
        {"DIO4 workmode", {}},
        {"IOactivationmethods", {{1, 0}}},
    };
    // A manager without controls shows that these codes follow from the name alone.
    // IOactivationmethods depends on its selection too, and without a control it yields just its
    // fixed code.
    const dui::PaintManager empty;
    for (const TriggerCase& entry : cases) {
        EXPECT_EQ(LayoutCodesForItemSelect(entry.list, empty), entry.codes) << entry.list;
    }
}

TEST_P(BothLanguages, TheIoActivationMethodPostsTheCodesOfItsSelection) {
    Window window(GetParam());
    dui::Combo* list = window.Find("IOactivationmethods").AsCombo();
    ASSERT_NE(list, nullptr);
    struct SelectionCase {
        int index;
        std::vector<LayoutCode> codes;
    };
    // Code 1 comes first in each case. Item 0 adds code 10, item 1 adds 11, 12 and 13 for the
    // three channel lists, and -1, no selection, adds nothing.
    const SelectionCase cases[] = {
        {0, {{1, 0}, {10, 0}}},
        {1, {{1, 0}, {11, 0}, {12, 0}, {13, 0}}},
        {-1, {{1, 0}}},
    };
    for (const SelectionCase& entry : cases) {
        list->SelectItem(entry.index);
        // Confirms that the list took the selection, -1 included, since the codes are worked out
        // from it.
        ASSERT_EQ(list->GetCurSel(), entry.index);
        EXPECT_EQ(LayoutCodesForItemSelect("IOactivationmethods", window.manager), entry.codes)
            << "item " << entry.index;
    }
    // The selections above may have left reports waiting, and these are handled here while the
    // window is still whole.
    window.RunMessages();
}

}  // namespace
