#pragma once

// The receive path: every chunk the terminal sends goes into the receive buffer, is shown in
// the communication log while an answer is awaited, and is matched against the answer that is
// awaited. It also drives the settings-mode handshake: the "'s' key" prompt restarts the
// keystrokes, "AT+LIST" or "enter setting!" enter settings mode, and "Seting Timeout and quit"
// announces that the terminal has left it.
//
// Threads: window thread only (the UM_SERIAL_RX handler and the TIMER_KEY tick). OnSerialData
// holds state.rxLock for the whole chunk and takes the JobQueue's lock inside it for the
// follow-up jobs; it calls the host's PostLog, PostDeviceState, StartKeyTimer and StopKeyTimer
// with rxLock held. OnKeyTimer writes with no lock held.
//
// Lifetime: the window must stop every delivery of chunks (begin its shutdown, close the port
// so that the serial event thread has ended) before it destroys this object, the state, the
// queue or the host. Shutdown() may be called first: from then on chunks are dropped unread,
// so a delivery that was already queued when the window began to close touches nothing.

#include <atomic>
#include <cstddef>
#include <string_view>
#include <thread>

#include "dialogue/dialogue_host.h"
#include "dialogue/job_queue.h"
#include "dialogue/receive_state.h"

// The terminal's texts that the receive path recognises, anywhere in the content.
inline constexpr std::string_view TEXT_LISTING_STARTED = "AT+LIST";
inline constexpr std::string_view TEXT_LOGIN_ANSWER = "enter setting!";
inline constexpr std::string_view TEXT_ACCESS_POINT = "Access Point Name:";
inline constexpr std::string_view TEXT_OK = "OK";
inline constexpr std::string_view TEXT_ERROR = "ERROR\r\n";
inline constexpr std::string_view TEXT_SETTINGS_TIMEOUT = "Seting Timeout and quit";
inline constexpr std::string_view TEXT_KEY_PROMPT = "'s' key";

// Key timer periods: after the port opened, and after the terminal's prompt.
inline constexpr int KEY_PERIOD_AFTER_OPEN_MS = 300;
inline constexpr int KEY_PERIOD_AFTER_PROMPT_MS = 500;

class ReceivePath {
public:
    // Constructed on the window thread; debug builds check that the other members run there.
    ReceivePath(ReceiveState& state, JobQueue& queue, DialogueHost& host)
        : state_(state), queue_(queue), host_(host) {}
    ReceivePath(const ReceivePath&) = delete;
    ReceivePath& operator=(const ReceivePath&) = delete;

    // One received chunk (UM_SERIAL_RX). A null or empty chunk is ignored.
    void OnSerialData(const char* data, std::size_t length);

    // A tick of TIMER_KEY: the settings-mode key "s", not logged. True when it was sent.
    bool OnKeyTimer();

    // The port has been opened: the handshake waits for the terminal's settings mode. The
    // opening code starts TIMER_KEY with KEY_PERIOD_AFTER_OPEN_MS itself.
    void AwaitSettingsMode();

    // The window is closing: chunks from now on are dropped without touching anything.
    void Shutdown() { shutDown_.store(true); }

    // Appends a chunk to the buffer, keeping the newest RX_CONTENT_MAX bytes, turns zero bytes
    // into blanks and ends the content with a zero. Caller holds state.rxLock.
    static void AppendRx(ReceiveState& state, const char* data, std::size_t length);

private:
    void MatchAwaitedAnswer(std::string_view content);

    ReceiveState& state_;
    JobQueue& queue_;
    DialogueHost& host_;
    std::atomic<bool> shutDown_{false};
    const std::thread::id windowThread_ = std::this_thread::get_id();
};
