// "Save log…" of the real window against the terminal simulator: the file holds everything
// since the port was opened, also what the pane no longer shows, with the password values
// masked while "Mask passwords" is on.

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

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogSave : public WindowOnSimulator {
protected:
    // Answers the file dialog with `path` (nothing: cancelled) and clicks "Save log…".
    void SaveTo(const std::optional<std::string>& path) {
        w->dialogs.fileAnswers.push_back(path);
        w->click("SaveLog");
    }
    std::string SaveText(const char* key) { return w->text("SaveLog", key); }

    TempDir files;
};

TEST_F(LogSave, TheFileHoldsTheLogSinceOpeningWithPasswordsMaskedUnlessTurnedOff) {
    StartInSettingsMode();
    ASSERT_TRUE(ClickAndWait("Load"));
    ASSERT_NE(w->logText().find("PPP Authentication Password:card"), std::string::npos);
    w->click("Clear");
    ASSERT_EQ(w->logText(), "");

    const std::string masked = files.folder() + "masked.txt";
    SaveTo(masked);
    const std::string saved = fileText(masked);
    EXPECT_EQ(saved.rfind(w->text("OnStartCom", "OpenNotice"), 0), 0u) << saved.substr(0, 80);
    EXPECT_NE(saved.find("Access Point Name:cmnet\r\n"), std::string::npos);
    EXPECT_NE(saved.find("PPP Authentication Password:********\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("Password:card"), std::string::npos);
    EXPECT_NE(w->logText().find(SaveText("Saved") + " " + masked), std::string::npos);

    // The option off: the values as the terminal sent them.
    const std::string plain = files.folder() + "plain.txt";
    QTest::mouseClick(static_cast<QWidget*>(w->find("MaskPasswords")->GetWidget()), Qt::LeftButton);
    ASSERT_FALSE(w->find("MaskPasswords")->AsOption()->IsSelected());
    SaveTo(plain);
    EXPECT_NE(fileText(plain).find("PPP Authentication Password:card\r\n"), std::string::npos);
}

TEST_F(LogSave, AnUnwritablePathIsLoggedAndACancelWritesNothing) {
    StartInSettingsMode();
    const std::string missing = files.folder() + "no/such/folder/log.txt";
    SaveTo(missing);
    const std::string log = w->logText();
    EXPECT_NE(log.find(SaveText("WriteError") + " " + missing + ": "), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(missing));

    SaveTo(std::nullopt);
    EXPECT_EQ(w->logText(), log);
    EXPECT_TRUE(std::filesystem::is_empty(files.folder()));
}

TEST_F(LogSave, ThePaneStampsEveryLineUntilTheOptionIsClickedOff) {
    StartInSettingsMode();
    const std::regex stampedLine(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");
    const std::string before = w->logText();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::regex_search(before, stampedLine)) << before;
    EXPECT_EQ(w->frame->Log().History().find("] "), std::string::npos);

    QTest::mouseClick(static_cast<QWidget*>(w->find("LogTimestamps")->GetWidget()), Qt::LeftButton);
    ASSERT_FALSE(w->find("LogTimestamps")->AsOption()->IsSelected());
    w->click("Clear");
    ASSERT_TRUE(ClickAndWait("GetVer"));
    const std::string after = w->logText();
    EXPECT_NE(after.find(w->text("ComSend", "send") + ":"), std::string::npos) << after;
    EXPECT_FALSE(std::regex_search(after, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\])"))) << after;
}

}  // namespace
