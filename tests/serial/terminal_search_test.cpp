// The listening search: what counts as the terminal's prompt, the order of the set-ups, the
// programs holding a port, and a search that is stopped or told to leave a port alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "serial/terminal_search.h"
#include "tests/support/silent_terminal.h"

using namespace std::chrono_literals;

namespace {

std::string HighBitSet(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(static_cast<unsigned char>(c) | 0x80U);
    }
    return text;
}

TEST(PromptMatch, OnlyAWholeLineOfPlainTextNamingTheKeyCounts) {
    const std::string prompt = "Press 's' key to enter settings mode";
    struct Case {
        const char* what;
        std::string received;
        bool match;
    };
    const Case cases[] = {
        {"the prompt between line ends", "\r\n" + prompt + "\r\n", true},
        {"the prompt's tail, listening began inside it", "s 's' key to enter\r\n", true},
        {"after the boot line", "\r\nM3Q27 DTU M3Q27-L starting\r\n" + prompt + "\n", true},
        {"after noise and a line end", "\xf3\xa0\x12\r" + prompt + "\r", true},
        {"not ended yet", "\r\n" + prompt, false},
        {"with the eighth bit set, no line ends", HighBitSet(prompt + prompt + prompt), false},
        {"with the eighth bit set, plain line ends", "\r\n" + HighBitSet(prompt) + "\r\n", false},
        {"inside noise on the same line", "\r\n\xd0\xf2" + prompt + "\r\n", false},
        {"a NUL inside the line", std::string("\r\nPress 's' key") + '\0' + " to enter\r\n", false},
        {"the words cut by a line end", "\r\nPress 's'\r\nkey to enter\r\n", false},
        {"other text", "\r\nWorking: data mode\r\n", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HoldsTextLine(c.received, SEARCH_PROMPT), c.match);
    }
    // The NUL case above must really hold its NUL.
    EXPECT_TRUE(HoldsTextLine(std::string("\r\nPress 's' key to enter\r\n"), SEARCH_PROMPT));
    EXPECT_FALSE(HoldsTextLine(std::string("\r\nPress 's' key\0 to enter\r\n", 26), SEARCH_PROMPT));
}

TEST(PromptMatch, AnUnfinishedLineOfTextIsUnderway) {
    EXPECT_TRUE(TextLineUnderway("\r\nPress 's' k"));
    EXPECT_TRUE(TextLineUnderway("Pre"));
    EXPECT_FALSE(TextLineUnderway("\r\nPress 's' key\r\n"));
    EXPECT_FALSE(TextLineUnderway("\xd0\xf2\xe5"));
    EXPECT_FALSE(TextLineUnderway(""));
}

TEST(PromptMatch, TheLoginAnswerAndTheQuitAnswerAreLinesToo) {
    EXPECT_TRUE(HoldsTextLine("+++enter setting!\r\n", SEARCH_LOGIN_ANSWER));
    EXPECT_FALSE(HoldsTextLine("enter setting!", SEARCH_LOGIN_ANSWER));
    const auto lines = PlainTextLines("\r\nat+quit\r\n\r\nOK\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "at+quit");
    EXPECT_EQ(lines[1], "OK");
}

// The rates of the window's selector, read from the skin's source.
std::set<int> SkinRates() {
    std::ifstream file(SKIN_SOURCE);
    std::stringstream text;
    text << file.rdbuf();
    const std::string skin = text.str();
    const std::size_t start = skin.find("<Combo name=\"BaudRate1\"");
    const std::size_t end = skin.find("</Combo>", start);
    std::set<int> rates;
    if (start == std::string::npos || end == std::string::npos) {
        return rates;
    }
    const std::string combo = skin.substr(start, end - start);
    const std::regex item("<Item text=\"([0-9]+)\"");
    for (std::sregex_iterator it(combo.begin(), combo.end(), item), last; it != last; ++it) {
        rates.insert(std::stoi((*it)[1]));
    }
    return rates;
}

TEST(SearchOrder, EveryRateOfTheWindowAt8N1FirstThen8E1Then8O1) {
    const std::span<const int> rates = SearchRates();
    const std::set<int> skin = SkinRates();
    ASSERT_FALSE(skin.empty());
    EXPECT_EQ(std::set<int>(rates.begin(), rates.end()), skin);
    EXPECT_EQ(rates.size(), skin.size()) << "a rate listed twice";
    EXPECT_EQ(rates.front(), 115200);
    const std::vector<SearchLine> lines = SearchLines();
    ASSERT_EQ(lines.size(), 3 * rates.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].baud, rates[i % rates.size()]);
        EXPECT_EQ(lines[i].Format(), std::string("8") + "NEO"[i / rates.size()] + "1");
    }
}

TEST(PortHolders, NamesAnotherProgramThatHasThePortOpenButNotThisOne) {
    m3qtest::SilentTerminal held;
    m3qtest::SilentTerminal free;
    ASSERT_FALSE(held.Device().empty());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(held.Device().c_str(), O_RDWR | O_NOCTTY);
        const char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    // This program's own descriptor does not count (opened after the fork, so the child has
    // none of it).
    const int own = ::open(free.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(own, 0);
    const auto holders = OtherHolders({held.Device(), free.Device(), "/dev/no-such-port"});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(own);
    ASSERT_EQ(holders.size(), 1u);
    ASSERT_EQ(holders.count(held.Device()), 1u);
    EXPECT_NE(holders.at(held.Device()).find("(PID " + std::to_string(child) + ")"),
              std::string::npos)
        << holders.at(held.Device());
}

class CountingEvents : public SearchEvents {
public:
    void Skipped(const SearchSkip& skip) override { skipped.push_back(skip.reason); }
    void Trying(const SearchLine& line, int, const std::vector<std::string>& ports) override {
        tried.push_back(line);
        portsTried = ports.size();
    }
    std::vector<std::string> skipped;
    std::vector<SearchLine> tried;
    std::size_t portsTried = 0;
};

TEST(TerminalSearchRun, StopEndsTheSearchAtOnceAndLeavesTheLineAsItWas) {
    m3qtest::SilentTerminal silent;
    m3qtest::SilentTerminal alone;
    ASSERT_FALSE(silent.Device().empty());
    termios before{};
    ASSERT_EQ(tcgetattr(silent.Master(), &before), 0);
    SearchOptions options;
    options.ports = {{silent.Device(), "", ""}, {alone.Device(), "", ""}};
    options.listen = 10s;
    options.leaveAlone[alone.Device()] = "open in this window";
    TerminalSearch search(options);
    CountingEvents events;
    std::thread stopper([&search] {
        std::this_thread::sleep_for(300ms);
        search.Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const SearchResult result = search.Run(events);
    const auto spent = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_TRUE(result.stopped);
    EXPECT_LT(spent, 2s);
    EXPECT_TRUE(result.found.empty());
    ASSERT_EQ(result.searched.size(), 1u);
    EXPECT_EQ(result.searched[0].name, silent.Device());
    EXPECT_EQ(events.skipped, std::vector<std::string>{"open in this window"});
    ASSERT_EQ(events.tried.size(), 1u);
    EXPECT_EQ(events.tried[0], (SearchLine{115200, 'N'}));
    EXPECT_EQ(events.portsTried, 1u);
    termios after{};
    ASSERT_EQ(tcgetattr(silent.Master(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(silent.Drain(), "");
}

TEST(TerminalSearchRun, GoesThroughTheSetUpsUntilTheTimeOut) {
    m3qtest::SilentTerminal silent;
    SearchOptions options;
    options.ports = {{silent.Device(), "", ""}};
    options.listen = 60ms;
    options.timeout = 500ms;
    TerminalSearch search(options);
    CountingEvents events;
    const SearchResult result = search.Run(events);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.found.empty());
    ASSERT_GE(events.tried.size(), 4u);
    const std::vector<SearchLine> lines = SearchLines();
    for (std::size_t i = 0; i < events.tried.size(); ++i) {
        EXPECT_EQ(events.tried[i], lines[i]);
    }
    termios line{};
    ASSERT_EQ(tcgetattr(silent.Master(), &line), 0);
    EXPECT_EQ(silent.Drain(), "");
}

}  // namespace
