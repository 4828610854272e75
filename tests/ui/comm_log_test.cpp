#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/comm_log.h"
#include "platform/dui/control.h"
#include "tests/ui/ui_test_support.h"

namespace {

constexpr unsigned kLogMessage = WM_USER + 1101;

// A window that hands its log message to the log, as the main window does.
class LogWindow : public MessageWindow {
public:
    LogWindow()
        : log(*this, kLogMessage, [this](std::chrono::milliseconds d) { pauses.push_back(d); }) {
        log.SetView(&view);
    }
    ~LogWindow() override { log.SetView(nullptr); }

    dui::RichEdit view;
    std::vector<std::chrono::milliseconds> pauses;
    CommLog log;

protected:
    LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam) override {
        return msg == kLogMessage ? log.OnLogMessage(wParam, lParam) : 0;
    }
    void OnMessageDropped(unsigned msg, WParam wParam, LParam) override {
        if (msg == kLogMessage) {
            CommLog::ReleasePosted(wParam);
        }
    }
};

TEST(CommLog, TheViewGetsTheLogCapacityAsItsLimit) {
    LogWindow window;
    EXPECT_EQ(window.view.GetLimitText(), CommLog::kCapacity);
}

TEST(CommLog, EveryAppendPausesAndScrollsToTheEnd) {
    LogWindow window;
    window.log.AppendLog("first\r\n");
    window.log.AppendLog("");
    ASSERT_EQ(window.pauses.size(), 2u);
    EXPECT_EQ(window.pauses[0], std::chrono::milliseconds(100));
    EXPECT_EQ(window.view.GetText(), "first\n");
    EXPECT_TRUE(window.view.IsScrolledToEnd());
}

struct FillCase {
    int before;    // characters already in the pane
    int appended;  // characters of the new entry
    bool emptiedFirst;
};

class CommLogFill : public testing::TestWithParam<FillCase> {};

TEST_P(CommLogFill, AnEntryThatReachesTheLimitEmptiesThePaneFirst) {
    const FillCase& c = GetParam();
    LogWindow window;
    window.view.SetText(std::string(c.before, 'a'));
    window.log.AppendLog(std::string(c.appended, 'b'));
    const int expected = c.emptiedFirst ? c.appended : c.before + c.appended;
    EXPECT_EQ(window.view.GetTextLength(), expected);
    EXPECT_EQ(window.view.GetText().front(), c.emptiedFirst ? 'b' : 'a');
}

INSTANTIATE_TEST_SUITE_P(AroundTheLimit, CommLogFill,
                         testing::Values(FillCase{CommLog::kCapacity - 10, 20, true},
                                         FillCase{CommLog::kCapacity - 30, 28, false},
                                         FillCase{CommLog::kCapacity - 30, 29, true},
                                         FillCase{5, 10, false}));

TEST(CommLog, PostedEntriesAppearInPostingOrderAfterEarlierAppends) {
    LogWindow window;
    window.log.PostLog("second ");
    window.log.AppendLog("first ");
    std::thread worker([&window] { window.log.PostLog("third ", 0); });
    worker.join();
    window.log.PostLog("fourth and more", 6);
    runPending();
    EXPECT_EQ(window.view.GetText(), "first second third fourth");
}

TEST(CommLog, AnEntryIsShownUpToItsFirstZeroByte) {
    LogWindow window;
    const char chunk[] = {'O', 'K', '\0', 'x', 'y'};
    window.log.PostLog(chunk, sizeof chunk);
    runPending();
    window.log.AppendLog(std::string_view("AT\0junk", 7));
    EXPECT_EQ(window.view.GetText(), "OKAT");
}

TEST(CommLog, ANullMessageBufferChangesNothing) {
    LogWindow window;
    window.PostMessage(kLogMessage, 0, 5);
    window.log.PostLog(nullptr, 3);
    runPending();
    EXPECT_EQ(window.view.GetText(), "");
    EXPECT_TRUE(window.pauses.empty());
}

TEST(CommLog, EntriesLeftAtShutdownAreFreedNotShown) {
    // Under the address sanitizer a buffer that is not freed fails this test.
    LogWindow window;
    window.log.PostLog("queued before shutdown");
    window.BeginShutdown();
    window.log.PostLog("posted after shutdown");
    runPending();
    EXPECT_EQ(window.view.GetText(), "");
}

TEST(CommLog, ClearEmptiesThePane) {
    LogWindow window;
    window.log.AppendLog("something");
    window.log.ClearLog();
    EXPECT_EQ(window.view.GetTextLength(), 0);
}

TEST(CommLog, WithoutAViewAppendsOnlyPause) {
    LogWindow window;
    window.log.SetView(nullptr);
    window.log.AppendLog("lost");
    window.log.ClearLog();
    EXPECT_EQ(window.pauses.size(), 1u);
    EXPECT_EQ(window.view.GetText(), "");
}

}  // namespace
