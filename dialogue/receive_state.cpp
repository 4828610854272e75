/*
 * Keeps the receive buffer's content, length and closing zero in step, and lets a job be ended
 * from outside the receive path by storing a result and waking the worker.
 */
#include "dialogue/receive_state.h"

#include <algorithm>
#include <cstring>

void ReceiveState::ResetBuffer() {
    // Clears just the rxLength bytes in use, so this must come before the length is zeroed.
    std::memset(rxBuffer.data(), 0, rxLength);
    rxLength = 0;
    rxBuffer[0] = '\0';
}

void ReceiveState::ReplaceContent(std::string_view text) {
    ResetBuffer();
    rxLength = std::min(text.size(), RX_CONTENT_MAX);
    if (rxLength > 0) {
        std::memcpy(rxBuffer.data(), text.data(), rxLength);
    }
    rxBuffer[rxLength] = '\0';
}

std::string ReceiveState::CopyContent() const {
    std::lock_guard lock(rxLock);
    return std::string(Content());
}

void ReceiveState::EndRunningJob(JobResult result) {
    std::lock_guard lock(rxLock);
    if (!jobRunning || decided) {
        return;
    }
    // The result is stored before the event is set, so a woken worker finds it.
    decided = std::move(result);
    // Nothing more is taken for it: the port that would answer is gone.
    if (awaitedKind != JOB_ENTER_SETTINGS && awaitedKind != JOB_LOGIN) {
        awaitedKind = JOB_NONE;
    }
    answerEvent.Set();
}
