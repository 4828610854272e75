// "Save log…" of the real window against the terminal simulator: the file holds everything
// since the port was opened, also what the pane no longer shows, with the password values
// masked while "Mask passwords" is on; and the pane's "Time stamps" and "Hex" options.

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "tests/ui/dialogue_test_support.h"
#include "ui/static_texts.h"

namespace {

// Binary mode keeps each CR LF as it was written, which the checks rely on. A file that cannot be
// opened reads as an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogSave : public WindowOnSimulator {
protected:
    // Answers the file dialog with `path` (nothing: cancelled) and clicks "Save log…".
    void SaveTo(const std::optional<std::string>& path) {
        // The answer must be queued before the click, because the dialogue asks for it while the
        // click is handled.
        w_->dialogs.fileAnswers.push_back(path);
        w_->Click("SaveLog");
    }
    std::string SaveText(const char* key) { return w_->Text("SaveLog", key); }

    TempDir files_;
};

TEST_F(LogSave, TheFileHoldsTheLogSinceOpeningWithPasswordsMaskedUnlessTurnedOff) {
    StartInSettingsMode();
    ASSERT_TRUE(ClickAndWait("Load"));
    ASSERT_NE(w_->LogText().find("PPP Authentication Password:card"), std::string::npos);
    w_->Click("Clear");
    ASSERT_EQ(w_->LogText(), "");

    const std::string masked = files_.Folder() + "masked.txt";
    SaveTo(masked);
    const std::string saved = FileText(masked);
    // The header names the program, the port and its line settings, and the opening time.
    EXPECT_EQ(
        saved.rfind("m3q27-config " + std::string(PROGRAM_VERSION) +
                        " communication log\r\nPort: " + sim_->Path() + " at 9600 8N1\r\nOpened: ",
                    0),
        0u)
        << saved.substr(0, 200);
    EXPECT_NE(saved.find("Passwords: masked"), std::string::npos);
    const std::size_t body = saved.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    const std::string lines = saved.substr(body + 4);
    // Every line begins with the date and time of its first byte.
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    EXPECT_TRUE(std::regex_search(lines, std::regex("^" + std::string(R"(\[[^\]]*\] )") +
                                                    w_->Text("OnStartCom", "OpenNotice"))))
        << lines.substr(0, 80);
    std::size_t lineCount = 0;
    for (std::size_t at = 0; at < lines.size(); at = lines.find("\r\n", at) + 2, ++lineCount) {
        ASSERT_TRUE(
            std::regex_search(lines.substr(at, 26), stamp, std::regex_constants::match_continuous))
            << lines.substr(at, 80);
        ASSERT_NE(lines.find("\r\n", at), std::string::npos);
    }
    EXPECT_GT(lineCount, 160u);
    EXPECT_NE(saved.find("Access Point Name:cmnet\r\n"), std::string::npos);
    EXPECT_NE(saved.find("PPP Authentication Password:********\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("Password:card"), std::string::npos);
    EXPECT_NE(w_->LogText().find(SaveText("Saved") + " " + masked), std::string::npos);

    // The option off: the values as the terminal sent them.
    const std::string plain = files_.Folder() + "plain.txt";
    QTest::mouseClick(static_cast<QWidget*>(w_->Find("MaskPasswords")->GetWidget()),
                      Qt::LeftButton);
    ASSERT_FALSE(w_->Find("MaskPasswords")->AsOption()->IsSelected());
    SaveTo(plain);
    EXPECT_NE(FileText(plain).find("PPP Authentication Password:card\r\n"), std::string::npos);
}

TEST_F(LogSave, ControlBytesAreEscapedInTheFileAsInThePane) {
    StartInSettingsMode({"--fault", "nul"});
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::string path = files_.Folder() + "nul.txt";
    SaveTo(path);
    const std::string saved = FileText(path);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    EXPECT_NE(saved.find("\\0"), std::string::npos);
    // Only CR LF pairs are left as control bytes: they end the lines.
    for (std::size_t at = 0; at < saved.size(); ++at) {
        const auto c = static_cast<unsigned char>(saved[at]);
        if (c == '\r') {
            ASSERT_EQ(saved[at + 1], '\n') << at;
            ++at;
        } else {
            ASSERT_TRUE(c >= 0x20 || c == '\t') << "byte " << static_cast<int>(c) << " at " << at;
        }
    }
}

TEST_F(LogSave, AnUnwritablePathIsLoggedAndACancelWritesNothing) {
    StartInSettingsMode();
    const std::string missing = files_.Folder() + "no/such/folder/log.txt";
    SaveTo(missing);
    const std::string log = w_->LogText();
    // The path is followed by a colon and the reason. Only the part before the reason is compared,
    // as its wording depends on the system.
    EXPECT_NE(log.find(SaveText("WriteError") + " " + missing + ": "), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(missing));

    SaveTo(std::nullopt);
    EXPECT_EQ(w_->LogText(), log);
    // An empty folder also rules out a partial file under some other name.
    EXPECT_TRUE(std::filesystem::is_empty(files_.Folder()));
}

TEST_F(LogSave, ThePaneStampsEveryLineUntilTheOptionIsClickedOff) {
    StartInSettingsMode();
    // Matches a stamp such as "[12:34:56.789] " with milliseconds.
    const std::regex stampedLine(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");
    const std::string before = w_->LogText();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::regex_search(before, stampedLine)) << before;
    // Stamps are added for the pane only; the history stays without them, and so does a file saved
    // from it.
    EXPECT_EQ(w_->frame->Log().History().find("] "), std::string::npos);

    QTest::mouseClick(static_cast<QWidget*>(w_->Find("LogTimestamps")->GetWidget()),
                      Qt::LeftButton);
    ASSERT_FALSE(w_->Find("LogTimestamps")->AsOption()->IsSelected());
    // Lines already in the pane keep their stamps, so they are cleared before the new output is
    // checked.
    w_->Click("Clear");
    ASSERT_TRUE(ClickAndWait("GetVer"));
    const std::string after = w_->LogText();
    EXPECT_NE(after.find(w_->Text("ComSend", "send") + ":"), std::string::npos) << after;
    EXPECT_FALSE(std::regex_search(after, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\])"))) << after;
}

TEST_F(LogSave, TheHexOptionShowsWhatFollowsAsBytesUntilClickedOff) {
    StartInSettingsMode();
    dui::Option* option = w_->Find("LogHex")->AsOption();
    ASSERT_FALSE(option->IsSelected());
    auto* hex = static_cast<QWidget*>(w_->Find("LogHex")->GetWidget());
    QTest::mouseClick(hex, Qt::LeftButton);
    ASSERT_TRUE(option->IsSelected());
    w_->Click("Clear");
    ASSERT_TRUE(ClickAndWait("GetVer"));
    const std::string shown = w_->LogText();
    // The command as the worker sent it, byte for byte, and nowhere as text; the program's
    // own label before it stays a word.
    EXPECT_TRUE(std::regex_search(shown, std::regex(w_->Text("ComSend", "send") +
                                                    R"(:\n(\[[^\]]*\] )?41 74 2B 56 45 52 0D 0A)")))
        << shown;
    EXPECT_EQ(shown.find("53 65 6E 64 3A"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("At+VER"), std::string::npos) << shown;
    EXPECT_NE(w_->frame->Log().History().find("At+VER\r\n"), std::string::npos)
        << "the history keeps the bytes as text";

    QTest::mouseClick(hex, Qt::LeftButton);
    ASSERT_FALSE(option->IsSelected());
    w_->Click("Clear");
    ASSERT_TRUE(ClickAndWait("GetVer"));
    EXPECT_NE(w_->LogText().find("At+VER"), std::string::npos);
}

}  // namespace
