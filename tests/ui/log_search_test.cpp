// The log's search bar on the real window against the terminal simulator, driven with the
// keyboard and the mouse: Ctrl+F, typing, Enter and Shift+Enter, the switches, Escape.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <string>

#include "tests/ui/dialogue_test_support.h"

namespace {

// Occurrences of `needle` in `text`, without overlaps; ASCII case folded unless `matchCase`.
int Occurrences(std::string text, std::string needle, bool matchCase) {
    if (!matchCase) {
        for (std::string* s : {&text, &needle}) {
            for (char& c : *s) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
    }
    return CountOf(text, needle);
}

class LogSearch : public WindowOnSimulator {
protected:
    dui::RichEdit* Pane() { return w_->Find("richedit")->AsRichEdit(); }
    QPlainTextEdit* PaneWidget() { return static_cast<QPlainTextEdit*>(Pane()->GetWidget()); }
    template <typename T>
    T* Bar(const char* name) {
        return PaneWidget()->findChild<T*>(name);
    }
    std::string Status() { return Bar<QLabel>("LogSearchStatus")->text().toStdString(); }
    std::string Text(const char* key) { return w_->Text("LogSearch", key); }
    std::string CountText(int current, int count) {
        std::string text = Text("Count");
        text.replace(text.find("%1"), 2, std::to_string(current));
        text.replace(text.find("%2"), 2, std::to_string(count));
        return text;
    }
};

TEST_F(LogSearch, CtrlFFindsEveryMatchAndEnterWalksThroughThem) {
    StartInSettingsMode();
    ASSERT_TRUE(ClickAndWait("Load"));
    ASSERT_TRUE(ClickAndWait("GetVer"));
    ASSERT_TRUE(ClickAndWait("GetVer"));
    ShowAndActivate();
    const std::string shown = w_->LogText();

    auto* top = static_cast<QWidget*>(w_->frame->Host()->GetWidget());
    QTest::keyClick(top, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Pane()->IsSearchOpen());
    QLineEdit* field = Bar<QLineEdit>("LogSearchField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());

    QTest::keyClicks(field, "password");
    const int folded = Occurrences(shown, "password", false);
    ASSERT_GT(folded, 1);
    EXPECT_EQ(Pane()->MatchCount(), folded);
    EXPECT_EQ(PaneWidget()->extraSelections().size(), folded) << "every match is highlighted";
    EXPECT_EQ(Status(), CountText(1, folded));
    EXPECT_EQ(PaneWidget()->textCursor().selectedText().toLower().toStdString(), "password");

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Pane()->CurrentMatch(), 2);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Pane()->CurrentMatch(), folded) << "previous wraps around to the last";
    QTest::mouseClick(Bar<QToolButton>("LogSearchNext"), Qt::LeftButton);
    EXPECT_EQ(Pane()->CurrentMatch(), 1);

    // The case switch: only "Password" as written.
    QTest::mouseClick(Bar<QCheckBox>("LogSearchCase"), Qt::LeftButton, Qt::KeyboardModifiers(),
                      QPoint(4, 4));
    ASSERT_TRUE(Bar<QCheckBox>("LogSearchCase")->isChecked());
    EXPECT_EQ(Pane()->MatchCount(), Occurrences(shown, "password", true));
    field->clear();
    QTest::keyClicks(field, "Password");
    EXPECT_EQ(Pane()->MatchCount(), Occurrences(shown, "Password", true));
    EXPECT_LT(Pane()->MatchCount(), folded);

    // Hex bytes: the version query as sent, found as the pane shows it.
    QTest::mouseClick(Bar<QCheckBox>("LogSearchHex"), Qt::LeftButton, Qt::KeyboardModifiers(),
                      QPoint(4, 4));
    field->clear();
    QTest::keyClicks(field, "41 74 2B 56 45 52");
    EXPECT_EQ(Pane()->MatchCount(), CountOf(shown, "At+VER"));
    EXPECT_GE(Pane()->MatchCount(), 2) << "sent twice, and echoed";
    field->clear();
    QTest::keyClicks(field, "4174 2b5");
    EXPECT_EQ(Pane()->MatchCount(), 0);
    EXPECT_EQ(Status(), Text("BadHex"));
    field->clear();
    QTest::keyClicks(field, "7e 7e 7e");
    EXPECT_EQ(Status(), Text("None"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(Pane()->IsSearchOpen());
    EXPECT_TRUE(PaneWidget()->extraSelections().isEmpty());
}

TEST_F(LogSearch, AHexSearchFindsControlBytesAsThePaneEscapesThem) {
    StartInSettingsMode({"--fault", "nul"});
    ASSERT_TRUE(ClickAndWait("GetVer"));
    const std::string shown = w_->LogText();
    ASSERT_GT(CountOf(shown, "\\0"), 0) << shown;
    EXPECT_EQ(Pane()->Search("00", true, false), CountOf(shown, "\\0"));
    // CR LF is the line break it shows as.
    EXPECT_EQ(Pane()->Search("4f 4b 0d 0a", true, false), CountOf(shown, "OK\n"));
}

}  // namespace
