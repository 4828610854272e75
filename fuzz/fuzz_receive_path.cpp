// Arbitrary bytes into the receive path, cut into chunks, under every awaited kind. The
// buffer must keep its shape (bounded content, no inner zero byte, a zero after it) and the
// answers derived from it must stay within their bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dialogue/device_commands.h"
#include "dialogue/dialogue_host.h"
#include "dialogue/job_queue.h"
#include "dialogue/receive_path.h"
#include "dialogue/receive_state.h"

namespace {

// Reports an open port, a logged-in terminal and successful writes, so code that asks about these
// takes the connected branch without a device or a window.
class QuietHost final : public DialogueHost {
public:
    void PostLog(std::string text) override { logged += text.size(); }
    void PostDeviceState(int, int) override {}
    void SendDeviceState(int, int) override {}
    void StartKeyTimer(int) override {}
    void StopKeyTimer() override {}
    bool WriteToPort(std::string_view, std::string_view) override { return true; }
    bool IsPortOpen() const override { return true; }
    bool IsLoggedIn() const override { return true; }
    int WaitFactor() const override { return 1; }
    // Runs the step at once on the calling thread, under whatever locks the caller holds, so no
    // step is left over when the call returns.
    bool RunOnWindowThread(std::function<void()> step) override {
        step();
        return true;
    }
    std::string LangText(std::string_view, std::string_view, std::string_view) const override {
        return {};
    }
    void FillForm() override {}
    void SaveChanges() override {}
    void GatherChanges(const KeySet&) override {}
    void JobFinished(const Job&, const JobResult&) override {}
    void WriteConfigurationFile(const std::string&, std::string_view) override {}
    void SetNetModeText(const std::string&) override {}

    std::size_t logged = 0;
};

// Unlike assert, this still aborts when NDEBUG is defined.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The caller holds rxLock. The length is checked first because the other two checks index and scan
// by it.
void checkShape(const ReceiveState& state) {
    check(state.rxLength <= RX_CONTENT_MAX);
    check(state.rxBuffer[state.rxLength] == '\0');
    check(std::memchr(state.rxBuffer.data(), '\0', state.rxLength) == nullptr);
}

constexpr int kAwaitedKinds[] = {JOB_NONE,
                                 JOB_ENTER_SETTINGS,
                                 JOB_READ_ALL,
                                 JOB_WRITE_PARAM,
                                 JOB_LOGIN,
                                 JOB_FACTORY,
                                 JOB_READ_FOR_SAVE,
                                 JOB_READ_FOR_LOAD,
                                 JOB_QUIT,
                                 JOB_NET_MODE,
                                 JOB_VERSION,
                                 JOB_SIM,
                                 JOB_SIGNAL,
                                 JOB_SIGNAL_RETRY,
                                 JOB_LOG_FILE,
                                 14,
                                 JOB_RAW,
                                 JOB_READ_IDENTITY,
                                 99};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // Each kind gets the whole input again with a fresh state and queue, so a failure depends on
    // one kind alone.
    for (const int awaited : kAwaitedKinds) {
        ReceiveState state;
        JobQueue queue;
        QuietHost host;
        ReceivePath path(state, queue, host);
        state.awaitedKind = awaited;

        // The first byte of each piece gives the length of the chunk that follows it, scaled
        // so that chunks up to the driver's 4095 bytes occur.
        std::size_t at = 0;
        // A length byte of 10 asks for 170 bytes, 241 for 1 and 0 for an empty chunk; the last
        // chunk is cut to what is left. The length byte itself is consumed, so the loop ends even
        // when the chunks are empty.
        while (at < size) {
            const std::size_t want = (static_cast<std::size_t>(data[at]) * 17) % 4096;
            ++at;
            const std::size_t length = std::min(want, size - at);
            path.OnSerialData(bytes + at, length);
            at += length;
            std::lock_guard lock(state.rxLock);
            checkShape(state);
        }
        // A piece uses up at least its length byte, so there are at most `size` calls; the queue
        // may grow by no more than one job per input byte.
        check(queue.Size() <= size);

        const std::string content = state.CopyContent();
        if (const auto netMode = ShowNetMode(content)) {
            check(netMode->size() <= 39);
        }
    }

    const std::string_view text(bytes, size);
    if (const auto command = MakeWriteCommand("AT+APN", text)) {
        // The explicit length 3 puts the zero byte into the search set. The first hit must be the
        // closing line end: in "AT+APN=x\r\n", of 10 characters, that is index 8.
        check(command->find_first_of(std::string_view("\r\n\0", 3)) == command->size() - 2);
    }
    return 0;
}
