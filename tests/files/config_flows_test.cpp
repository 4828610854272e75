/*
 * Runs the save and load flows of a configuration file against recording hosts, an in-memory form
 * and real files in a temporary folder. Paths queued in files_.answers stand for the user's dialog
 * choices. A save queues a readout with its path, and the text is written later by
 * WriteSavedReadout. A load hands the file's text to the parser, fills the form and leaves the
 * keys it set in loaded_. CompleteLoad then compares with the terminal's own listing, and the
 * resulting writes land in host_.writes.
 */
#include "files/config_flows.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../binding/memory_form.h"
#include "files/config_file.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of WriteRequest. Inside the unnamed namespace below it would not be found, and failed
// comparisons of writes would print raw bytes.
void PrintTo(const WriteRequest& write, std::ostream* out) {
    *out << "{" << write.key << ", " << write.command << ", '" << write.value << "'}";
}

namespace {

std::string ReadBytes(const fs::path& path) {
    // Binary mode keeps \r and \n as they are on disk, which the exact comparisons of line ends
    // need. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plays the user and the surrounding program: it answers dialogs from a queue and notes each
// request, without carrying out a readout. Tests read the public fields afterwards.
class RecordingFileHost : public ConfigFileHost {
public:
    std::optional<std::string> ChooseFile(const ConfigDialogSettings& settings) override {
        dialogs.push_back(settings);
        // An empty queue counts as a cancelled dialog, so a test that queues no answers cancels
        // both flows.
        if (answers.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void QueueSaveReadout(const std::string& path) override { saveReadouts.push_back(path); }
    void QueueLoadReadout() override { ++loadReadouts; }
    void ShowSaveError(const std::string& reason) override { saveErrors.push_back(reason); }
    void LogLoadError(const std::string& reason) override { loadErrors.push_back(reason); }
    void LogNoListing() override { ++noListings; }
    void ParseLoadedText(const std::string& text,
                         const std::function<void(std::string_view)>& parse) override {
        // The text is copied into a member first, so the view given to parse points at storage
        // that outlives the call, and a test can later see exactly what was parsed.
        receiveBuffer = text;
        parse(receiveBuffer);
    }

    // Save and load dialogs draw from the same queue, front first, so the answers must stand in
    // the order in which the flows are called.
    std::deque<std::optional<std::string>> answers;  // nullopt: the user cancels
    std::vector<ConfigDialogSettings> dialogs;
    std::vector<std::string> saveReadouts;
    int loadReadouts = 0;
    std::vector<std::string> saveErrors;
    std::vector<std::string> loadErrors;
    int noListings = 0;
    std::string receiveBuffer;
};

// A form with the text fields of every "Edit" row; enough to follow a file through the form.
MemoryForm EditForm(const ParameterTable& table) {
    // Combobox and line rows get no field here, so only the keys of Edit rows can be read back
    // with EditText.
    MemoryForm form;
    for (const auto& [key, row] : table) {
        if (row.kind == FieldKind::EDIT) {
            form.AddEdit(key);
        }
    }
    return form;
}

// Returns the listing with another port, for example 5001 replaced by 6001. The listing must
// contain the label after a line break, since the result of the search is used without a check.
std::string WithServerPort(std::string listing, const std::string& port) {
    const std::string label = "\r\nServer's Port:";
    const std::size_t at = listing.find(label) + label.size();
    // The old value runs from just after the colon to the next line break. The new one may have
    // another length, as the rest of the text moves along.
    listing.replace(at, listing.find("\r\n", at) - at, port);
    return listing;
}

// GoogleTest builds a new fixture for each test, so tables, queues and files do not carry over
// between tests. Within one test they do, and loops must reset what they count.
class ConfigFlowsTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return (dir_ / name).string(); }
    void Load() {
        loaded_ = loadConfigurationFile(files_, 0, "/home/tech", table_, form_, binding_, host_);
    }
    // Plays the arrival of the terminal's readout after a load. The key set is passed as a
    // pointer, null when the load set no parameters.
    void CompleteLoad() {
        CompleteLoadReadout(table_, listing_, form_, binding_, host_,
                            loaded_ ? &*loaded_ : nullptr);
    }

    // Declared before dir_, which is initialised from it. Likewise table_ must come before form_,
    // because members are built in the order of their declaration.
    TempDir scratch_{"cfg-flow"};
    fs::path dir_ = scratch_.Path();
    // Serves as the terminal's own state in these tests. Its Server's Port is 5001, the value that
    // the changed files are compared with.
    const std::string listing_ = ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.txt");
    ParameterTable table_ = MakeTerminalParameterTable();
    MemoryForm form_ = EditForm(table_);
    RecordingFileHost files_;
    RecordingHost host_;
    FormBinding binding_{BindingTexts{}};
    std::optional<KeySet> loaded_;
};

TEST(ConfigDialogSettingsTest, FiltersPresetAndFolderFollowTheLanguage) {
    struct Case {
        ConfigDialogKind kind;
        int language;
        std::vector<ConfigFileFilter> filters;
    };
    const std::vector<ConfigFileFilter> chinese = {{"cfg文件(*.cfg)", "*.cfg"},
                                                   {"所有文件(*.*)", "*.*"}};
    // The blank before "All File" belongs to the load dialog in language 0 and is missing in the
    // save dialog. Language 7 shows that a number other than 0 and 1 gets the Chinese texts as
    // well.
    const std::vector<Case> cases = {
        {ConfigDialogKind::LOAD, 0, {{"cfg(*.cfg)", "*.cfg"}, {" All File(*.*)", "*.*"}}},
        {ConfigDialogKind::SAVE, 0, {{"cfg(*.cfg)", "*.cfg"}, {"All File(*.*)", "*.*"}}},
        {ConfigDialogKind::LOAD, 1, chinese},
        {ConfigDialogKind::SAVE, 1, chinese},
        {ConfigDialogKind::SAVE, 7, chinese},
    };
    for (const Case& c : cases) {
        const ConfigDialogSettings settings = DialogSettingsFor(c.kind, c.language, "/home/t");
        EXPECT_EQ(settings.filters, c.filters);
        EXPECT_EQ(settings.firstFilter, 0);
        EXPECT_EQ(settings.presetName, "M3q27.cfg");
        EXPECT_EQ(settings.initialFolder, "/home/t");
        EXPECT_EQ(settings.maxPath, 259U);
        EXPECT_TRUE(settings.pathMustExist);
        // A load needs an existing file, while a save may name a new one.
        EXPECT_EQ(settings.fileMustExist, c.kind == ConfigDialogKind::LOAD);
    }
}

TEST(ConfigDialogSettingsTest, StartsAtTheRootWithoutAHomeFolder) {
    for (const ConfigDialogKind kind : {ConfigDialogKind::SAVE, ConfigDialogKind::LOAD}) {
        EXPECT_EQ(DialogSettingsFor(kind, 0, "").initialFolder, "/");
        EXPECT_EQ(DialogSettingsFor(kind, 1, "/home/t").initialFolder, "/home/t");
    }
}

TEST_F(ConfigFlowsTest, CancelledDialogsDoNothing) {
    saveConfigurationFile(files_, 0, "/home/tech");
    Load();
    EXPECT_EQ(files_.dialogs.size(), 2U);
    EXPECT_TRUE(files_.saveReadouts.empty());
    EXPECT_EQ(files_.loadReadouts, 0);
    EXPECT_TRUE(files_.saveErrors.empty() && files_.loadErrors.empty());
    EXPECT_TRUE(host_.events.empty());
}

TEST_F(ConfigFlowsTest, EachPendingSaveWritesItsOwnPath) {
    // The first two paths go to the saves and the third to the load. No other.cfg exists, so that
    // load fails, and it must not disturb the paths already queued.
    files_.answers = {At("first.cfg"), At("second.cfg"), At("other.cfg")};
    saveConfigurationFile(files_, 1, "/home/tech");
    saveConfigurationFile(files_, 1, "/home/tech");
    EXPECT_EQ(files_.dialogs.at(0).filters.at(0).label, "cfg文件(*.cfg)");
    EXPECT_FALSE(files_.dialogs.at(0).fileMustExist);
    // A load dialog while the saves are pending.
    Load();
    // An assertion, because the next lines index both entries.
    ASSERT_EQ(files_.saveReadouts, (std::vector<std::string>{At("first.cfg"), At("second.cfg")}));

    EXPECT_TRUE(WriteSavedReadout(files_, files_.saveReadouts[0], "one\r\n"));
    EXPECT_TRUE(WriteSavedReadout(files_, files_.saveReadouts[1], "two\r\n"));
    // Writing turns each \n into \r\n and leaves an existing \r alone, so the five bytes "one\r\n"
    // become six.
    EXPECT_EQ(ReadBytes(At("first.cfg")), "one\r\r\n");
    EXPECT_EQ(ReadBytes(At("second.cfg")), "two\r\r\n");
    EXPECT_TRUE(files_.saveErrors.empty());
}

TEST_F(ConfigFlowsTest, SaveWithATooLongPathIsRefusedBeforeTheReadout) {
    // The path has 5 + 300 + 4 = 309 characters, above the limit of 259 that the message must
    // name.
    files_.answers = {"/tmp/" + std::string(300, 'x') + ".cfg"};
    saveConfigurationFile(files_, 0, "/home/tech");
    EXPECT_TRUE(files_.saveReadouts.empty());
    ASSERT_EQ(files_.saveErrors.size(), 1U);
    EXPECT_NE(files_.saveErrors[0].find("259"), std::string::npos);
}

TEST_F(ConfigFlowsTest, FailedWriteOfASaveReadoutShowsTheReason) {
    EXPECT_FALSE(WriteSavedReadout(files_, At("no/folder.cfg"), listing_));
    EXPECT_EQ(files_.saveErrors, std::vector<std::string>{"the folder or file does not exist"});
}

TEST_F(ConfigFlowsTest, UnreadableFileChangesNothingAndQueuesNothing) {
    // Fills the table with the terminal's values first, so that a failed load which cleared or
    // changed them would show.
    parseReadout(table_, listing_);
    files_.answers = {At("missing.cfg")};
    Load();
    EXPECT_EQ(files_.loadErrors, std::vector<std::string>{"the folder or file does not exist"});
    EXPECT_EQ(files_.loadReadouts, 0);
    EXPECT_TRUE(files_.receiveBuffer.empty());
    EXPECT_TRUE(host_.events.empty());
    EXPECT_EQ(table_.findRow("Server's Port")->value, "5001");
}

TEST_F(ConfigFlowsTest, LoadedFileIsParsedShownAndFollowedByTheLoadReadout) {
    ASSERT_TRUE(writeConfigurationFile(At("a.cfg"), WithServerPort(listing_, "6001")).ok);
    files_.answers = {At("a.cfg")};
    Load();
    // The buffer equals the text before it was written, so line ends survive the way to disk and
    // back.
    EXPECT_EQ(files_.receiveBuffer, WithServerPort(listing_, "6001"));
    EXPECT_EQ(table_.findRow("Server's Port")->value, "6001");
    EXPECT_EQ(form_.EditText("Server's Port"), "6001");
    EXPECT_EQ(host_.events, (std::vector<std::string>{"tabstrip 0", "layout 1 0", "layout 17 0"}));
    EXPECT_EQ(files_.loadReadouts, 1);
    EXPECT_EQ(files_.dialogs.at(0).filters.at(1).label, " All File(*.*)");
    EXPECT_TRUE(files_.dialogs.at(0).fileMustExist);
}

TEST_F(ConfigFlowsTest, LoadReadoutWritesOnlyWhatDiffersFromTheTerminal) {
    struct Case {
        std::string file;
        std::vector<WriteRequest> writes;
    };
    const std::vector<Case> cases = {
        {listing_, {}},
        {WithServerPort(listing_, "6001"), {{"Server's Port", "AT+PORT", "6001"}}},
        // Fewer than 3001 characters: parsed and shown all the same. The parameters the file
        // lacks are not the file's to write.
        {"Access Point Name:net\r\n\r\nServer's Port:7\r\n",
         {{"Access Point Name", "AT+APN", "net"}, {"Server's Port", "AT+PORT", "7"}}},
    };
    for (const Case& c : cases) {
        // The previous case left its values in the table and its requests in the host, so both
        // start afresh here.
        table_ = MakeTerminalParameterTable();
        host_.writes.clear();
        ASSERT_TRUE(writeConfigurationFile(At("a.cfg"), c.file).ok);
        files_.answers = {At("a.cfg")};
        Load();
        CompleteLoad();
        EXPECT_EQ(host_.writes, c.writes);
        // The table now holds the terminal's 5001 even where a write of 6001 or 7 was requested: a
        // request alone does not count as a confirmed value.
        EXPECT_EQ(table_.findRow("Server's Port")->value, "5001");
    }
}

TEST_F(ConfigFlowsTest, FileWithoutAListingSaysSoAndChangesNothing) {
    parseReadout(table_, listing_);
    binding_.fillForm(table_, form_, host_);
    host_.events.clear();
    // The field now differs from the table's 5001. A load that refilled the form would put 5001
    // back and lose the edit.
    form_.SetEditText("Server's Port", "6001");
    // Neither a text nor a listing whose labels are all unknown sets a parameter.
    for (const std::string file : {"no listing here\n", "Access Point Names galore\r\nFoo:1\r\n"}) {
        ASSERT_TRUE(writeConfigurationFile(At("junk.cfg"), file).ok);
        files_.answers = {At("junk.cfg")};
        Load();
        EXPECT_EQ(loaded_, std::nullopt) << file;
        EXPECT_EQ(files_.noListings, 1) << file;
        EXPECT_TRUE(files_.loadErrors.empty()) << file;
        EXPECT_EQ(files_.loadReadouts, 0) << file;
        EXPECT_EQ(table_.findRow("Server's Port")->value, "5001") << file;
        EXPECT_EQ(form_.EditText("Server's Port"), "6001") << "the edit is kept: " << file;
        EXPECT_TRUE(host_.events.empty()) << file;
        files_.noListings = 0;
    }
}

TEST(KeysInListingTest, NamesTheRowsTheParseSets) {
    const ParameterTable table = MakeTerminalParameterTable();
    // "LORA ID:" is left out because no line end closes its value. An empty value that is closed
    // does count, as Access Point Name shows further down.
    EXPECT_EQ(KeysInListing(table, "Access Point Name:x\r\nServer's Port:1\r\nLORA ID:"),
              (KeySet{"Access Point Name", "Server's Port"}));
    // The text does not open with the Access Point Name label, so it names no row at all.
    EXPECT_EQ(KeysInListing(table, "Server's Port:1\r\n"), KeySet{});
    // Three rows share the label "EL transmit channel:", so one line of the listing yields three
    // keys.
    EXPECT_EQ(KeysInListing(table, "Access Point Name:\r\nEL transmit channel:3\r\n"),
              (KeySet{"Access Point Name", "EL transmit channel", "EL transmit channel_G",
                      "EL transmit channel_Z"}));
}

}  // namespace
