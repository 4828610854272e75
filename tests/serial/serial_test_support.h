#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_port.h"
#include "tests/support/pseudo_terminal.h"

// A pseudo-terminal: the test holds the master, the port under test opens the slave path.
class Pty {
public:
    Pty() { master_ = m3qtest::OpenPseudoTerminal(O_CLOEXEC, slavePath_); }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return master_ >= 0 && !slavePath_.empty(); }
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // A thread that floods the master must not block in write() once nothing reads the slave
    // (the port under test closed): with the master non-blocking it gets EAGAIN and can stop.
    void SetMasterNonBlocking(bool nonBlocking) const {
        const int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
    }

    bool WriteAll(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads from the master until `count` bytes came or nothing arrives for `quiet`.
    std::string Read(std::size_t count, std::chrono::milliseconds quiet = std::chrono::seconds(5)) {
        std::string got;
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || (p.revents & POLLIN) == 0) {
                break;
            }
            char buffer[8192];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

// Records what the port reports. Can hold a delivery until it is abandoned, as a window
// thread busy closing the port would.
class RecordingOwner : public SerialPortOwner {
public:
    void OnSerialData(const char* data, std::size_t length) override {
        std::unique_lock guard(mutex_);
        received_.append(data, length);
        chunks_.push_back(length);
        ++deliveriesStarted_;
        changed_.notify_all();
        if (holdDeliveries_) {
            changed_.wait(guard, [this] { return abandoned_; });
        }
    }
    void AbandonDelivery() override {
        std::lock_guard guard(mutex_);
        abandoned_ = true;
        ++abandonCalls_;
        changed_.notify_all();
    }
    void ResumeDelivery() override {
        std::lock_guard guard(mutex_);
        abandoned_ = false;
    }
    void OnSerialError(const std::string& text) override {
        std::lock_guard guard(mutex_);
        errors_.push_back(text);
    }
    void OnSerialDeviceLost() override {
        std::lock_guard guard(mutex_);
        ++lostReports_;
        changed_.notify_all();
    }

    void HoldDeliveries() {
        std::lock_guard guard(mutex_);
        holdDeliveries_ = true;
    }
    // Waits (generously) until `done` holds; returns whether it did.
    bool WaitUntil(const std::function<bool(const RecordingOwner&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return done(*this); });
    }
    bool WaitForBytes(std::size_t count) {
        return WaitUntil([count](const RecordingOwner& o) { return o.received_.size() >= count; });
    }
    // For predicates of WaitUntil, which run under the owner's mutex.
    std::size_t ReceivedCountLocked() const { return received_.size(); }
    const std::string& ReceivedLocked() const { return received_; }
    int LostReportsLocked() const { return lostReports_; }
    int DeliveriesStartedLocked() const { return deliveriesStarted_; }
    std::string Received() const {
        std::lock_guard guard(mutex_);
        return received_;
    }
    std::vector<std::size_t> Chunks() const {
        std::lock_guard guard(mutex_);
        return chunks_;
    }
    std::vector<std::string> Errors() const {
        std::lock_guard guard(mutex_);
        return errors_;
    }
    int LostReports() const {
        std::lock_guard guard(mutex_);
        return lostReports_;
    }
    int DeliveriesStarted() const {
        std::lock_guard guard(mutex_);
        return deliveriesStarted_;
    }
    int AbandonCalls() const {
        std::lock_guard guard(mutex_);
        return abandonCalls_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    std::vector<std::size_t> chunks_;
    std::vector<std::string> errors_;
    int lostReports_ = 0;
    int deliveriesStarted_ = 0;
    int abandonCalls_ = 0;
    bool holdDeliveries_ = false;
    bool abandoned_ = false;
};

// Number of threads of this process.
inline int ThreadCount() {
    // ThreadSanitizer starts a helper thread of its own with the program's first thread;
    // start one here so that it is counted before and after alike.
    static const bool WARMED_UP = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)WARMED_UP;
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Number of open descriptors of this process.
inline int DescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}
