#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dui/control.h"
#include "tests/ui/ui_test_support.h"
#include "ui/comm_log.h"

namespace {

// Handed to the log in the constructor and compared in both handlers below, so all of them must
// use the same number.
constexpr unsigned LOG_MESSAGE = WM_USER + 1101;

// A window that hands its log message to the log, as the main window does.
class LogWindow : public MessageWindow {
public:
    LogWindow() : log(*this, LOG_MESSAGE) { log.SetView(&view); }
    // Detaches the view while both members still exist. They are then destroyed in reverse order,
    // the log before the view.
    ~LogWindow() override { log.SetView(nullptr); }

    dui::RichEdit view;
    CommLog log;

protected:
    LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam) override {
        return msg == LOG_MESSAGE ? log.OnLogMessage(wParam, lParam) : 0;
    }
    // A dropped message never reaches OnLogMessage, so what its wParam carries is released here
    // instead.
    void OnMessageDropped(unsigned msg, WParam wParam, LParam) override {
        if (msg == LOG_MESSAGE) {
            CommLog::ReleasePosted(wParam);
        }
    }
};

TEST(CommLog, TheViewKeepsTheNewestLinesAndHasNoCharacterLimit) {
    LogWindow window;
    EXPECT_EQ(window.view.GetLineLimit(), CommLog::MAX_LINES);
    EXPECT_EQ(window.view.GetLimitText(), INT_MAX);
}

// CR LF reaches the view as a single newline while the history keeps both bytes, and the empty
// entry adds nothing to either.
TEST(CommLog, AnAppendIsShownAtOnceAndScrollsToTheEnd) {
    LogWindow window;
    window.log.AppendLog("first\r\n");
    window.log.AppendLog("");
    EXPECT_EQ(window.view.GetText(), "first\n");
    EXPECT_TRUE(window.view.IsScrolledToEnd());
    EXPECT_EQ(window.log.History(), "first\r\n");
}

struct FillCase {
    int before;    // lines already in the pane
    int appended;  // lines of the new entry
    long long dropped;
};

class CommLogFill : public testing::TestWithParam<FillCase> {};

std::string Lines(char letter, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(1, letter) + std::to_string(i) + "\r\n";
    }
    return text;
}

TEST_P(CommLogFill, ThePaneDropsTheOldestLinesBehindOneMark) {
    const FillCase& c = GetParam();
    LogWindow window;
    window.view.SetLineLimit(1000, "%1 earlier lines are in the saved log");
    window.log.AppendLog(Lines('a', c.before));
    window.log.AppendLog(Lines('b', c.appended));
    EXPECT_EQ(window.view.DroppedLines(), c.dropped);
    const std::string shown = window.view.GetText();
    const std::string mark = std::to_string(c.dropped) + " earlier lines are in the saved log\n";
    EXPECT_EQ(shown.rfind(mark, 0) == 0, c.dropped > 0) << shown.substr(0, 60);
    EXPECT_EQ(shown.find("earlier lines", mark.size()), std::string::npos) << "one mark only";
    // The newest line is always there, and the history keeps everything.
    EXPECT_NE(shown.find("b" + std::to_string(c.appended - 1) + "\n"), std::string::npos);
    EXPECT_EQ(window.log.History(), Lines('a', c.before) + Lines('b', c.appended));
}

// 1000 lines kept: the text ends with a line break, so an empty last line counts too.
INSTANTIATE_TEST_SUITE_P(AroundTheLimit, CommLogFill,
                         testing::Values(FillCase{990, 9, 0}, FillCase{990, 10, 11},
                                         FillCase{995, 10, 16}, FillCase{10, 3000, 2021},
                                         FillCase{5, 10, 0}));

TEST(CommLog, PostedEntriesAppearInPostingOrderAfterEarlierAppends) {
    LogWindow window;
    window.log.PostLog("second ");
    // A direct append goes straight to the pane, so it stands before "second ", which was posted
    // earlier but still waits for its message.
    window.log.AppendLog("first ");
    // A length of 0 takes the whole text, while the 6 given below cuts "fourth and more" to
    // "fourth". Joining the worker before the next post fixes the order.
    std::thread worker([&window] { window.log.PostLog("third ", 0); });
    worker.join();
    window.log.PostLog("fourth and more", 6);
    RunPending();
    EXPECT_EQ(window.view.GetText(), "first second third fourth");
}

TEST(CommLog, ControlBytesShowAsEscapesAndNothingIsHidden) {
    using namespace std::string_literals;
    // A CR at the end of an entry can be judged only by the byte that follows: "B\r" and then
    // "\nC" give one line break, while "C\r" and then "D" show the CR as an escape.
    const struct {
        const char* what;
        std::vector<std::string> entries;
        std::string pane;
    } cases[] = {
        {"a zero byte hides nothing after it", {"OK\0xy"s, "AT\0junk"s}, "OK\\0xyAT\\0junk"},
        {"CR LF is a line break, also split over two entries", {"A\r\nB\r", "\nC"}, "A\nB\nC"},
        {"a lone CR shows, also at an entry's end", {"A\rB", "C\r", "D"}, "A\\rBC\\rD"},
        {"a lone LF shows and still ends the line", {"A\nB"}, "A\\n\nB"},
        {"other control bytes, TAB and DEL", {"\x1b[31m\tx\x7f"}, "\\x1B[31m\tx\\x7F"},
        {"bytes from 0x80 on are text", {"\xe4\xb8\xad"}, "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so that a CR left over from one cannot join the text of the
        // next.
        LogWindow window;
        for (const std::string& entry : c.entries) {
            window.log.AppendLog(entry);
        }
        EXPECT_EQ(window.view.GetText(), c.pane);
        std::string all;
        for (const std::string& entry : c.entries) {
            all += entry;
        }
        EXPECT_EQ(window.log.History(), all) << "the history keeps the bytes as they came";
    }
}

TEST(CommLog, TheSinkGetsEveryEntryAsWrittenWhenShownAndShowPostedShowsThemNow) {
    LogWindow window;
    window.log.SetHexView([] { return true; });
    window.log.SetTimestamps([] { return true; });
    std::vector<std::string> sunk;
    window.log.SetEntrySink([&](std::string_view entry) { sunk.emplace_back(entry); });
    window.log.AppendLog("Send:AT+SHOW\r\n");
    // The explicit length of 5 keeps the bytes after the NUL; built from the literal alone, the
    // string would be just "a". The post below passes the size for the same reason.
    const std::string withNul("a\0b\rc", 5);
    window.log.PostLog(withNul.data(), withNul.size());
    window.log.PostLog("OK\r\n");
    EXPECT_EQ(sunk, (std::vector<std::string>{"Send:AT+SHOW\r\n"})) << "posted, not shown yet";
    EXPECT_TRUE(window.log.HasPending());
    window.log.ShowPosted();
    EXPECT_FALSE(window.log.HasPending());
    // The bytes as written: no time stamps, no hexadecimal, no escapes.
    EXPECT_EQ(sunk, (std::vector<std::string>{"Send:AT+SHOW\r\n", withNul, "OK\r\n"}));
    EXPECT_EQ(window.log.History(), "Send:AT+SHOW\r\n" + withNul + "OK\r\n");
    // The wake-up still on its way finds nothing more and shows nothing twice.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(sunk.size(), 3U);
}

TEST(CommLog, TheHexViewShowsEveryByteOfWhatFollows) {
    LogWindow window;
    bool hex = false;
    // The log asks this function again for later entries, so changing the variable switches the
    // form between appends. Text already in the pane stays as it was.
    window.log.SetHexView([&hex] { return hex; });
    window.log.AppendLog("OK\r\n");
    hex = true;
    // The 24 bytes are 5 for "AT+X=", the NUL, CR, LF and 16 digits. A row holds 16 bytes, so 8
    // are left for the second row, and CR LF appears as 0D 0A instead of breaking the line.
    window.log.AppendLog(std::string("AT+X=\0\r\n0123456789abcdef", 24));
    hex = false;
    window.log.AppendLog("done\r\n");
    EXPECT_EQ(window.view.GetText(),
              "OK\n41 54 2B 58 3D 00 0D 0A 30 31 32 33 34 35 36 37\n"
              "38 39 61 62 63 64 65 66\ndone\n");
}

TEST(CommLog, ANullMessageBufferChangesNothing) {
    LogWindow window;
    // A wParam of 0 carries no buffer, whatever length lParam claims. The null pointer posted
    // next, with a length of 3, must be ignored in the same way.
    window.PostMessage(LOG_MESSAGE, 0, 5);
    window.log.PostLog(nullptr, 3);
    RunPending();
    EXPECT_EQ(window.view.GetText(), "");
    EXPECT_EQ(window.PendingMessages(), 0u);
}

TEST(CommLog, EntriesLeftAtShutdownAreFreedNotShown) {
    // Under the address sanitizer a buffer that is not freed fails this test.
    LogWindow window;
    // One entry is overtaken by the shutdown while it waits, the other is posted when the shutdown
    // has already begun; neither may reach the pane.
    window.log.PostLog("queued before shutdown");
    window.BeginShutdown();
    window.log.PostLog("posted after shutdown");
    RunPending();
    EXPECT_EQ(window.view.GetText(), "");
}

TEST(CommLog, ClearEmptiesThePane) {
    LogWindow window;
    window.log.AppendLog("something");
    window.log.ClearLog();
    EXPECT_EQ(window.view.GetTextLength(), 0);
}

TEST(CommLog, WithoutAViewEntriesAreOnlyKeptInTheHistory) {
    LogWindow window;
    window.log.SetView(nullptr);
    window.log.AppendLog("kept");
    // Clearing concerns the pane alone: the history still holds "kept" afterwards.
    window.log.ClearLog();
    EXPECT_EQ(window.view.GetText(), "");
    EXPECT_EQ(window.log.History(), "kept");
}

// Runs the window thread until the pane shows `text` or a generous time passes.
bool ShowsWithin(LogWindow& window, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window.view.GetText() != text) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        RunPending();
        // Entries that are held back come out only after an interval, so one pass over the
        // messages may not be enough. The short sleep lets time pass between passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(CommLog, AFloodOfPostedEntriesQueuesOneMessageForTheWindow) {
    // A chunk the serial port hands to the window must not wait behind log entries.
    LogWindow window;
    std::thread worker([&window] {
        for (int i = 0; i < 1000; ++i) {
            window.log.PostLog("x");
        }
    });
    worker.join();
    // The test has run no messages since the 1000 posts, so this counts the wake-ups they queued:
    // one for all of them together.
    EXPECT_EQ(window.PendingMessages(), 1u);
    ASSERT_TRUE(ShowsWithin(window, std::string(1000, 'x')));
}

TEST(CommLog, EntriesPostedWhileThePaneIsBusyComeTogetherInOrder) {
    LogWindow window;
    window.log.PostLog("a ");
    // Showing "a " starts the interval during which the entries posted next are held back.
    RunPending();
    ASSERT_EQ(window.view.GetText(), "a ");
    // Within the interval after an append the entries wait and are then shown together,
    // also those posted after a direct append, and a direct append is not held back.
    std::thread worker([&window] {
        for (const char* entry : {"b ", "c ", "d "}) {
            window.log.PostLog(entry);
        }
    });
    worker.join();
    window.log.AppendLog("now ");
    window.log.PostLog("e");
    RunPending();
    // Only the beginning is compared, since on a slow run the waiting entries may already have
    // followed. The complete text is awaited in the next step.
    EXPECT_EQ(window.view.GetText().rfind("a now ", 0), 0u) << window.view.GetText();
    ASSERT_TRUE(ShowsWithin(window, "a now b c d e"));
    EXPECT_EQ(window.log.History(), "a now b c d e");
}

TEST(CommLog, TheHistoryKeepsTheNewestPartOfALongRunAndStartsAfreshOnRequest) {
    LogWindow window;
    window.log.SetView(nullptr);
    const std::string block(1u << 20, 'o');
    // Blocks of 1 MiB go in until their sum is at least twice the limit, so the history must have
    // dropped old text by then.
    for (std::size_t i = 0; i * block.size() < CommLog::HISTORY_LIMIT * 2; ++i) {
        window.log.AppendLog(block);
    }
    window.log.AppendLog("newest");
    const std::string& history = window.log.History();
    EXPECT_GE(history.size(), CommLog::HISTORY_LIMIT);
    // The history may exceed its limit by up to an eighth, so the test accepts a range of sizes
    // and checks the newest bytes exactly.
    EXPECT_LE(history.size(), CommLog::HISTORY_LIMIT + CommLog::HISTORY_LIMIT / 8);
    EXPECT_EQ(history.substr(history.size() - 6), "newest");
    window.log.StartHistory();
    window.log.AppendLog("opened");
    EXPECT_EQ(window.log.History(), "opened");
}

struct MaskCase {
    const char* log;
    const char* masked;
};

class MaskedLog : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskedLog, PasswordValuesAreHiddenToTheLineEndAndNothingElseChanges) {
    // The CR LF before a label ties it to the start of a line. The start of the log counts as one
    // too: the first case has no CR LF in front and is still masked. The write commands are listed
    // without CR LF, as they also follow "Send:".
    const std::vector<MaskedField> fields = {
        {"\r\nPPP Authentication Password:", "AT+PASSWORD"},
        {"\r\nSms Daemon Password:", "AT+SMSDPSWD"},
    };
    // The mask is eight asterisks whatever the value's length, so values of 4 and of 6 characters
    // look the same.
    EXPECT_EQ(MaskLoggedValues(GetParam().log, fields), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskedLog,
    testing::Values(
        // A listing line, at the start and inside the log; CR LF and a lone LF end it.
        MaskCase{"PPP Authentication Password:card\r\nNext:1\r\n",
                 "PPP Authentication Password:********\r\nNext:1\r\n"},
        MaskCase{"x\r\nSms Daemon Password:1234\nOK", "x\r\nSms Daemon Password:********\nOK"},
        // The write and its echo; the last value of the log has no line end.
        MaskCase{"Send:AT+PASSWORD=secret\r\nAT+PASSWORD=secret",
                 "Send:AT+PASSWORD=********\r\nAT+PASSWORD=********"},
        // Not at a line start, an empty value, and other fields stay as they are.
        MaskCase{"Old PPP Authentication Password:x\r\n", "Old PPP Authentication Password:x\r\n"},
        MaskCase{"PPP Authentication Password:\r\nAPN:cmnet",
                 "PPP Authentication Password:\r\nAPN:cmnet"},
        MaskCase{"", ""}));

TEST(CommLog, WithTimeStampsEachLineOfThePaneStartsWithItsTimeAndTheHistoryHasNone) {
    LogWindow window;
    bool stamps = true;
    window.log.SetTimestamps([&stamps] { return stamps; });
    window.log.AppendLog("a\r\nb");
    // The "b" before it has no line end, so "c" continues that line without a stamp of its own:
    // two lines, two stamps.
    window.log.AppendLog("c\r\n");
    window.log.AppendLog("");
    const std::regex stamped(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] a\n\[\d\d:\d\d:\d\d\.\d\d\d\] bc\n)");
    // regex_match has to cover the whole text, so a stamp too many, such as one for the empty
    // entry, would fail here.
    EXPECT_TRUE(std::regex_match(window.view.GetText(), stamped)) << window.view.GetText();
    EXPECT_EQ(window.log.History(), "a\r\nbc\r\n");

    // Turned off, new lines come without; after "Clear" the next line starts afresh.
    stamps = false;
    window.log.ClearLog();
    window.log.AppendLog("d\r\n");
    stamps = true;
    // The stamp setting is asked for again at this new line, so "e" gets a stamp while the "d"
    // above it stays without.
    window.log.AppendLog("e");
    EXPECT_TRUE(
        std::regex_match(window.view.GetText(), std::regex(R"(d\n\[\d\d:\d\d:\d\d\.\d\d\d\] e)")))
        << window.view.GetText();
}

TEST(CommLog, ATimeStampShowsTheLocalTimeToTheMillisecond) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 is December.
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 25;
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 9;
    // With -1 mktime works out itself whether daylight saving time applies; a fixed value could
    // move the hour in some time zones.
    local.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected text holds in whatever zone the test
    // runs. It gives whole seconds; the 42 ms are added afterwards and must appear padded to three
    // digits, as 042.
    const auto at =
        std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(42);
    EXPECT_EQ(CommLog::TimestampOf(at), "[07:05:09.042] ");
}

}  // namespace

TEST(CommLogSave, EachLineIsStampedOnceAndEscapedAfterTheMask) {
    using namespace std::string_literals;
    LogWindow window;
    window.log.AppendLog("first\r\nsec");
    window.log.AppendLog("ond\0\r\nlone\nlast"s);
    const std::string saved = window.log.SavedLog("HEADER\r\n", [](std::string_view history) {
        std::string masked(history);
        masked.replace(masked.find("first"), 5, "*****");
        return masked;
    });
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    EXPECT_EQ(std::regex_replace(saved, stamp, "|"),
              "HEADER\r\n|*****\r\n|second\\0\r\n|lone\\n\r\n|last\r\n");
    EXPECT_EQ(window.log.History(), "first\r\nsecond\0\r\nlone\nlast"s)
        << "the history is untouched";
}
