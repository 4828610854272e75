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

void PrintTo(const WriteRequest& write, std::ostream* out) {
    *out << "{" << write.key << ", " << write.command << ", '" << write.value << "'}";
}

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordingFileHost : public ConfigFileHost {
public:
    std::optional<std::string> ChooseFile(const ConfigDialogSettings& settings) override {
        dialogs.push_back(settings);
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
        receiveBuffer = text;
        parse(receiveBuffer);
    }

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
MemoryForm editForm(const ParameterTable& table) {
    MemoryForm form;
    for (const auto& [key, row] : table) {
        if (row.kind == FieldKind::Edit) {
            form.AddEdit(key);
        }
    }
    return form;
}

std::string withServerPort(std::string listing, const std::string& port) {
    const std::string label = "\r\nServer's Port:";
    const std::size_t at = listing.find(label) + label.size();
    listing.replace(at, listing.find("\r\n", at) - at, port);
    return listing;
}

class ConfigFlowsTest : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void load() {
        loaded = loadConfigurationFile(files, 0, "/home/tech", table, form, binding, host);
    }
    void completeLoad() {
        completeLoadReadout(table, listing, form, binding, host, loaded ? &*loaded : nullptr);
    }

    TempDir scratch{"cfg-flow"};
    fs::path dir = scratch.path();
    const std::string listing = readBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.txt");
    ParameterTable table = makeTerminalParameterTable();
    MemoryForm form = editForm(table);
    RecordingFileHost files;
    RecordingHost host;
    FormBinding binding{BindingTexts{}};
    std::optional<KeySet> loaded;
};

TEST(ConfigDialogSettingsTest, FiltersPresetAndFolderFollowTheLanguage) {
    struct Case {
        ConfigDialogKind kind;
        int language;
        std::vector<ConfigFileFilter> filters;
    };
    const std::vector<ConfigFileFilter> chinese = {{"cfg文件(*.cfg)", "*.cfg"},
                                                   {"所有文件(*.*)", "*.*"}};
    const std::vector<Case> cases = {
        {ConfigDialogKind::Load, 0, {{"cfg(*.cfg)", "*.cfg"}, {" All File(*.*)", "*.*"}}},
        {ConfigDialogKind::Save, 0, {{"cfg(*.cfg)", "*.cfg"}, {"All File(*.*)", "*.*"}}},
        {ConfigDialogKind::Load, 1, chinese},
        {ConfigDialogKind::Save, 1, chinese},
        {ConfigDialogKind::Save, 7, chinese},
    };
    for (const Case& c : cases) {
        const ConfigDialogSettings settings = configDialogSettings(c.kind, c.language, "/home/t");
        EXPECT_EQ(settings.filters, c.filters);
        EXPECT_EQ(settings.firstFilter, 0);
        EXPECT_EQ(settings.presetName, "M3q27.cfg");
        EXPECT_EQ(settings.initialFolder, "/home/t");
        EXPECT_EQ(settings.maxPath, 259U);
        EXPECT_TRUE(settings.pathMustExist);
        EXPECT_EQ(settings.fileMustExist, c.kind == ConfigDialogKind::Load);
    }
}

TEST(ConfigDialogSettingsTest, StartsAtTheRootWithoutAHomeFolder) {
    for (const ConfigDialogKind kind : {ConfigDialogKind::Save, ConfigDialogKind::Load}) {
        EXPECT_EQ(configDialogSettings(kind, 0, "").initialFolder, "/");
        EXPECT_EQ(configDialogSettings(kind, 1, "/home/t").initialFolder, "/home/t");
    }
}

TEST_F(ConfigFlowsTest, CancelledDialogsDoNothing) {
    saveConfigurationFile(files, 0, "/home/tech");
    load();
    EXPECT_EQ(files.dialogs.size(), 2U);
    EXPECT_TRUE(files.saveReadouts.empty());
    EXPECT_EQ(files.loadReadouts, 0);
    EXPECT_TRUE(files.saveErrors.empty() && files.loadErrors.empty());
    EXPECT_TRUE(host.events.empty());
}

TEST_F(ConfigFlowsTest, EachPendingSaveWritesItsOwnPath) {
    files.answers = {at("first.cfg"), at("second.cfg"), at("other.cfg")};
    saveConfigurationFile(files, 1, "/home/tech");
    saveConfigurationFile(files, 1, "/home/tech");
    EXPECT_EQ(files.dialogs.at(0).filters.at(0).label, "cfg文件(*.cfg)");
    EXPECT_FALSE(files.dialogs.at(0).fileMustExist);
    // A load dialog while the saves are pending.
    load();
    ASSERT_EQ(files.saveReadouts, (std::vector<std::string>{at("first.cfg"), at("second.cfg")}));

    EXPECT_TRUE(writeSavedReadout(files, files.saveReadouts[0], "one\r\n"));
    EXPECT_TRUE(writeSavedReadout(files, files.saveReadouts[1], "two\r\n"));
    EXPECT_EQ(readBytes(at("first.cfg")), "one\r\r\n");
    EXPECT_EQ(readBytes(at("second.cfg")), "two\r\r\n");
    EXPECT_TRUE(files.saveErrors.empty());
}

TEST_F(ConfigFlowsTest, SaveWithATooLongPathIsRefusedBeforeTheReadout) {
    files.answers = {"/tmp/" + std::string(300, 'x') + ".cfg"};
    saveConfigurationFile(files, 0, "/home/tech");
    EXPECT_TRUE(files.saveReadouts.empty());
    ASSERT_EQ(files.saveErrors.size(), 1U);
    EXPECT_NE(files.saveErrors[0].find("259"), std::string::npos);
}

TEST_F(ConfigFlowsTest, FailedWriteOfASaveReadoutShowsTheReason) {
    EXPECT_FALSE(writeSavedReadout(files, at("no/folder.cfg"), listing));
    EXPECT_EQ(files.saveErrors, std::vector<std::string>{"the folder or file does not exist"});
}

TEST_F(ConfigFlowsTest, UnreadableFileChangesNothingAndQueuesNothing) {
    parseReadout(table, listing);
    files.answers = {at("missing.cfg")};
    load();
    EXPECT_EQ(files.loadErrors, std::vector<std::string>{"the folder or file does not exist"});
    EXPECT_EQ(files.loadReadouts, 0);
    EXPECT_TRUE(files.receiveBuffer.empty());
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(table.findRow("Server's Port")->value, "5001");
}

TEST_F(ConfigFlowsTest, LoadedFileIsParsedShownAndFollowedByTheLoadReadout) {
    ASSERT_TRUE(writeConfigurationFile(at("a.cfg"), withServerPort(listing, "6001")).ok);
    files.answers = {at("a.cfg")};
    load();
    EXPECT_EQ(files.receiveBuffer, withServerPort(listing, "6001"));
    EXPECT_EQ(table.findRow("Server's Port")->value, "6001");
    EXPECT_EQ(form.EditText("Server's Port"), "6001");
    EXPECT_EQ(host.events, (std::vector<std::string>{"tabstrip 0", "layout 1 0", "layout 17 0"}));
    EXPECT_EQ(files.loadReadouts, 1);
    EXPECT_EQ(files.dialogs.at(0).filters.at(1).label, " All File(*.*)");
    EXPECT_TRUE(files.dialogs.at(0).fileMustExist);
}

TEST_F(ConfigFlowsTest, LoadReadoutWritesOnlyWhatDiffersFromTheTerminal) {
    struct Case {
        std::string file;
        std::vector<WriteRequest> writes;
    };
    const std::vector<Case> cases = {
        {listing, {}},
        {withServerPort(listing, "6001"), {{"Server's Port", "AT+PORT", "6001"}}},
        // Fewer than 3001 characters: parsed and shown all the same. The parameters the file
        // lacks are not the file's to write.
        {"Access Point Name:net\r\n\r\nServer's Port:7\r\n",
         {{"Access Point Name", "AT+APN", "net"}, {"Server's Port", "AT+PORT", "7"}}},
    };
    for (const Case& c : cases) {
        table = makeTerminalParameterTable();
        host.writes.clear();
        ASSERT_TRUE(writeConfigurationFile(at("a.cfg"), c.file).ok);
        files.answers = {at("a.cfg")};
        load();
        completeLoad();
        EXPECT_EQ(host.writes, c.writes);
        EXPECT_EQ(table.findRow("Server's Port")->value, "5001");
    }
}

TEST_F(ConfigFlowsTest, FileWithoutAListingSaysSoAndChangesNothing) {
    parseReadout(table, listing);
    binding.fillForm(table, form, host);
    host.events.clear();
    form.SetEditText("Server's Port", "6001");
    // Neither a text nor a listing whose labels are all unknown sets a parameter.
    for (const std::string file : {"no listing here\n", "Access Point Names galore\r\nFoo:1\r\n"}) {
        ASSERT_TRUE(writeConfigurationFile(at("junk.cfg"), file).ok);
        files.answers = {at("junk.cfg")};
        load();
        EXPECT_EQ(loaded, std::nullopt) << file;
        EXPECT_EQ(files.noListings, 1) << file;
        EXPECT_TRUE(files.loadErrors.empty()) << file;
        EXPECT_EQ(files.loadReadouts, 0) << file;
        EXPECT_EQ(table.findRow("Server's Port")->value, "5001") << file;
        EXPECT_EQ(form.EditText("Server's Port"), "6001") << "the edit is kept: " << file;
        EXPECT_TRUE(host.events.empty()) << file;
        files.noListings = 0;
    }
}

TEST(KeysInListingTest, NamesTheRowsTheParseSets) {
    const ParameterTable table = makeTerminalParameterTable();
    EXPECT_EQ(keysInListing(table, "Access Point Name:x\r\nServer's Port:1\r\nLORA ID:"),
              (KeySet{"Access Point Name", "Server's Port"}));
    EXPECT_EQ(keysInListing(table, "Server's Port:1\r\n"), KeySet{});
    EXPECT_EQ(keysInListing(table, "Access Point Name:\r\nEL transmit channel:3\r\n"),
              (KeySet{"Access Point Name", "EL transmit channel", "EL transmit channel_G",
                      "EL transmit channel_Z"}));
}

}  // namespace
