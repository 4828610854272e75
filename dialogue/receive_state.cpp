#include "dialogue/receive_state.h"

#include <algorithm>
#include <cstring>

void ReceiveState::ResetBuffer() {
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
