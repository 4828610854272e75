#include "dialogue/receive_path.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "dialogue/answer_rules.h"

namespace {

bool Holds(std::string_view content, std::string_view text) {
    return content.find(text) != std::string_view::npos;
}

}  // namespace

void ReceivePath::AppendRx(ReceiveState& state, const char* data, std::size_t length) {
    char* buffer = state.rxBuffer.data();
    if (length == 0 || data == nullptr) {
        return;
    }
    if (state.rxLength + length <= RX_CONTENT_MAX) {
        std::memcpy(buffer + state.rxLength, data, length);
        state.rxLength += length;
    } else if (length >= RX_CONTENT_MAX) {
        std::memcpy(buffer, data + (length - RX_CONTENT_MAX), RX_CONTENT_MAX);
        state.rxLength = RX_CONTENT_MAX;
    } else {
        const std::size_t keep = RX_CONTENT_MAX - length;
        std::memmove(buffer, buffer + (state.rxLength - keep), keep);
        std::memcpy(buffer + keep, data, length);
        state.rxLength = RX_CONTENT_MAX;
    }
    for (std::size_t i = 0; i < state.rxLength; ++i) {
        if (buffer[i] == '\0') {
            buffer[i] = ' ';
        }
    }
    buffer[state.rxLength] = '\0';
}

void ReceivePath::OnSerialData(const char* data, std::size_t length) {
    assert(std::this_thread::get_id() == windowThread_);
    if (data == nullptr || length == 0 || shutDown_.load()) {
        return;
    }
    std::lock_guard lock(state_.rxLock);
    if (state_.awaitedKind != JOB_NONE) {
        // Every byte as the terminal sent it, zero bytes too: the log shows them.
        host_.PostLog(std::string(data, length));
    }
    AppendRx(state_, data, length);
    const std::string_view content = state_.Content();
    MatchAwaitedAnswer(content);

    if (Holds(content, TEXT_SETTINGS_TIMEOUT)) {
        // Stays in the buffer until the next reset, so every later chunk announces it again.
        host_.PostDeviceState(0, SETTINGS_MODE);
        return;
    }
    if (Holds(content, TEXT_KEY_PROMPT)) {
        // The terminal shows its prompt again after a restart: the keystrokes start over, and
        // "AT+LIST" has to come after this prompt.
        state_.awaitedKind = JOB_ENTER_SETTINGS;
        host_.StartKeyTimer(KEY_PERIOD_AFTER_PROMPT_MS);
        state_.ResetBuffer();
    }
}

void ReceivePath::MatchAwaitedAnswer(std::string_view content) {
    const int kind = state_.awaitedKind;
    if (kind == JOB_ENTER_SETTINGS) {
        if (Holds(content, TEXT_LISTING_STARTED)) {
            host_.StopKeyTimer();
            host_.PostDeviceState(1, SETTINGS_MODE);
            state_.awaitedKind = JOB_NONE;
        }
        return;
    }
    if (kind == JOB_LOGIN) {
        if (Holds(content, TEXT_LOGIN_ANSWER)) {
            state_.awaitedKind = JOB_NONE;
            host_.PostDeviceState(1, SETTINGS_MODE);
            state_.answerEvent.Set();
        } else if (HoldsResultLine(content, "ERROR")) {
            state_.answerEvent.Set();
            state_.awaitedKind = JOB_NONE;
        }
        return;
    }
    if (kind == JOB_NONE || !state_.jobRunning || state_.decided) {
        return;
    }
    std::optional<JobResult> result =
        DecideAnswer(kind, state_.awaitedCommand, content, state_.echoSeen);
    if (!result) {
        return;
    }
    if (HoldsEcho(content, state_.awaitedCommand)) {
        state_.echoSeen = true;
    }
    const bool confirmed = result->outcome == JobOutcome::CONFIRMED;
    state_.decided = std::move(result);
    state_.awaitedKind = JOB_NONE;
    state_.answerEvent.Set();
    // Follow-ups of some answers, queued behind whatever is queued already.
    if (kind == JOB_FACTORY && confirmed) {
        queue_.PushJob(MakeJob(JOB_READ_ALL, COMMAND_SHOW));
    } else if (kind == JOB_SIGNAL && !confirmed) {
        queue_.PushJob(MakeJob(JOB_SIGNAL_RETRY, COMMAND_SIGNAL));
    } else if (kind == JOB_QUIT && confirmed) {
        host_.PostDeviceState(0, SETTINGS_MODE);
    }
}

bool ReceivePath::OnKeyTimer() {
    assert(std::this_thread::get_id() == windowThread_);
    if (shutDown_.load()) {
        return false;
    }
    // Not logged one by one (the window counts them); with the port closed there is simply no
    // key to send.
    return host_.WriteToPort(SETTINGS_KEY, {});
}

void ReceivePath::AwaitSettingsMode() {
    std::lock_guard lock(state_.rxLock);
    state_.awaitedKind = JOB_ENTER_SETTINGS;
    // Another terminal may be on the line now: whether it echoes is learned again.
    state_.echoSeen = false;
}
