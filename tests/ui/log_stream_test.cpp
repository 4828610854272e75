// A terminal that streams without pause at 921600 baud through a pseudo-terminal: the window
// must take every byte and show it in its log, in order, while its settings-mode keys keep
// going out.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/pseudo_terminal.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long BAUD = 921600;
// Ten bits a byte on the line.
constexpr long BYTES_PER_SECOND = BAUD / 10;
constexpr auto STREAM_TIME = std::chrono::seconds(3);

// Numbered lines, so that a lost or repeated piece shows where it happened. Nothing in them
// is a text the handshake reacts to.
std::string StreamText(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 64);
    for (unsigned line = 0; text.size() < bytes; ++line) {
        char number[16];
        std::snprintf(number, sizeof number, "%08u", line);
        text += number;
        text += " the quick brown fox jumps over the lazy dog 0123456789\r\n";
    }
    return text;
}

// The terminal's end of a pseudo-terminal: writes the stream paced at the baud rate and
// reads (and drops) what the window sends meanwhile. Every wait is bounded.
class StreamingTerminal {
public:
    StreamingTerminal() { master_ = m3qtest::OpenPseudoTerminal(O_CLOEXEC | O_NONBLOCK, path_); }
    ~StreamingTerminal() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    StreamingTerminal(const StreamingTerminal&) = delete;
    StreamingTerminal& operator=(const StreamingTerminal&) = delete;

    const std::string& Path() const { return path_; }

    void Start(const std::string& text) {
        thread_ = std::thread([this, &text] { Stream(text); });
    }
    // How much of the text has been written; all of it once the thread has ended.
    std::size_t Written() const { return written_.load(); }
    bool Finished() const { return finished_.load(); }
    std::size_t KeysReceived() const { return keys_.load(); }

private:
    void Stream(const std::string& text) {
        const auto start = Clock::now();
        const auto giveUp = start + std::chrono::seconds(90);
        std::size_t sent = 0;
        while (sent < text.size() && Clock::now() < giveUp) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due =
                std::min(text.size(), static_cast<std::size_t>(elapsed * BYTES_PER_SECOND) + 1);
            pollfd fd{master_, static_cast<short>(POLLIN | (sent < due ? POLLOUT : 0)), 0};
            if (::poll(&fd, 1, 5) > 0) {
                if ((fd.revents & POLLIN) != 0) {
                    char buffer[256];
                    const ssize_t n = ::read(master_, buffer, sizeof buffer);
                    keys_ += n > 0 ? static_cast<std::size_t>(n) : 0;
                }
                if ((fd.revents & POLLOUT) != 0 && sent < due) {
                    const ssize_t n = ::write(master_, text.data() + sent, due - sent);
                    sent += n > 0 ? static_cast<std::size_t>(n) : 0;
                    written_.store(sent);
                }
            }
        }
        finished_.store(true);
    }

    int master_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> keys_{0};
    std::atomic<bool> finished_{false};
};

TEST(LogStream, EveryByteOfA921600BaudStreamIsLoggedInOrder) {
    if (!RealWindow::Available()) {
        GTEST_SKIP() << "needs the generated skin in " << M3Q_PROGRAM_DIR;
    }
    StreamingTerminal terminal;
    ASSERT_FALSE(terminal.Path().empty());
    RealWindow w({terminal.Path()});
    w.Open(std::to_string(BAUD));
    ASSERT_TRUE(w.frame->Dialogue().Port().IsOpen()) << w.LogText();

    const std::string text = StreamText(static_cast<std::size_t>(
        BYTES_PER_SECOND * std::chrono::duration_cast<milliseconds>(STREAM_TIME).count() / 1000));
    terminal.Start(text);
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    const auto& history = w.frame->Log().History();
    ASSERT_TRUE(PumpUntil(
        [&] {
            return terminal.Finished() && history.size() >= text.size() &&
                   history.compare(history.size() - last.size(), last.size(), last) == 0;
        },
        std::chrono::seconds(120)))
        << "written " << terminal.Written() << " of " << text.size() << ", logged "
        << history.size();
    ASSERT_EQ(terminal.Written(), text.size());

    // The log holds the port's notice and then the stream, byte for byte.
    const std::size_t at = history.find(text.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(history.size() - at, text.size());
    EXPECT_TRUE(history.compare(at, std::string::npos, text) == 0)
        << "first difference at byte "
        << std::mismatch(text.begin(), text.end(), history.begin() + static_cast<long>(at)).first -
               text.begin();
    // The pane shows the newest part of it, CR LF as line breaks.
    const std::string pane = w.LogText();
    EXPECT_NE(pane.find(last.substr(0, last.size() - 2) + "\n"), std::string::npos);
    // And the keys went out all along.
    EXPECT_GT(terminal.KeysReceived(), 0u);
}

}  // namespace
